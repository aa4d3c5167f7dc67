// The sector map: where the sectors of a file or a directory lie on the volume. Both are read
// through it alike, a position counted in sectors from the start of the chain; the fixed root
// directory of a FAT12/FAT16 volume, a run of sectors outside the data area, is its one special
// case. Its answer is a run of sectors that follow each other on the disk, so that whole sectors
// can move in one transfer; every cluster number is checked before it becomes a sector number.
#include "stdio/fat/fatint.h"

namespace korvane {

tIORes GetClusterSectorLBA(const tLogicDisk* pLogicDisk, uint32_t ClusterNo, uint32_t SectorNo, uint32_t* pLBA) {
  if (!IsDataClusterNo(pLogicDisk, ClusterNo) || SectorNo >= pLogicDisk->SectorsPerCluster) return ior_ERR_CORRUPT;
  *pLBA = pLogicDisk->DataAreaLBA + (ClusterNo - 2) * pLogicDisk->SectorsPerCluster + SectorNo;
  return ior_OK;
}

tIORes GetDirSectorLBA(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo, uint32_t SectorNo, uint32_t* pLBA) {
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  if (!pDisk->IsValid) return ior_ERR_IO;
  if (ClusterNo != 0) return GetClusterSectorLBA(pDisk, ClusterNo, SectorNo, pLBA);
  if (pDisk->IsRootDirChained || SectorNo >= pDisk->RootDirSectorsCount) return ior_ERR_CORRUPT;
  *pLBA = pDisk->RootDirectoryLBA + SectorNo;
  return ior_OK;
}

// How many sectors of the chain, up to MaxCount, follow on the disk from sector SectorNo of the
// walk's cluster. The walk goes on to the cluster that holds the last of them, so that the next
// run starts there and no link of this one is followed twice. A link that leaves the run is only
// looked at: damage there ends the run, and is met when the walk itself gets there.
static uint32_t ContiguousSectors(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk, uint32_t SectorNo,
                                  uint32_t MaxCount) {
  uint32_t SectorsPerCluster = pFATFS->aLogicDisks[DiskNo].SectorsPerCluster;
  uint32_t Count = SectorsPerCluster - SectorNo;
  while (Count < MaxCount) {
    tChainWalk Ahead = *pWalk;
    int16_t IsEnd;
    if (StepChainWalk(pFATFS, DiskNo, &Ahead, &IsEnd) != ior_OK || IsEnd || Ahead.ClusterNo != pWalk->ClusterNo + 1)
      break;
    *pWalk = Ahead;
    Count += SectorsPerCluster;
  }
  return Count < MaxCount ? Count : MaxCount;
}

tIORes MapChainSectors(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk, uint32_t SectorIndex,
                       uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount) {
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  if (!pDisk->IsValid) return ior_ERR_IO;
  uint32_t SectorsPerCluster = pDisk->SectorsPerCluster;
  uint32_t ClusterIndex = SectorIndex / SectorsPerCluster;
  uint32_t SectorNo = SectorIndex % SectorsPerCluster;
  // Links lead only forward: a position before the walk's cluster is found from the start.
  if (pWalk->ClusterNo == 0 || ClusterIndex < pWalk->ClusterIndex) StartChainWalk(pWalk, FirstClusterNo);
  tIORes Res = WalkChainTo(pFATFS, DiskNo, pWalk, ClusterIndex);
  if (Res != ior_OK) return Res;
  if (pWalk->ClusterIndex != ClusterIndex) {  // the chain ends before the position
    // no sector: a caller must look at the count
    *pLBA = 0;
    *pCount = 0;
    return ior_OK;
  }
  Res = GetClusterSectorLBA(pDisk, pWalk->ClusterNo, SectorNo, pLBA);
  if (Res != ior_OK) return Res;
  *pCount = ContiguousSectors(pFATFS, DiskNo, pWalk, SectorNo, MaxCount);
  return ior_OK;
}

tIORes MapDirSectors(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk, uint32_t SectorIndex,
                     uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount) {
  if (pWalk->ClusterNo != 0)
    return MapChainSectors(pFATFS, DiskNo, FirstClusterNo, pWalk, SectorIndex, MaxCount, pLBA, pCount);
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  uint32_t RootSectors = pDisk->RootDirSectorsCount;
  if (SectorIndex >= RootSectors) {
    *pLBA = 0;
    *pCount = 0;
    return ior_OK;
  }
  *pLBA = pDisk->RootDirectoryLBA + SectorIndex;
  *pCount = RootSectors - SectorIndex < MaxCount ? RootSectors - SectorIndex : MaxCount;
  return ior_OK;
}

}  // namespace korvane
