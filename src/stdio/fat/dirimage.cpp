// The directory images: the four cached directory sectors of the context and the three slot
// callbacks through which the cache manager finds, fills and writes them back. An image waiting
// for the FAT has its disk's changed FAT windows written before it (see coherence.cpp).
#include "stdio/fat/fatdir.h"

namespace korvane {

tIORes ReadDirImage(tFATFS* pFATFS, tDirImage* pDirImage) {
  uint8_t DiskNo = static_cast<uint8_t>(pDirImage->DiskNo);
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  uint32_t LBA;
  Res = GetDirSectorLBA(pFATFS, DiskNo, pDirImage->CurrentClusterNo, pDirImage->CurrentSectorNo, &LBA);
  if (Res != ior_OK) return Res;
  return DiskReadSectorLBA(pFATFS, DiskNo, LBA, 1, pDirImage->aSector);
}

int16_t DirImageIsReusable(tCacheEntry* pCacheEntry, void* pReuseInfo) {
  tDirImage* pImage = static_cast<tDirImage*>(pCacheEntry->pAttachedData);
  const tDirImageReuseInfo* pKey = static_cast<const tDirImageReuseInfo*>(pReuseInfo);
  if (pImage->DiskNo != pKey->DiskNo || pImage->CurrentClusterNo != pKey->CurrentClusterNo ||
      pImage->CurrentSectorNo != pKey->CurrentSectorNo)
    return 0;
  return IsCachedImageStillValid(pImage->pFATFS, pCacheEntry, static_cast<uint8_t>(pImage->DiskNo),
                                 SITE_DIR_IMAGE_CHECK);
}

int16_t DirImageRefill(tCacheEntry* pCacheEntry, void* pReuseInfo) {
  if (Cache_GetIsValid(pCacheEntry) && DirImageIsReusable(pCacheEntry, pReuseInfo)) return 1;
  tDirImage* pImage = static_cast<tDirImage*>(pCacheEntry->pAttachedData);
  const tDirImageReuseInfo* pKey = static_cast<const tDirImageReuseInfo*>(pReuseInfo);
  pImage->DiskNo = pKey->DiskNo;
  pImage->CurrentClusterNo = pKey->CurrentClusterNo;
  pImage->CurrentSectorNo = pKey->CurrentSectorNo;
  pImage->IsWaitingForFAT = 0;
  tIORes Res = ReadDirImage(pImage->pFATFS, pImage);
  Cache_SetErrorCode(pCacheEntry, Res);
  return Res == ior_OK;
}

// Writes back every changed FAT window of the disk; ior_OK when none is left changed, else the
// outcome of a window that could not be written.
// The slot that holds the sector where its images need no check at use: the one the manager
// would choose (no sector is held by two slots), found without its callbacks. A walk asks for one
// sector once for each of its entries.
static tCacheEntry* FindDirImageHit(tFATFS* pFATFS, const tDirImageReuseInfo* pKey) {
  if (pKey->DiskNo < 0 || pKey->DiskNo >= FAT_LOGIC_DISKS_COUNT ||
      IsImageCheckedAtUse(&pFATFS->aLogicDisks[pKey->DiskNo]))
    return nullptr;
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pSlot = &pFATFS->aDirCacheEntries[i];
    const tDirImage* pImage = static_cast<const tDirImage*>(pSlot->pAttachedData);
    if (Cache_GetIsValid(pSlot) && pImage->DiskNo == pKey->DiskNo &&
        pImage->CurrentClusterNo == pKey->CurrentClusterNo && pImage->CurrentSectorNo == pKey->CurrentSectorNo)
      return pSlot;
  }
  return nullptr;
}

tIORes FetchDirImage(tFATFS* pFATFS, const tDirImageReuseInfo* pKey, tCacheEntry** ppSlot) {
  tCacheEntry* pHit = FindDirImageHit(pFATFS, pKey);
  if (pHit != nullptr) {
    Cache_NoteRepeatedUse(pFATFS->aDirCacheEntries, FAT_CACHE_SLOTS_COUNT, pHit, 1);
    *ppSlot = pHit;
    return ior_OK;
  }
  tDirImageReuseInfo Key = *pKey;
  *ppSlot = Cache_FindEntryForUse(pFATFS->aDirCacheEntries, FAT_CACHE_SLOTS_COUNT, &Key, DirImageRefill, DirImageFlush,
                                  DirImageIsReusable);
  if (!Cache_GetIsValid(*ppSlot)) return static_cast<tIORes>(Cache_GetErrorCode(*ppSlot));
  return ior_OK;
}

static tIORes FlushFATWindowsOfDisk(tFATFS* pFATFS, uint8_t DiskNo) {
  tIORes Res = ior_OK;
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pSlot = &pFATFS->aFATCacheEntries[i];
    if (!Cache_GetIsDirty(pSlot) || static_cast<const tFATImage*>(pSlot->pAttachedData)->DiskNo != DiskNo) continue;
    if (!FATImageFlush(pSlot)) Res = static_cast<tIORes>(Cache_GetErrorCode(pSlot));
  }
  return Res;
}

int16_t DirImageFlush(tCacheEntry* pCacheEntry) {
  if (!Cache_GetIsDirty(pCacheEntry)) return 1;
  tDirImage* pImage = static_cast<tDirImage*>(pCacheEntry->pAttachedData);
  tFATFS* pFATFS = pImage->pFATFS;
  uint8_t DiskNo = static_cast<uint8_t>(pImage->DiskNo);
  uint32_t LBA;
  tIORes Res = GetLogicDisk(pFATFS, DiskNo)->IsValid ? ior_OK : ior_ERR_MEDIA_CHANGED;
  if (Res == ior_OK && pImage->IsWaitingForFAT) Res = FlushFATWindowsOfDisk(pFATFS, DiskNo);
  // A changed medium met by that write-back has dropped this image too.
  if (Res == ior_OK && !Cache_GetIsValid(pCacheEntry)) Res = ior_ERR_MEDIA_CHANGED;
  if (Res == ior_OK) Res = GetDirSectorLBA(pFATFS, DiskNo, pImage->CurrentClusterNo, pImage->CurrentSectorNo, &LBA);
  if (Res == ior_OK) Res = DiskWriteSectorLBA(pFATFS, DiskNo, LBA, 1, pImage->aSector);
  Cache_SetErrorCode(pCacheEntry, Res);
  if (Res != ior_OK) {
    // The disk refused it, or it could never be written: given up, not tried again later.
    GiveUpDirImage(pFATFS, pCacheEntry);
    return 0;
  }
  Cache_ResetIsDirty(pCacheEntry);
  pImage->IsWaitingForFAT = 0;
  return 1;
}

}  // namespace korvane
