// strncmp: compares at most n characters, stopping after a terminator common to both.
#include "string/string.h"

namespace korvane {

int16_t strncmp(const char* s1, const char* s2, uint16_t n) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(s1);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s2);
  for (; n; --n, ++a, ++b) {
    if (*a != *b) return static_cast<int16_t>(*a - *b);
    if (*a == 0) break;
  }
  return 0;
}

}  // namespace korvane
