// memset: stores the low 8 bits of the value into every byte.
#include "string/string.h"

namespace korvane {

void* memset(void* pDst, int16_t Value, uint16_t Count) {
  uint8_t* d = static_cast<uint8_t*>(pDst);
  const uint8_t b = static_cast<uint8_t>(Value);
  while (Count--) *d++ = b;
  return pDst;
}

}  // namespace korvane
