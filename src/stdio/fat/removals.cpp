// Removals that wait for their directory sector (FAT_unlinkLater): each marks its entry deleted
// in the cached directory sector and keeps its chain here; the sector is written once for all the
// removals it holds (FAT_SettleRemovals, asked by the caller before a removal in another sector,
// and at every flush and before an entry is made), and only then are their chains freed, each
// once its entry is seen deleted in the sector as the disk now holds it. A sector refused, or
// given up for a changed medium, keeps its entries on the disk and so keeps their chains.
#include "stdio/fat/fatint.h"

namespace korvane {

namespace {

bool IsSameSector(const tReadDirState* pA, const tReadDirState* pB) {
  return pA->DiskNo == pB->DiskNo && pA->VolumeSerialNumber == pB->VolumeSerialNumber &&
         pA->CurrentClusterNo == pB->CurrentClusterNo && pA->CurrentSectorNo == pB->CurrentSectorNo;
}

// The sector's image once it is on the disk: written back when it holds changes, read again
// when a refused write or a changed medium gave it up.
tIORes FetchWrittenSector(tFATFS* pFATFS, const tReadDirState* pAt, tCacheEntry** ppSlot) {
  if (pAt->DiskNo < 0 || pAt->DiskNo >= FAT_LOGIC_DISKS_COUNT) return ior_ERR_IO;
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[pAt->DiskNo];
  if (!pDisk->IsValid || pDisk->VolumeSerialNumber != pAt->VolumeSerialNumber) return ior_ERR_MEDIA_CHANGED;
  tDirImageReuseInfo Key;
  Key.DiskNo = pAt->DiskNo;
  Key.CurrentClusterNo = pAt->CurrentClusterNo;
  Key.CurrentSectorNo = pAt->CurrentSectorNo;
  tIORes Res = FetchDirImage(pFATFS, &Key, ppSlot);
  if (Res != ior_OK || !Cache_GetIsDirty(*ppSlot)) return Res;
  if (!DirImageFlush(*ppSlot)) return static_cast<tIORes>(Cache_GetErrorCode(*ppSlot));
  return ior_OK;
}

}  // namespace

uint16_t FAT_SettleRemovals(tFATFS* pFATFS, uint16_t* pCount) {
  tPendingRemovals* pPending = &pFATFS->PendingRemovals;
  const uint16_t Count = pPending->Count;
  *pCount = Count;
  if (Count == 0) return 0;
  pPending->Count = 0;
  tCacheEntry* pSlot = nullptr;
  if (FetchWrittenSector(pFATFS, &pPending->SectorCursor, &pSlot) != ior_OK) return 0;
  const tDirImage* pImage = static_cast<const tDirImage*>(pSlot->pAttachedData);
  const uint8_t DiskNo = static_cast<uint8_t>(pPending->SectorCursor.DiskNo);
  uint16_t Done = 0;
  for (uint16_t i = 0; i < Count; i++) {
    // Only the volumes that can be written get here, and FAT12 and FAT16 entries name their
    // first cluster in the low word alone.
    const tFATDirectoryEntry* pEntry =
        reinterpret_cast<const tFATDirectoryEntry*>(&pImage->aSector[pPending->aPositions[i]]);
    const uint32_t FirstClusterNo = pPending->aFirstClusterNos[i];
    if (pEntry->Name[0] != FAT_ENTRY_DELETED || pEntry->FirstClusterLoWord != FirstClusterNo) continue;
    Done = static_cast<uint16_t>(Done | (1u << i));
    if (FirstClusterNo == 0) continue;
    // A chain that no longer reaches its end shared clusters with one freed just before (files
    // cross-linked on a damaged disk): what is its own alone is left allocated, lost, rather than
    // freeing clusters twice.
    tChainWalk Walk;
    StartChainWalk(&Walk, FirstClusterNo);
    if (WalkChainToEnd(pFATFS, DiskNo, &Walk) == ior_OK) FreeChainOfGoneEntry(pFATFS, DiskNo, FirstClusterNo);
  }
  return Done;
}

void SettleRemovals(tFATFS* pFATFS) {
  uint16_t Count;
  FAT_SettleRemovals(pFATFS, &Count);
  // A flush ends the command, and a new entry may link a cluster to the directory: the sector's
  // cursor is no guide to what comes later.
  pFATFS->PendingRemovals.SectorCursor.DiskNo = -1;
}

const tReadDirState* LastRemovalsSector(tFATFS* pFATFS) {
  const tReadDirState* pAt = &pFATFS->PendingRemovals.SectorCursor;
  return pAt->DiskNo >= 0 ? pAt : nullptr;
}

int16_t CanAddPendingRemoval(tFATFS* pFATFS, const tReadDirState* pAt) {
  const tPendingRemovals* pPending = &pFATFS->PendingRemovals;
  return pPending->Count == 0 ||
         (pPending->Count < FAT_PENDING_REMOVALS_COUNT && IsSameSector(pAt, &pPending->SectorCursor));
}

void AddPendingRemoval(tFATFS* pFATFS, const tReadDirState* pAt, uint32_t FirstClusterNo) {
  tPendingRemovals* pPending = &pFATFS->PendingRemovals;
  if (pPending->Count == 0) pPending->SectorCursor = *pAt;
  pPending->aPositions[pPending->Count] = pAt->SectorPosition;
  pPending->aFirstClusterNos[pPending->Count] = FirstClusterNo;
  pPending->Count++;
}

}  // namespace korvane
