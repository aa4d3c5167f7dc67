// memcmp: the difference of the first differing bytes as unsigned values (-255 to 255).
#include "string/string.h"

namespace korvane {

int16_t memcmp(const void* s1, const void* s2, uint16_t n) {
  const uint8_t* a = static_cast<const uint8_t*>(s1);
  const uint8_t* b = static_cast<const uint8_t*>(s2);
  for (; n; --n, ++a, ++b) {
    if (*a != *b) return static_cast<int16_t>(*a - *b);
  }
  return 0;
}

}  // namespace korvane
