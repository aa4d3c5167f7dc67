// movedata on the host: segment and offset name the linear address segment x 16 + offset, which
// is a host address (see platform.h). The copy means what the PC's forward string move means: a
// destination that starts inside the source repeats the source's first bytes, so an overlapping
// copy gives the same bytes on both platforms.
#include <cstring>

#include "platform.h"

namespace korvane {

void movedata(tSegment SrcSeg, uint16_t SrcOff, tSegment DstSeg, uint16_t DstOff, uint16_t Count) {
  const tLinear Src = SrcSeg * 16 + SrcOff;
  const tLinear Dst = DstSeg * 16 + DstOff;
  const uint8_t* pSrc = reinterpret_cast<const uint8_t*>(Src);
  uint8_t* pDst = reinterpret_cast<uint8_t*>(Dst);
  if (Count == 0) return;
  if (Dst <= Src || Dst - Src >= Count) {
    std::memmove(pDst, pSrc, Count);  // the same bytes as a forward copy, at the library's speed
    return;
  }
  for (uint16_t i = 0; i < Count; ++i) pDst[i] = pSrc[i];
}

}  // namespace korvane
