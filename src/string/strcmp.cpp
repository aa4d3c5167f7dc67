// strcmp: the difference of the first differing characters taken as unsigned bytes.
#include "string/string.h"

namespace korvane {

int16_t strcmp(const char* s1, const char* s2) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(s1);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s2);
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int16_t>(*a - *b);
}

}  // namespace korvane
