// The directory cursor: set-up, one-entry steps forward and back across sectors and clusters,
// and reading or overwriting the entry under it through the directory images.
#include "stdio/fat/fatdir.h"

#include "platform.h"
#include "string/string.h"

namespace korvane {

void InitReadDirState(tFATFS* pFATFS, tReadDirState* pReadDirState, uint8_t DiskNo, uint32_t DirCluster) {
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  memset(pReadDirState, 0, sizeof(*pReadDirState));
  pReadDirState->DiskNo = DiskNo;
  pReadDirState->VolumeSerialNumber = pDisk->VolumeSerialNumber;
  pReadDirState->ErrorCode = ior_OK;
  // A chained root set up as 0 is named by its own number, as every lookup names it.
  if (DirCluster == 0) DirCluster = pDisk->RootDirClusterNo;
  pReadDirState->FirstClusterNo = DirCluster;
  pReadDirState->CurrentClusterNo = DirCluster;
  StartChainWalk(&pReadDirState->Walk, pReadDirState->CurrentClusterNo);
}

// The sectors of one cluster, or of the whole fixed root region, where the cursor stands.
static uint32_t SectorsInUnit(const tLogicDisk* pDisk, const tReadDirState* pReadDirState) {
  return pReadDirState->CurrentClusterNo == 0 ? pDisk->RootDirSectorsCount : pDisk->SectorsPerCluster;
}

static tIORes StepForward(tFATFS* pFATFS, tReadDirState* pReadDirState) {
  if (pReadDirState->IsEndReached) return ior_OK;
  // Within the sector (15 steps of 16) the cursor moves in place.
  if (pReadDirState->SectorPosition < uint16_t{FAT_SECTOR_SIZE} - uint16_t{FAT_DIR_ENTRY_SIZE}) {
    pReadDirState->SectorPosition = static_cast<uint16_t>(pReadDirState->SectorPosition + FAT_DIR_ENTRY_SIZE);
    return ior_OK;
  }
  tReadDirState Next = *pReadDirState;
  Next.SectorPosition = static_cast<uint16_t>(Next.SectorPosition + FAT_DIR_ENTRY_SIZE);
  uint8_t DiskNo = static_cast<uint8_t>(pReadDirState->DiskNo);
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  if (!pDisk->IsValid) return ior_ERR_IO;
  // The next sector of the directory, counted from the cluster the cursor was set up on.
  uint32_t UnitSectors = SectorsInUnit(pDisk, &Next);
  uint32_t SectorIndex = Next.Walk.ClusterIndex * UnitSectors + Next.CurrentSectorNo + 1;
  uint32_t LBA, Count;
  tIORes Res = MapDirSectors(pFATFS, DiskNo, Next.FirstClusterNo, &Next.Walk, SectorIndex, 1, &LBA, &Count);
  if (Res != ior_OK) return Res;
  if (Count == 0) {
    pReadDirState->IsEndReached = 1;
    return ior_OK;
  }
  Next.CurrentClusterNo = Next.Walk.ClusterNo;
  Next.CurrentSectorNo = SectorIndex - Next.Walk.ClusterIndex * UnitSectors;
  Next.SectorPosition = 0;
  *pReadDirState = Next;
  return ior_OK;
}

// Whether pNear, a cursor of the same directory on the same volume, stands on the cluster
// before the one Prev's walk is on, and that cluster's FAT entry links to it: its walk is then
// the walk one cluster back. Only a cluster linked since pNear was set would make it another
// chain's (a FAT changed since then fails the link test unless it links to this very cluster).
static int16_t IsNearOnClusterBefore(tFATFS* pFATFS, uint8_t DiskNo, const tReadDirState* pNear,
                                     const tReadDirState* pPrev) {
  if (pNear == nullptr || pNear->DiskNo != pPrev->DiskNo || pNear->VolumeSerialNumber != pPrev->VolumeSerialNumber ||
      pNear->FirstClusterNo != pPrev->FirstClusterNo || pNear->Walk.ClusterNo != pNear->CurrentClusterNo ||
      pNear->Walk.ClusterIndex + 1 != pPrev->Walk.ClusterIndex)
    return 0;
  uint32_t Value;
  return ReadChainLink(pFATFS, DiskNo, &pNear->Walk, &Value) == ior_OK && Value == pPrev->Walk.ClusterNo;
}

static tIORes StepBack(tFATFS* pFATFS, tReadDirState* pReadDirState, const tReadDirState* pNear) {
  if (pReadDirState->IsEndReached) {
    pReadDirState->IsEndReached = 0;
    return ior_OK;
  }
  if (pReadDirState->SectorPosition != 0) {
    pReadDirState->SectorPosition = static_cast<uint16_t>(pReadDirState->SectorPosition - FAT_DIR_ENTRY_SIZE);
    return ior_OK;
  }
  tReadDirState Prev = *pReadDirState;
  Prev.SectorPosition = static_cast<uint16_t>(uint16_t{FAT_SECTOR_SIZE} - uint16_t{FAT_DIR_ENTRY_SIZE});
  if (Prev.CurrentSectorNo != 0) {
    Prev.CurrentSectorNo--;
    *pReadDirState = Prev;
    return ior_OK;
  }
  uint8_t DiskNo = static_cast<uint8_t>(pReadDirState->DiskNo);
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  if (IsAtFirstDirSlot(pFATFS, pReadDirState)) return ior_INVALID_ARGUMENT;
  if (!pDisk->IsValid) return ior_ERR_IO;
  if (IsNearOnClusterBefore(pFATFS, DiskNo, pNear, &Prev)) {
    Prev.Walk = pNear->Walk;
  } else {
    tIORes Res = StepChainWalkBack(pFATFS, DiskNo, Prev.FirstClusterNo, &Prev.Walk);
    if (Res != ior_OK) return Res;
  }
  Prev.CurrentClusterNo = Prev.Walk.ClusterNo;
  Prev.CurrentSectorNo = static_cast<uint32_t>(pDisk->SectorsPerCluster - 1);
  *pReadDirState = Prev;
  return ior_OK;
}

tIORes AdvanceDirPosition(tFATFS* pFATFS, tReadDirState* pReadDirState, int16_t AdvanceAmount) {
  KV_ASSERT(pReadDirState->Walk.ClusterNo == pReadDirState->CurrentClusterNo);
  if (AdvanceAmount > 0) return StepForward(pFATFS, pReadDirState);
  if (AdvanceAmount < 0) return StepBack(pFATFS, pReadDirState, nullptr);
  return ior_OK;
}

tIORes StepDirPositionBackNear(tFATFS* pFATFS, tReadDirState* pReadDirState, const tReadDirState* pNear) {
  KV_ASSERT(pReadDirState->Walk.ClusterNo == pReadDirState->CurrentClusterNo);
  return StepBack(pFATFS, pReadDirState, pNear);
}

tIORes ReadDirFindCacheEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, tCacheEntry** ppCacheEntry) {
  if (pReadDirState->IsPermanentError) return pReadDirState->ErrorCode;
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, static_cast<uint8_t>(pReadDirState->DiskNo));
  if (pReadDirState->VolumeSerialNumber != pDisk->VolumeSerialNumber) {
    pReadDirState->ErrorCode = ior_ERR_MEDIA_CHANGED;
    pReadDirState->IsPermanentError = 1;
    return ior_ERR_MEDIA_CHANGED;
  }
  tDirImageReuseInfo Key;
  Key.DiskNo = pReadDirState->DiskNo;
  Key.CurrentClusterNo = pReadDirState->CurrentClusterNo;
  Key.CurrentSectorNo = pReadDirState->CurrentSectorNo;
  tIORes Res = FetchDirImage(pFATFS, &Key, ppCacheEntry);
  if (Res != ior_OK) return Res;
  pReadDirState->VolumeSerialNumber = pDisk->VolumeSerialNumber;
  return ior_OK;
}

