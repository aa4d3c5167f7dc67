// FAT windows: the FAT cache's callbacks. A window is three consecutive FAT sectors starting at
// a FAT-relative multiple of 3; it is read from the first FAT copy that can be read. Its
// write-back is done once the first copy is written, the copy every reader takes; the other
// copies are written after it, and one that fails is reported and holds nothing back. A first
// copy refused gives the window up (see coherence.cpp). A window read from another copy, the
// first being unreadable, may miss what that copy missed (a mirror write refused once) and so
// takes no change (fatent.cpp): written over the first copy it would free clusters files hold.
// The last window of a FAT transfers only the sectors that belong to the FAT; a window at or past
// the end of the FAT transfers nothing and fails (a refill with ior_ERR_IO, as when no copy can
// be read; a write-back, which only damage could ask for, with ior_ERR_CORRUPT).
#include "stdio/fat/fatint.h"

namespace korvane {

uint8_t FATWindowSectorsCount(const tLogicDisk* pDisk, uint32_t FirstSectorNo) {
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
  uint32_t N = pKey->FirstFATSectorNeededNo;
  uint8_t Count = FATWindowSectorsCount(pDisk, N);
  tIORes Final = ior_ERR_IO;
  uint16_t FilledFromCopyNo = 0;
  for (uint16_t i = 0; Count != 0 && i < pDisk->NumberOfFATs; i++) {
    tIORes Res =
        DiskReadSectorLBA(pFATFS, DiskNo, pDisk->FAT1LBA + N + i * pDisk->SectorsPerFAT, Count, pImage->a3FATSectors);
    if (Res == ior_OK || Res == ior_ERR_MEDIA_CHANGED) {
      Final = Res;
      FilledFromCopyNo = i;
      break;
    }
    pDisk->FATErrorsCount++;
    LogDiskError(pFATFS, aFATReadErrorMsg, DiskNo, Res, SITE_FAT_READ);
  }
  if (Final == ior_OK) {
    pImage->DiskNo = pKey->DiskNo;
    pImage->FirstLoadedFATSectorNo = N;
    pImage->IsFromFirstCopy = FilledFromCopyNo == 0;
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
  uint8_t Count = FATWindowSectorsCount(pDisk, F);
  // A window that no FAT copy can take could never be written: given up like a refused one.
  if (Count == 0 || pDisk->NumberOfFATs == 0) {
    Cache_SetErrorCode(pCacheEntry, ior_ERR_CORRUPT);
    GiveUpFATWindow(pFATFS, pCacheEntry);
    return 0;
  }
  for (uint16_t i = 0; i < pDisk->NumberOfFATs; i++) {
    tIORes Res =
        DiskWriteSectorLBA(pFATFS, DiskNo, pDisk->FAT1LBA + F + i * pDisk->SectorsPerFAT, Count, pImage->a3FATSectors);
    if (Res != ior_OK && Res != ior_ERR_MEDIA_CHANGED) {
      pDisk->FATErrorsCount++;
      LogDiskError(pFATFS, aFATWriteErrorMsg, DiskNo, Res, SITE_FAT_WRITE);
    }
    if (i == 0) {
      // The first copy refused: the disk has given the window up, and the copies after it are
      // left as they are, since the change must not reach the disk through them.
      Cache_SetErrorCode(pCacheEntry, Res);
      if (Res != ior_OK) return 0;
      Cache_ResetIsDirty(pCacheEntry);
    }
    if (Res == ior_ERR_MEDIA_CHANGED) break;
  }
  return 1;
}

}  // namespace korvane
