// strlen: characters before the terminator; a null pointer counts as the empty string.
#include "string/string.h"

namespace korvane {

uint16_t strlen(const char* str) {
  if (!str) return 0;
  uint16_t n = 0;
  while (str[n]) ++n;
  return n;
}

}  // namespace korvane