// Fetches the cursor's sector and records the outcome in the cursor.
static tIORes FetchSector(tFATFS* pFATFS, tReadDirState* pReadDirState, tCacheEntry** ppCacheEntry) {
  tIORes Res = ReadDirFindCacheEntry(pFATFS, pReadDirState, ppCacheEntry);
  pReadDirState->ErrorCode = Res;
  pReadDirState->IsPermanentError = IsPermanentError(Res);
  return Res;
}

tIORes ReadDirEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, tFATDirectoryEntry* pDirEntry,
                    int16_t AdvanceAmount) {
  if (pReadDirState->IsEndReached) return ior_INVALID_ARGUMENT;
  tCacheEntry* pSlot = nullptr;
  tIORes Res = FetchSector(pFATFS, pReadDirState, &pSlot);
  if (Res != ior_OK) return Res;
  const tDirImage* pImage = static_cast<const tDirImage*>(pSlot->pAttachedData);
  *pDirEntry = *reinterpret_cast<const tFATDirectoryEntry*>(&pImage->aSector[pReadDirState->SectorPosition]);
  return AdvanceDirPosition(pFATFS, pReadDirState, AdvanceAmount);
}

// Overwrites the entry under the cursor in its cached sector; *ppSlot is that sector's slot. A
// change that may name clusters allocated in the cached FAT (IsRemoval 0) makes the sector wait
// for the FAT; a removal leaves it as it was.
static tIORes StoreDirEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry,
                            int16_t IsRemoval, tCacheEntry** ppSlot) {
  if (pReadDirState->IsEndReached) return ior_INVALID_ARGUMENT;
  // A change to a FAT32 directory could never reach the disk; refusing it here keeps the cached
  // sector true to the disk and makes every changing operation fail at once.
  if (IsReadOnlyDisk(pFATFS, static_cast<uint8_t>(pReadDirState->DiskNo))) return ior_ERR_IO;
  tIORes Res = FetchSector(pFATFS, pReadDirState, ppSlot);
  if (Res != ior_OK) return Res;
  tDirImage* pImage = static_cast<tDirImage*>((*ppSlot)->pAttachedData);
  *reinterpret_cast<tFATDirectoryEntry*>(&pImage->aSector[pReadDirState->SectorPosition]) = *pDirEntry;
  if (!IsRemoval) pImage->IsWaitingForFAT = 1;
  Cache_SetIsDirty(*ppSlot);
  NoteDirEntryStored(pFATFS, pReadDirState, pDirEntry);
  return ior_OK;
}

