// Making room for a new directory entry: the first never-used or deleted slot of the directory,
// or, when a chained directory is full, the first slot of one more cluster, zeroed on the disk
// before the FAT that links it.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

tIORes WriteDirCluster(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo, uint8_t* pFirstSector) {
  const tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint8_t aZero[FAT_SECTOR_SIZE];
  memset(aZero, 0, sizeof(aZero));
  for (uint32_t i = 0; i < pDisk->SectorsPerCluster; i++) {
    uint32_t LBA;
    tIORes Res = GetClusterSectorLBA(pDisk, ClusterNo, i, &LBA);
    if (Res == ior_OK) Res = DiskWriteSectorLBA(pFATFS, DiskNo, LBA, 1, i == 0 && pFirstSector ? pFirstSector : aZero);
    if (Res != ior_OK) return Res;
  }
  return ior_OK;
}

// Puts the cursor, which stands at the end of a full chained directory, on the first entry of a
// cluster appended to that directory. The new cluster is zeroed on the disk while the link to it
// is still only in the cached FAT, so that the directory on the disk never reaches a cluster
// holding what an earlier owner left; when the zeros cannot be written the cluster is given back.
static tIORes AppendDirCluster(tFATFS* pFATFS, uint8_t DiskNo, tReadDirState* pReadDirState) {
  // Growing from the last cluster appends to the same chain without walking it again.
  const uint32_t LastClusterNo = pReadDirState->CurrentClusterNo;
  uint32_t ChainClusterNo = LastClusterNo;
  tIORes Res = GrowClusterChain(pFATFS, DiskNo, &ChainClusterNo, 1);
  if (Res != ior_OK) return Res;
  uint32_t NewClusterNo;
  Res = GetFATEntry(pFATFS, DiskNo, LastClusterNo, &NewClusterNo);
  if (Res != ior_OK) return Res;
  Res = WriteDirCluster(pFATFS, DiskNo, NewClusterNo, nullptr);
  if (Res != ior_OK) {
    // A refused write leaves the cached FAT as it was; a changed medium leaves another one.
    if (Res != ior_ERR_MEDIA_CHANGED &&
        SetFATEntry(pFATFS, DiskNo, LastClusterNo, GetLastClusterMarkValue(GetLogicDisk(pFATFS, DiskNo)->FATType)) ==
            ior_OK)
      SetFATEntry(pFATFS, DiskNo, NewClusterNo, 0);
    return Res;
  }
  // The cursor stands on the last entry of the old end: one step forward follows the new link.
  tReadDirState Cursor = *pReadDirState;
  Cursor.IsEndReached = 0;
  Res = AdvanceDirPosition(pFATFS, &Cursor, 1);
  if (Res != ior_OK) return Res;
  if (Cursor.IsEndReached) return ior_ERR_CORRUPT;
  *pReadDirState = Cursor;
  return ior_OK;
}

tIORes CreateNewDirEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, const tFATDirectoryEntry* pDirEntry,
                         tReadDirState* pReadDirState) {
  // A slot a pending removal freed is taken only once that removal is on the disk.
  SettleRemovals(pFATFS);
  // No slot before the one the last creation here took has come free since, unless the hint was
  // told so: the search goes on from there.
  tReadDirState From;
  tDirWalk Walk;
  if (StartAtFreeSlotHint(pFATFS, DiskNo, DirClusterNo, &From))
    StartDirWalkAt(&Walk, &From);
  else
    StartDirWalk(pFATFS, &Walk, DiskNo, DirClusterNo);
  int16_t IsSlotFound;
  tIORes Res = FindFreeDirSlot(pFATFS, &Walk, &IsSlotFound);
  if (Res != ior_OK) return Res;
  *pReadDirState = Walk.At;
  if (!IsSlotFound) {
    if (pReadDirState->CurrentClusterNo == 0) return ior_NO_SPACE;
    Res = AppendDirCluster(pFATFS, DiskNo, pReadDirState);
    if (Res != ior_OK) return Res;
  }
  RememberFreeSlot(pFATFS, pReadDirState);
  return WriteDirEntry(pFATFS, pReadDirState, pDirEntry, 0);
}

}  // namespace korvane
