// The host's heap region: a static array of 44072 bytes, the size the PC's data segment leaves
// between the system's static data and the stack reserve, so that the heap's limits are the same
// on both platforms. The region starts 4 bytes past a 64 KB boundary: the first payload, 4 bytes
// after the first block's head, is then aligned for the host's pointers, and where a heap block
// lies against the 64 KB boundaries that DMA cannot cross is the same in every run.
#include <cstdint>

#include "platform.h"

namespace korvane {

namespace {
constexpr uint16_t kHostHeapSize = 44072;
alignas(65536) uint8_t aHostHeap[4 + kHostHeapSize];
}  // namespace

void platform_HeapRegion(uint8_t** ppStart, uint16_t* pSize) {
  *ppStart = aHostHeap + 4;
  *pSize = kHostHeapSize;
}

}  // namespace korvane
