// The real-time clock through int 1Ah. A BIOS may report a clock update in progress by leaving
// AX 0, so each reading is tried up to five times; then the registers are decoded as they are.
#include "conio/int86x.h"
#include "time/biostime.h"

namespace korvane {

namespace {

uint16_t FromBCD(uint8_t b) { return static_cast<uint16_t>((b >> 4) * 10 + (b & 15)); }

// Every register, the segment block's too, starts cleared; only AH names the function.
void ReadClock(uint8_t Function, REGS* pRegs) {
  SREGS s = {};
  s.es = s.ds = DataSegment();
  REGS In = {};
  for (int16_t Attempt = 0; Attempt < 5; ++Attempt) {
    In.h.ah = Function;
    *pRegs = In;
    if (int86x(0x1A, &In, pRegs, &s) != 0) return;
  }
}

}  // namespace

void _GetDate(uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay) {
  REGS r;
  ReadClock(0x04, &r);
  *pYear = static_cast<uint16_t>(FromBCD(r.h.ch) * 100 + FromBCD(r.h.cl));
  *pMonth = FromBCD(r.h.dh);
  *pDay = FromBCD(r.h.dl);
}

void _GetTime(uint16_t* pHour, uint16_t* pMinute, uint16_t* pSecond) {
  REGS r;
  ReadClock(0x02, &r);
  *pHour = FromBCD(r.h.ch);
  *pMinute = FromBCD(r.h.cl);
  *pSecond = FromBCD(r.h.dh);
}

void _GetDateAndTime(uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay, uint16_t* pHour, uint16_t* pMinute,
                     uint16_t* pSecond) {
  uint16_t Year, Month, Day;
  do {
    _GetDate(&Year, &Month, &Day);
    _GetTime(pHour, pMinute, pSecond);
    _GetDate(pYear, pMonth, pDay);
  } while (Year != *pYear || Month != *pMonth || Day != *pDay);
}

}  // namespace korvane
