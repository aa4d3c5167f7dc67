// The register-block interrupt primitive through which the system reaches the BIOS (and, on a
// hosted start, DOS). On the PC it is a few lines of assembly; on the host it is the virtual PC's
// dispatcher. Both honour the same contract: DS and ES are loaded from `segregs`, AX..DI from
// `inregs`; after the interrupt AX..DI, the flags word and its carry bit go to `outregs`, the
// returned ES and DS to `segregs`; the result is AX.
#ifndef KORVANE_INT86X_H
#define KORVANE_INT86X_H

#include <cstdint>

#include "platform.h"

namespace korvane {

struct WORDREGS {
  uint16_t ax, bx, cx, dx, si, di;
  uint16_t cflag;  // carry flag after the interrupt, 0 or 1
  uint16_t flags;  // the whole flags word after the interrupt
};

struct BYTEREGS {  // overlays the first four words of WORDREGS, little-endian
  uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};

union REGS {
  WORDREGS x;
  BYTEREGS h;
};

struct SREGS {
  tSegment es, cs, ss, ds;
};

static_assert(sizeof(WORDREGS) == 16, "WORDREGS is eight words");
static_assert(sizeof(REGS) == 16, "REGS overlays WORDREGS");

int16_t int86x(int16_t IntNo, REGS* pInRegs, REGS* pOutRegs, SREGS* pSegRegs);

}  // namespace korvane

#endif
