// The cache slot manager: choice of slot for a request (hit, free slot, or least recently used
// victim, written back first when dirty) and the per-slot flags. The access history of a slot is
// a 32-bit word: every request shifts all words right by one and sets the top bit of the slot it
// chose, so the smallest word marks the slot used longest ago (and, on a tie, used less often).
#include "stdio/cache.h"

#include "platform.h"

namespace korvane {

void Cache_InitEntry(tCacheEntry* pCacheEntry, void* pAttachedData) {
  pCacheEntry->IsValid = 0;
  pCacheEntry->IsDirty = 0;
  pCacheEntry->AccessPattern = 0;
  pCacheEntry->pAttachedData = pAttachedData;
}

int16_t Cache_GetIsValid(const tCacheEntry* pCacheEntry) { return pCacheEntry->IsValid; }

void Cache_ResetIsValid(tCacheEntry* pCacheEntry) {
  pCacheEntry->IsValid = 0;
  pCacheEntry->IsDirty = 0;
  pCacheEntry->AccessPattern = 0;
}

int16_t Cache_GetIsDirty(const tCacheEntry* pCacheEntry) {
  KV_ASSERT(pCacheEntry->IsValid || !pCacheEntry->IsDirty);
  return pCacheEntry->IsDirty;
}
// Only data that is a correct copy can hold a change worth writing back.
void Cache_SetIsDirty(tCacheEntry* pCacheEntry) {
  KV_ASSERT(pCacheEntry->IsValid);
  pCacheEntry->IsDirty = 1;
}
void Cache_ResetIsDirty(tCacheEntry* pCacheEntry) { pCacheEntry->IsDirty = 0; }
void Cache_SetErrorCode(tCacheEntry* pCacheEntry, int16_t ErrorCode) { pCacheEntry->ErrorCode = ErrorCode; }
int16_t Cache_GetErrorCode(const tCacheEntry* pCacheEntry) { return pCacheEntry->ErrorCode; }

// The slot chosen by the latest request is asked first (its history has the top bit): a run of
// requests for one image, as a chain is walked or grown inside one FAT window, then costs one
// question each. No image is held by two slots, so the order of the questions changes nothing
// but their number.
static tCacheEntry* FindReusable(tCacheEntry* pCacheEntries, uint16_t EntriesCount, void* pReuseInfo,
                                 tCacheEntryIsReusableFxn pIsReusable) {
  tCacheEntry* pLatest = nullptr;
  for (uint16_t i = 0; i < EntriesCount && pLatest == nullptr; i++)
    if (pCacheEntries[i].AccessPattern & 0x80000000u) pLatest = &pCacheEntries[i];
  if (pLatest != nullptr && pLatest->IsValid && pIsReusable(pLatest, pReuseInfo)) return pLatest;
  for (uint16_t i = 0; i < EntriesCount; i++)
    if (&pCacheEntries[i] != pLatest && pCacheEntries[i].IsValid && pIsReusable(&pCacheEntries[i], pReuseInfo))
      return &pCacheEntries[i];
  return nullptr;
}

static tCacheEntry* FindFree(tCacheEntry* pCacheEntries, uint16_t EntriesCount) {
  for (uint16_t i = 0; i < EntriesCount; i++)
    if (!pCacheEntries[i].IsValid) return &pCacheEntries[i];
  return nullptr;
}

static tCacheEntry* FindLeastRecentlyUsed(tCacheEntry* pCacheEntries, uint16_t EntriesCount) {
  tCacheEntry* pVictim = &pCacheEntries[0];
  for (uint16_t i = 1; i < EntriesCount; i++)
    if (pCacheEntries[i].AccessPattern < pVictim->AccessPattern) pVictim = &pCacheEntries[i];
  return pVictim;
}

tCacheEntry* Cache_FindEntryForUse(tCacheEntry* pCacheEntries, uint16_t EntriesCount, void* pReuseInfo,
                                   tCacheEntryRefillFxn pRefill, tCacheEntryFlushFxn pFlush,
                                   tCacheEntryIsReusableFxn pIsReusable) {
  if (EntriesCount == 0) return nullptr;
  tCacheEntry* pChosen = FindReusable(pCacheEntries, EntriesCount, pReuseInfo, pIsReusable);
  if (pChosen == nullptr) {
    pChosen = FindFree(pCacheEntries, EntriesCount);
    if (pChosen == nullptr) {
      pChosen = FindLeastRecentlyUsed(pCacheEntries, EntriesCount);
      // A failed flush reports itself; the victim's changes are then lost.
      if (pChosen->IsValid && pChosen->IsDirty) pFlush(pChosen);
      pChosen->IsDirty = 0;
      pChosen->AccessPattern = 0;
    }
    pChosen->IsValid = pRefill(pChosen, pReuseInfo) ? 1 : 0;
  }
  for (uint16_t i = 0; i < EntriesCount; i++) pCacheEntries[i].AccessPattern >>= 1;
  pChosen->AccessPattern |= 0x80000000u;
  return pChosen;
}

void Cache_NoteRepeatedUse(tCacheEntry* pCacheEntries, uint16_t EntriesCount, tCacheEntry* pChosen, uint32_t Times) {
  if (Times == 0) return;
  for (uint16_t i = 0; i < EntriesCount; i++)
    pCacheEntries[i].AccessPattern = Times < 32 ? pCacheEntries[i].AccessPattern >> Times : 0;
  pChosen->AccessPattern |= Times < 32 ? ~(0xFFFFFFFFu >> Times) : 0xFFFFFFFFu;
}

}  // namespace korvane
