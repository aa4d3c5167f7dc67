// The second code segment of KVCROSS.EXE (see crossing.h).
#include "conio/int86x.h"
#include "platform.h"
#include "test/crossing.h"

namespace korvane {

namespace {

// Returns the position after the trailing space so that calls can be chained; it writes no
// terminator, so the caller must.
char* PutHex(char* p, uint32_t Value, int Digits) {
  for (int i = Digits - 1; i >= 0; --i) *p++ = "0123456789ABCDEF"[(Value >> (i * 4)) & 15];
  *p++ = ' ';
  return p;
}

}  // namespace

uint16_t Cross_NoArgs() { return 0x1234; }

int32_t Cross_Widths(int8_t A, uint8_t B, int16_t C, uint16_t D, int32_t E, uint32_t F, const char* pText, char* pOut) {
  char* p = pOut;
  p = PutHex(p, static_cast<uint8_t>(A), 2);
  p = PutHex(p, B, 2);
  p = PutHex(p, static_cast<uint16_t>(C), 4);
  p = PutHex(p, D, 4);
  p = PutHex(p, static_cast<uint32_t>(E), 8);
  p = PutHex(p, F, 8);
  while (*pText) *p++ = *pText++;
  *p = 0;
  // The narrow operands widen to int before the addition; crossing.cpp's arguments give -75203,
  // which it prints as FFFEDA3D.
  return A + B + C + D + E + static_cast<int32_t>(F);
}

tCrossRecord Cross_Record(uint16_t Word, uint32_t Long, const char* pText) {
  tCrossRecord r;
  r.Word = Word;
  r.Long = Long;
  // Copies six bytes whatever they hold, so pText needs six readable ones; "stack" with its
  // terminator just fits.
  for (int i = 0; i < 6; ++i) r.aText[i] = pText[i];
  return r;
}

uint64_t Cross_Wide(uint32_t High, uint32_t Low) { return (static_cast<uint64_t>(High) << 32) | Low; }

// With CrossBack, Depth 3 gives 3 + 2 + 1 + 0 = 6.
uint16_t Cross_Down(tCrossBackFxn pBack, uint16_t Depth) { return static_cast<uint16_t>(Depth + pBack(Depth)); }

uint32_t Cross_WaitTicks(volatile uint16_t* pTicks, uint16_t Count, uint32_t Limit) {
  uint16_t Start = *pTicks;
  // Turns starts at 1 because 0 means the limit ran out. The 16-bit difference survives a counter
  // wrap: from 0xFFFE to 1 is 3.
  for (uint32_t Turns = 1; Turns <= Limit; ++Turns)
    if (static_cast<uint16_t>(*pTicks - Start) >= Count) return Turns;
  return 0;
}

uint32_t Cross_BiosTicks(uint16_t* pCarry) {
  REGS r;
  SREGS s;
  s.ds = s.es = DataSegment();
  r.x.ax = 0;
  int86x(0x1A, &r, &r, &s);
  *pCarry = r.x.cflag;
  return (static_cast<uint32_t>(r.x.cx) << 16) | r.x.dx;
}

}  // namespace korvane

uint32_t kv_cross_plain(uint32_t Value) { return Value + 1; }
