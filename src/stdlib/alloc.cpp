// The best-fit allocator. Boundary tags are read and written byte by byte, since a payload (and
// so the tail after it) may sit at any address. Every walk is bounded by the region: a damaged
// size field ends the walk or makes a release be ignored, never a read outside the region.
#include "stdlib/stdlib.h"

namespace korvane {

namespace {

constexpr uint16_t kHeadSize = sizeof(tMCBHead);
constexpr uint16_t kTailSize = sizeof(tMCBTail);
constexpr uint16_t kOverhead = kHeadSize + kTailSize;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t HeadSize(const uint8_t* pHead) { return Get16(pHead + offsetof(tMCBHead, size)); }
uint16_t HeadFlags(const uint8_t* pHead) { return Get16(pHead + offsetof(tMCBHead, flags)); }
uint8_t* TailOf(uint8_t* pHead) { return pHead + kHeadSize + HeadSize(pHead); }
bool IsAllocated(const uint8_t* pHead) { return HeadFlags(pHead) & MCB_ALLOCATED; }

void WriteBlock(uint8_t* pHead, uint16_t size, uint16_t flags) {
  Put16(pHead + offsetof(tMCBHead, size), size);
  Put16(pHead + offsetof(tMCBHead, flags), flags);
  Put16(pHead + kHeadSize + size + offsetof(tMCBTail, size), size);
}

void SetFlags(uint8_t* pHead, uint16_t flags) { Put16(pHead + offsetof(tMCBHead, flags), flags); }

// Distances are taken as addresses so that a foreign pointer can be compared with the region.
uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A block at pHead that lies within the region and whose head and tail agree.
bool IsSoundBlock(const tAlloc* pAlloc, const uint8_t* pHead) {
  const uintptr_t head = Addr(pHead);
  if (head < Addr(pAlloc->pHeapBegin) || head + kOverhead > Addr(pAlloc->pHeapEnd)) return false;
  const uint16_t size = HeadSize(pHead);
  if (head + kOverhead + size > Addr(pAlloc->pHeapEnd)) return false;
  return Get16(pHead + kHeadSize + size) == size;
}

}  // namespace

int16_t ALLOC_Init(tAlloc* pAlloc, tAllocInit* pAllocInit) {
  if (pAlloc) {
    pAlloc->pHeapBegin = nullptr;
    pAlloc->pHeapEnd = nullptr;
  }
  if (!pAlloc || !pAllocInit || !pAllocInit->pHeapBegin) return 0;

  uint8_t* pBegin = static_cast<uint8_t*>(pAllocInit->pHeapBegin);
  uint16_t size = pAllocInit->HeapSize;
  pAlloc->PageSize = pAllocInit->PageSize;
  if (pAllocInit->PageSize) {
    const uint16_t page = pAllocInit->PageSize;
    if (page & (page - 1)) return 0;
    const uint16_t skipped = static_cast<uint16_t>((page - (Addr(pBegin) & (page - 1))) & (page - 1));
    if (size <= skipped) return 0;
    pBegin += skipped;
    size = static_cast<uint16_t>((size - skipped) & ~(page - 1));
    pAlloc->pMapPages = pAllocInit->pMapPages;
    pAlloc->pUnmapPages = pAllocInit->pUnmapPages;
  }
  if (size < kOverhead) return 0;

  pAlloc->pHeapBegin = pBegin;
  pAlloc->pHeapEnd = pBegin + size;
  WriteBlock(pBegin, static_cast<uint16_t>(size - kOverhead), 0);
  return 1;
}

void* ALLOC_Alloc(tAlloc* pAlloc, uint16_t size) {
  if (!pAlloc || size == 0 || !pAlloc->pHeapBegin) return nullptr;
  if (size == 1) size = 2;

  uint8_t* pBest = nullptr;
  uint16_t bestSize = 0;
  for (uint8_t* pHead = pAlloc->pHeapBegin; Addr(pHead) < Addr(pAlloc->pHeapEnd); pHead = TailOf(pHead) + kTailSize) {
    if (!IsSoundBlock(pAlloc, pHead)) break;
    if (IsAllocated(pHead)) continue;
    const uint16_t blockSize = HeadSize(pHead);
    if (blockSize == size) {
      pBest = pHead;
      bestSize = blockSize;
      break;
    }
    if (blockSize > size && (!pBest || blockSize < bestSize)) {
      pBest = pHead;
      bestSize = blockSize;
    }
  }
  if (!pBest) return nullptr;

  if (bestSize <= size + kOverhead) {
    SetFlags(pBest, MCB_ALLOCATED);
  } else {
    WriteBlock(pBest, size, MCB_ALLOCATED);
    WriteBlock(TailOf(pBest) + kTailSize, static_cast<uint16_t>(bestSize - size - kOverhead), 0);
  }
  return pBest + kHeadSize;
}

void ALLOC_Free(tAlloc* pAlloc, void* pBuf) {
  if (!pAlloc || !pBuf || !pAlloc->pHeapBegin) return;
  const uintptr_t buf = Addr(pBuf);
  if (buf < Addr(pAlloc->pHeapBegin) + kHeadSize || buf >= Addr(pAlloc->pHeapEnd) - kTailSize) return;
  uint8_t* pHead = static_cast<uint8_t*>(pBuf) - kHeadSize;
  if (!IsSoundBlock(pAlloc, pHead) || !IsAllocated(pHead)) return;

  SetFlags(pHead, 0);
  uint16_t size = HeadSize(pHead);

  uint8_t* pNext = TailOf(pHead) + kTailSize;
  if (Addr(pNext) + kOverhead < Addr(pAlloc->pHeapEnd) && IsSoundBlock(pAlloc, pNext) && !IsAllocated(pNext)) {
    size = static_cast<uint16_t>(size + HeadSize(pNext) + kOverhead);
    WriteBlock(pHead, size, 0);
  }

  // Not the first block: the previous tail lies above the first payload's start.
  if (Addr(pHead) - Addr(pAlloc->pHeapBegin) > kTailSize + kHeadSize) {
    const uint8_t* pPrevTail = pHead - kTailSize;
    const uint16_t prevSize = Get16(pPrevTail);
    if (Addr(pPrevTail) - Addr(pAlloc->pHeapBegin) >= uintptr_t{prevSize} + kHeadSize) {
      uint8_t* pPrev = pHead - kTailSize - prevSize - kHeadSize;
      if (IsSoundBlock(pAlloc, pPrev) && !IsAllocated(pPrev))
        WriteBlock(pPrev, static_cast<uint16_t>(prevSize + size + kOverhead), 0);
    }
  }
}

}  // namespace korvane