tIORes WriteDirEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry,
                     int16_t AdvanceAmount) {
  tCacheEntry* pSlot = nullptr;
  tIORes Res = StoreDirEntry(pFATFS, pReadDirState, pDirEntry, 0, &pSlot);
  if (Res != ior_OK) return Res;
  return AdvanceDirPosition(pFATFS, pReadDirState, AdvanceAmount);
}

tIORes WriteDirRemoval(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry) {
  tCacheEntry* pSlot = nullptr;
  return StoreDirEntry(pFATFS, pReadDirState, pDirEntry, 1, &pSlot);
}

// Stores the entry and writes its sector back at once; DirImageFlush writes the FAT first when
// the sector waits for it.
static tIORes StoreAndWriteBack(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry,
                                int16_t IsRemoval) {
  tCacheEntry* pSlot = nullptr;
  tIORes Res = StoreDirEntry(pFATFS, pReadDirState, pDirEntry, IsRemoval, &pSlot);
  if (Res != ior_OK) return Res;
  if (DirImageFlush(pSlot)) return ior_OK;
  return static_cast<tIORes>(Cache_GetErrorCode(pSlot));
}

// A sector whose one change is a removal is written without the FAT, so removing many files
// costs one sector write each, not three.
tIORes WriteDirEntryThrough(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry) {
  return StoreAndWriteBack(pFATFS, pReadDirState, pDirEntry, 1);
}

tIORes CommitDirEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry) {
  return StoreAndWriteBack(pFATFS, pReadDirState, pDirEntry, 0);
}

}  // namespace korvane
