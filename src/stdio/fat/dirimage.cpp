// The directory images: the four cached directory sectors of the context and the three slot
// callbacks through which the cache manager finds, fills and writes them back; also the dropping
// of images whose sectors are written past the cache.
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
  tIORes Res = ReadDirImage(pImage->pFATFS, pImage);
  Cache_SetErrorCode(pCacheEntry, Res);
  return Res == ior_OK;
}

// Writes back every changed FAT window of the disk; ior_OK when none is left changed, else the
// outcome of a window that could not be written.
static tIORes FlushFATWindowsOfDisk(tFATFS* pFATFS, uint8_t DiskNo) {
  tIORes Res = ior_OK;
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pSlot = &pFATFS->aFATCacheEntries[i];
    if (!Cache_GetIsDirty(pSlot) || static_cast<const tFATImage*>(pSlot->pAttachedData)->DiskNo != DiskNo) continue;
    if (!FATImageFlush(pSlot)) Res = static_cast<tIORes>(Cache_GetErrorCode(pSlot));
  }
  return Res;
}

// Writes a changed image back, the changed FAT windows of its disk first when IsFATFirst.
static int16_t WriteDirImageBack(tCacheEntry* pCacheEntry, int16_t IsFATFirst) {
  if (!Cache_GetIsDirty(pCacheEntry)) return 1;
  tDirImage* pImage = static_cast<tDirImage*>(pCacheEntry->pAttachedData);
  tFATFS* pFATFS = pImage->pFATFS;
  uint8_t DiskNo = static_cast<uint8_t>(pImage->DiskNo);
  uint32_t LBA;
  tIORes Res;
  if (!GetLogicDisk(pFATFS, DiskNo)->IsValid) {
    Res = ior_ERR_MEDIA_CHANGED;  // as the disk layer answers every write to an unmounted disk
  } else {
    // The FAT goes first: an entry written before the clusters it names are marked in the FAT
    // would own free clusters, which the next allocation hands to another file. When the FAT
    // cannot be written the entry stays unwritten (at worst the clusters are lost).
    Res = IsFATFirst ? FlushFATWindowsOfDisk(pFATFS, DiskNo) : ior_OK;
    // Nor while FAT changes were given up: the entries may own clusters free on the disk.
    if (IsFATFirst && GetLogicDisk(pFATFS, DiskNo)->IsFATChangeLost) Res = ior_ERR_IO;
    // A changed medium met by that write-back has dropped this image too.
    if (Res == ior_OK && !Cache_GetIsValid(pCacheEntry)) Res = ior_ERR_MEDIA_CHANGED;
  }
  if (Res == ior_OK) Res = GetDirSectorLBA(pFATFS, DiskNo, pImage->CurrentClusterNo, pImage->CurrentSectorNo, &LBA);
  if (Res == ior_OK) Res = DiskWriteSectorLBA(pFATFS, DiskNo, LBA, 1, pImage->aSector);
  Cache_SetErrorCode(pCacheEntry, Res);
  if (Res != ior_OK) return 0;
  Cache_ResetIsDirty(pCacheEntry);
  return 1;
}

int16_t DirImageFlush(tCacheEntry* pCacheEntry) { return WriteDirImageBack(pCacheEntry, 1); }

int16_t DirImageFlushWithoutFAT(tCacheEntry* pCacheEntry) { return WriteDirImageBack(pCacheEntry, 0); }

void DropDirImagesOfSector(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo, uint32_t SectorNo) {
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    const tDirImage* pImage = &pFATFS->aDirImages[i];
    if (Cache_GetIsValid(&pFATFS->aDirCacheEntries[i]) && pImage->DiskNo == DiskNo &&
        pImage->CurrentClusterNo == ClusterNo && pImage->CurrentSectorNo == SectorNo)
      Cache_ResetIsValid(&pFATFS->aDirCacheEntries[i]);
  }
}

void DropDirImagesOfCluster(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo) {
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    const tDirImage* pImage = &pFATFS->aDirImages[i];
    if (Cache_GetIsValid(&pFATFS->aDirCacheEntries[i]) && pImage->DiskNo == DiskNo &&
        pImage->CurrentClusterNo == ClusterNo)
      Cache_ResetIsValid(&pFATFS->aDirCacheEntries[i]);
  }
}

void DropDirImagesOfFreeClusters(tFATFS* pFATFS, uint8_t DiskNo) {
  tFATType FATType = GetLogicDisk(pFATFS, DiskNo)->FATType;
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    const tDirImage* pImage = &pFATFS->aDirImages[i];
    if (!Cache_GetIsValid(&pFATFS->aDirCacheEntries[i]) || pImage->DiskNo != DiskNo || pImage->CurrentClusterNo == 0)
      continue;
    uint32_t Value;
    if (GetFATEntry(pFATFS, DiskNo, pImage->CurrentClusterNo, &Value) == ior_OK &&
        GetFATEntryType(FATType, Value) == fet_FREE_CLUSTER)
      Cache_ResetIsValid(&pFATFS->aDirCacheEntries[i]);
  }
}

}  // namespace korvane
