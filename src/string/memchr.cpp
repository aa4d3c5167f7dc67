// memchr: the first byte equal to a value among the first Count. Four bytes are tested at a time:
// a byte of x = word ^ (value x 4) is zero exactly where the word holds the value, and
// (x - 0x01010101) & ~x & 0x80808080 is non-zero exactly when one is.
#include "string/string.h"

namespace korvane {

void* memchr(const void* s, int16_t c, uint16_t Count) {
  const uint8_t Stop = static_cast<uint8_t>(c);
  const uint32_t Pattern = Stop * 0x01010101u;
  const uint8_t* q = static_cast<const uint8_t*>(s);
  const uint8_t* const pEnd = q + Count;
  for (; pEnd - q >= 4; q += 4) {
    uint32_t Word;
    __builtin_memcpy(&Word, q, 4);  // one load, whatever the alignment (the order of the bytes does not matter)
    uint32_t x = Word ^ Pattern;
    if ((x - 0x01010101u) & ~x & 0x80808080u) break;
  }
  for (; q < pEnd; ++q) {
    if (*q == Stop) return const_cast<uint8_t*>(q);
  }
  return nullptr;
}

}  // namespace korvane
