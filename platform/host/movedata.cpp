// movedata on the host: segment and offset name the linear address segment x 16 + offset, which
// is a host address (see platform.h).
#include <cstring>

#include "platform.h"

namespace korvane {

void movedata(tSegment SrcSeg, uint16_t SrcOff, tSegment DstSeg, uint16_t DstOff, uint16_t Count) {
  if (Count == 0) return;
  const void* pSrc = reinterpret_cast<const void*>(SrcSeg * 16 + SrcOff);
  void* pDst = reinterpret_cast<void*>(DstSeg * 16 + DstOff);
  std::memmove(pDst, pSrc, Count);
}

}  // namespace korvane
