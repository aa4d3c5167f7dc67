// The generic cache slot manager: a small array of slots, each with a validity flag, a dirty flag,
// a 32-bit access history for replacement, the result of its last refill or flush and a pointer
// to the owner's data. The owner supplies three callbacks (is this slot's data what I need, fill
// the slot, write the slot back); the manager knows nothing of disks. The engine runs its FAT
// windows and its directory sectors through it.
#ifndef KORVANE_STDIO_CACHE_H
#define KORVANE_STDIO_CACHE_H

#include <cstdint>

#include "types.h"

namespace korvane {

// Invariant: a slot that is not valid is not dirty.
struct tCacheEntry {
  int16_t IsValid;         // the attached data is a correct copy of what it describes
  int16_t IsDirty;         // the attached data was changed and not yet written back
  uint32_t AccessPattern;  // bit 31 = chosen by the latest request, bit 30 the one before ...
  int16_t ErrorCode;       // tIORes of the last refill or flush
  void* pAttachedData;     // the owner's data record; fixed for the slot's life
};

// Non-zero when the (valid) slot's data is the data that pReuseInfo describes.
typedef int16_t (*tCacheEntryIsReusableFxn)(tCacheEntry* pCacheEntry, void* pReuseInfo);
// 1 when the slot now holds the data that pReuseInfo describes; 0 when loading failed, after
// recording the reason with Cache_SetErrorCode.
typedef int16_t (*tCacheEntryRefillFxn)(tCacheEntry* pCacheEntry, void* pReuseInfo);
// 1 when the slot's data is written back (or was clean), 0 on failure.
typedef int16_t (*tCacheEntryFlushFxn)(tCacheEntry* pCacheEntry);

void Cache_InitEntry(tCacheEntry* pCacheEntry, void* pAttachedData);
int16_t Cache_GetIsValid(const tCacheEntry* pCacheEntry);
// Gives the content up without writing it back.
void Cache_ResetIsValid(tCacheEntry* pCacheEntry);
int16_t Cache_GetIsDirty(const tCacheEntry* pCacheEntry);
void Cache_SetIsDirty(tCacheEntry* pCacheEntry);
void Cache_ResetIsDirty(tCacheEntry* pCacheEntry);
void Cache_SetErrorCode(tCacheEntry* pCacheEntry, int16_t ErrorCode);
int16_t Cache_GetErrorCode(const tCacheEntry* pCacheEntry);

// Chooses the slot for a request: a valid slot whose data is reusable, else the first invalid
// slot, else the least recently used one (written back first when dirty); refills it unless it
// was a hit. A victim whose write-back failed is refilled all the same: its changes are given
// up (the engine's write-backs give a refused slot up themselves). Never null for
// EntriesCount >= 1. The caller tests Cache_GetIsValid of the result.
tCacheEntry* Cache_FindEntryForUse(tCacheEntry* pCacheEntries, uint16_t EntriesCount, void* pReuseInfo,
                                   tCacheEntryRefillFxn pRefill, tCacheEntryFlushFxn pFlush,
                                   tCacheEntryIsReusableFxn pIsReusable);

// The access histories as after Times more requests, each a hit on pChosen: a caller that uses a
// slot's data for what would have been that many requests keeps the replacement order they
// would have given.
void Cache_NoteRepeatedUse(tCacheEntry* pCacheEntries, uint16_t EntriesCount, tCacheEntry* pChosen, uint32_t Times);

}  // namespace korvane

#endif
