// FAT windows: the FAT cache's callbacks. A window is three consecutive FAT sectors starting at
// a FAT-relative multiple of 3; it is read from the first FAT copy that can be read and written
// to every copy (the write-back fails, and the window stays dirty, unless every copy was
// written). The last window of a FAT transfers only the sectors that belong to the FAT; a
// window at or past the end of the FAT transfers nothing and fails with ior_ERR_IO.
#include "stdio/fat/fatint.h"

namespace korvane {

// Sectors of the window starting at FAT sector FirstSectorNo that lie inside the FAT; 0 for a
// window at or past its end.
static uint8_t WindowSectorsCount(const tLogicDisk* pDisk, uint32_t FirstSectorNo) {
  if (FirstSectorNo >= pDisk->SectorsPerFAT) return 0;
  uint32_t Rest = pDisk->SectorsPerFAT - FirstSectorNo;
  return static_cast<uint8_t>(Rest < FAT_WINDOW_SECTORS ? Rest : static_cast<uint32_t>(FAT_WINDOW_SECTORS));
}

int16_t FATImageIsReusable(tCacheEntry* pCacheEntry, void* pReuseInfo) {
  tFATImage* pImage = static_cast<tFATImage*>(pCacheEntry->pAttachedData);
  const tFATImageReuseInfo* pKey = static_cast<const tFATImageReuseInfo*>(pReuseInfo);
  if (pImage->DiskNo != pKey->DiskNo || pImage->FirstLoadedFATSectorNo != pKey->FirstFATSectorNeededNo) return 0;
  return IsCachedImageStillValid(pImage->pFATFS, pCacheEntry, static_cast<uint8_t>(pImage->DiskNo),
                                 SITE_FAT_WINDOW_CHECK);
}

int16_t FATImageRefill(tCacheEntry* pCacheEntry, void* pReuseInfo) {
  if (Cache_GetIsValid(pCacheEntry) && FATImageIsReusable(pCacheEntry, pReuseInfo)) return 1;
  tFATImage* pImage = static_cast<tFATImage*>(pCacheEntry->pAttachedData);
  const tFATImageReuseInfo* pKey = static_cast<const tFATImageReuseInfo*>(pReuseInfo);
  tFATFS* pFATFS = pImage->pFATFS;
  uint8_t DiskNo = static_cast<uint8_t>(pKey->DiskNo);
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  // A window pushed out with its changes unwritten: its disk's FAT now lacks them.
  if (Cache_GetIsValid(pCacheEntry) && Cache_GetIsDirty(pCacheEntry))
    pFATFS->aLogicDisks[pImage->DiskNo].IsFATChangeLost = 1;
  uint32_t N = pKey->FirstFATSectorNeededNo;
  uint8_t Count = WindowSectorsCount(pDisk, N);
  tIORes Final = ior_ERR_IO;
  for (uint16_t i = 0; Count != 0 && i < pDisk->NumberOfFATs; i++) {
    tIORes Res = DiskReadSectorLBA(pFATFS, DiskNo, pDisk->FAT1LBA + N + i * pDisk->SectorsPerFAT, Count,
                                   pImage->a3FATSectors);
    if (Res == ior_OK || Res == ior_ERR_MEDIA_CHANGED) {
      Final = Res;
      break;
    }
    pDisk->FATErrorsCount++;
    LogDiskError(pFATFS, aFATReadErrorMsg, DiskNo, Res, SITE_FAT_READ);
  }
  if (Final == ior_OK) {
    pImage->DiskNo = pKey->DiskNo;
    pImage->FirstLoadedFATSectorNo = N;
  }
  Cache_SetErrorCode(pCacheEntry, Final);
  return Final == ior_OK;
}

int16_t FATImageFlush(tCacheEntry* pCacheEntry) {
  if (!Cache_GetIsDirty(pCacheEntry)) return 1;
  tFATImage* pImage = static_cast<tFATImage*>(pCacheEntry->pAttachedData);
  tFATFS* pFATFS = pImage->pFATFS;
  uint8_t DiskNo = static_cast<uint8_t>(pImage->DiskNo);
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  uint32_t F = pImage->FirstLoadedFATSectorNo;
  uint8_t Count = WindowSectorsCount(pDisk, F);
  // Every copy is written even when one fails; the flush succeeds only when all were. A copy left
  // behind would be met later: the first copy is the one read first, here and by other systems.
  tIORes Final = Count != 0 && pDisk->NumberOfFATs != 0 ? ior_OK : ior_ERR_IO;
  for (uint16_t i = 0; Count != 0 && i < pDisk->NumberOfFATs; i++) {
    tIORes Res = DiskWriteSectorLBA(pFATFS, DiskNo, pDisk->FAT1LBA + F + i * pDisk->SectorsPerFAT, Count,
                                    pImage->a3FATSectors);
    if (Res == ior_ERR_MEDIA_CHANGED) {
      Final = Res;
      break;
    }
    if (Res != ior_OK) {
      pDisk->FATErrorsCount++;
      LogDiskError(pFATFS, aFATWriteErrorMsg, DiskNo, Res, SITE_FAT_WRITE);
      Final = ior_ERR_IO;
    }
  }
  Cache_SetErrorCode(pCacheEntry, Final);
  if (Final == ior_OK) Cache_ResetIsDirty(pCacheEntry);
  return Final == ior_OK;
}

}  // namespace korvane
