// getch: one key from the BIOS keyboard (int 16h, 00h). An extended key (character code 0) comes
// out in two calls, 0 and then its scan code, so that callers see one byte at a time.
#include "conio/conio.h"
#include "conio/int86x.h"

namespace korvane {

int16_t getch() {
  if (conio_ScanCode != 0) {
    uint8_t Scan = conio_ScanCode;
    conio_ScanCode = 0;
    return Scan;
  }
  REGS r = {};
  SREGS s = {};
  s.es = s.ds = DataSegment();
  ++conio_KeyWaitsCount;
  int86x(0x16, &r, &r, &s);
  if (r.h.al != 0) return r.h.al;
  if (r.h.ah != 0) {
    conio_ScanCode = r.h.ah;
    return 0;
  }
  return 3;  // a key event with no codes at all reads as Ctrl-C
}

}  // namespace korvane
