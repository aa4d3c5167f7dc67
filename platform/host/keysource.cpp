// Whether a person presses the keys, on the host: the virtual PC knows where its keyboard reads
// from (int 16h, function EEh), and keys from a file or a pipe are a script's.
#include <cstdint>

#include "conio/conio.h"
#include "conio/int86x.h"
#include "vpc.h"

namespace korvane {

int16_t conio_AreKeysPressedByAPerson() {
  REGS r = {};
  SREGS s = {};
  r.h.ah = kVpcKeySource;
  s.es = s.ds = DataSegment();
  int86x(0x16, &r, &r, &s);
  return r.h.al;
}

}  // namespace korvane
