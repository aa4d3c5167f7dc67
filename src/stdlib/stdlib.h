// The system's heap and exit handlers. ALLOC_ is a best-fit allocator over one contiguous region
// with a boundary tag at both ends of every block (head: size and flags; tail: size) and
// immediate merging of free neighbours; malloc and free run one instance of it over the region
// the platform gives (platform_HeapRegion), set up on the first malloc. atexit keeps up to 32
// handlers that the start-up runs, last registered first, after main returns.
#ifndef KORVANE_STDLIB_H
#define KORVANE_STDLIB_H

#include <cstddef>
#include <cstdint>

namespace korvane {

// Boundary tags. A block is head, payload (head.size bytes), tail; it costs 6 bytes more than
// its payload, and the next block's head follows its tail without a gap.
struct __attribute__((packed)) tMCBHead {
  uint16_t size;   // payload bytes
  uint16_t flags;  // bit 0: allocated
};
struct __attribute__((packed)) tMCBTail {
  uint16_t size;  // a copy of the head's size; a head and a tail belong together only if equal
};
static_assert(sizeof(tMCBHead) == 4 && offsetof(tMCBHead, size) == 0 && offsetof(tMCBHead, flags) == 2);
static_assert(sizeof(tMCBTail) == 2 && offsetof(tMCBTail, size) == 0);

enum : uint16_t { MCB_ALLOCATED = 1 };

// Page-mapping callbacks for a paged region; stored, never called by the allocator.
typedef int16_t (*tpMapPagesFxn)(void* pAddr, uint16_t Size);
typedef void (*tpUnmapPagesFxn)(void* pAddr, uint16_t Size);

struct tAllocInit {
  void* pHeapBegin;  // first byte of the region; must not be null
  uint16_t HeapSize;
  uint16_t PageSize;  // 0: a plain region (the system's only use)
  tpMapPagesFxn pMapPages;
  tpUnmapPagesFxn pUnmapPages;
};

struct tAlloc {
  uint8_t* pHeapBegin;  // head of the first block
  uint8_t* pHeapEnd;    // one past the tail of the last block
  uint16_t PageSize;
  tpMapPagesFxn pMapPages;
  tpUnmapPagesFxn pUnmapPages;
};

// 1 on success; 0 for a null record or region, a bad page size, or no room for one block.
int16_t ALLOC_Init(tAlloc* pAlloc, tAllocInit* pAllocInit);
// The payload of a block of at least size bytes (1 is raised to 2), or null.
void* ALLOC_Alloc(tAlloc* pAlloc, uint16_t size);
// Releases a block; a pointer that is not an allocated block of this heap is ignored.
void ALLOC_Free(tAlloc* pAlloc, void* pBuf);

extern tAlloc nearheap_Alloc;
extern int16_t nearheap_IsInit;

void* malloc(uint16_t size);
void free(void* buf);

typedef void (*tAtExitFxn)();
enum : uint16_t { ATEXIT_SLOTS = 32 };
extern tAtExitFxn _apAtExitFxns[ATEXIT_SLOTS];

// 0, or -1 with errno = ENOMEM when all slots are taken.
int16_t atexit(tAtExitFxn pFxn);
// Runs the registered handlers from the last slot down to the first.
void _atexitIterator();

}  // namespace korvane

#endif
