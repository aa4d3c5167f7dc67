// The heap behind malloc and free: one allocator over the region the platform gives, set up on
// the first malloc (and tried again by the next one if that failed).
#include "platform.h"
#include "stdlib/stdlib.h"

namespace korvane {

tAlloc nearheap_Alloc = {};
int16_t nearheap_IsInit = 0;

namespace {

// The 16-bit PC reads data at any address, so its blocks stay as tight as the sizes make them. A
// host with 8-byte pointers keeps every payload on an 8-byte boundary, because the C library
// stores pointers and 32-bit fields in its heap records: the payload starts 4 bytes after the
// region's start, and every size is rounded to 8n + 2 so that, with the 6 bytes of tags, the
// next payload lands on the boundary again.
constexpr uint16_t kAlign = sizeof(void*) >= 8 ? 8 : 1;
constexpr uint16_t kHead = sizeof(tMCBHead);
constexpr uint16_t kBlockOverhead = sizeof(tMCBHead) + sizeof(tMCBTail);

int16_t nearheap_Init() {
  uint8_t* pStart = nullptr;
  uint16_t size = 0;
  platform_HeapRegion(&pStart, &size);
  const uint16_t skip =
      static_cast<uint16_t>((kAlign - ((reinterpret_cast<uintptr_t>(pStart) + kHead) & (kAlign - 1))) & (kAlign - 1));
  if (!pStart || size <= skip) return 0;
  tAllocInit init = {pStart + skip, static_cast<uint16_t>(size - skip), 0, nullptr, nullptr};
  return ALLOC_Init(&nearheap_Alloc, &init);
}

// The payload size asked of the allocator; 0 when the rounding leaves 16 bits.
uint16_t RoundedSize(uint16_t size) {
  if (kAlign == 1) return size;
  const uint32_t block = (uint32_t{size} + kBlockOverhead + kAlign - 1) & ~uint32_t{kAlign - 1};
  const uint32_t payload = block - kBlockOverhead;
  return payload > 0xFFFFu ? 0 : static_cast<uint16_t>(payload);
}

}  // namespace

void* malloc(uint16_t size) {
  if (!nearheap_IsInit) {
    nearheap_IsInit = nearheap_Init();
    if (!nearheap_IsInit) return nullptr;
  }
  if (size == 0) return nullptr;
  return ALLOC_Alloc(&nearheap_Alloc, RoundedSize(size));
}

void free(void* buf) {
  if (nearheap_IsInit) ALLOC_Free(&nearheap_Alloc, buf);
}

}  // namespace korvane
