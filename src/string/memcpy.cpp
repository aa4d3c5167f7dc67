// memcpy: a forward byte copy, lowest address first. Callers that copy within one buffer rely on
// nothing more than that order.
#include "string/string.h"

namespace korvane {

void* memcpy(void* pDst, const void* pSrc, uint16_t Count) {
  uint8_t* d = static_cast<uint8_t*>(pDst);
  const uint8_t* s = static_cast<const uint8_t*>(pSrc);
  while (Count--) *d++ = *s++;
  return pDst;
}

}  // namespace korvane
