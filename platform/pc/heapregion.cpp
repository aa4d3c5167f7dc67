// The heap region of the real-mode PC: from _heapbase (the end of the zero-initialised data, a
// label of the linker script) up to the stack reserve at the top of the 64 KB data segment.
#include <cstdint>

#include "platform.h"
#include "startup/startup.h"

extern "C" uint8_t _heapbase[];

namespace korvane {

void platform_HeapRegion(uint8_t** ppStart, uint16_t* pSize) {
  uint16_t Base = FP_OFF(_heapbase);
  *ppStart = _heapbase;
  // 65536 - _stklen - Base, in 16 bits as the data segment wraps there
  *pSize = static_cast<uint16_t>(static_cast<uint16_t>(0u - _stklen) - Base);
}

}  // namespace korvane
