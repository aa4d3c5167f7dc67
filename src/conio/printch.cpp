// printch: one character through the BIOS teletype (int 10h, 0Eh), which itself moves the
// cursor for carriage return, line feed and backspace.
#include "conio/conio.h"
#include "conio/int86x.h"

namespace korvane {

int16_t printch(int16_t Ch) {
  REGS r = {};
  SREGS s = {};
  r.h.ah = 0x0E;
  r.h.al = static_cast<uint8_t>(Ch);
  r.h.bl = 0;
  s.es = s.ds = DataSegment();
  int86x(0x10, &r, &r, &s);
  return Ch;
}

}  // namespace korvane
