// The teletype run of the host: the virtual PC's string call (int 10h, function EEh: CX
// characters at ES:SI), one call for the whole run where the PC makes one teletype call per
// character.
#include <cstdint>

#include "conio/int86x.h"
#include "platform.h"
#include "vpc.h"

namespace korvane {

void platform_TeletypeRun(const char* pText, uint16_t Count) {
  if (Count == 0) return;
  REGS r = {};
  SREGS s = {};
  r.h.ah = kVpcTeletypeRun;
  r.x.cx = Count;
  r.x.si = FP_OFF(pText);
  s.es = FP_SEG(pText);
  s.ds = DataSegment();
  int86x(0x10, &r, &r, &s);
}

}  // namespace korvane
