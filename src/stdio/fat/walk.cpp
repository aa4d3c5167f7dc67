// Walking cluster chains. Every walk of the engine along a chain is a tChainWalk moved one link
// at a time, and the meaning of the FAT entry under it is decided in one place, FollowChainLink:
// a link to a data cluster goes on, the end mark ends the chain, anything else is damage. A
// walk never outlives the volume: it passes at most as many clusters as the volume has, and a
// loop is found soon after it closes.
#include "stdio/fat/fatint.h"

namespace korvane {

// Loop test (Brent's): ClusterNo has just been reached, StepNo links from the walk's start. The
// cluster reached at every power-of-two step is remembered in *pSavedClusterNo (0: none yet);
// meeting it again means the chain loops. A loop is so found within about twice the links it
// takes to close it, where the bound by the cluster count alone would walk it round until the
// volume's whole cluster count is used up.
static int16_t IsChainLoopClosed(uint32_t* pSavedClusterNo, uint32_t StepNo, uint32_t ClusterNo) {
  if (ClusterNo == *pSavedClusterNo) return 1;
  if ((StepNo & (StepNo - 1)) == 0) *pSavedClusterNo = ClusterNo;
  return 0;
}

void StartChainWalk(tChainWalk* pWalk, uint32_t FirstClusterNo) {
  pWalk->ClusterNo = FirstClusterNo;
  pWalk->ClusterIndex = 0;
  pWalk->LoopCheckClusterNo = 0;
}

tIORes ReadChainLink(tFATFS* pFATFS, uint8_t DiskNo, const tChainWalk* pWalk, uint32_t* pValue) {
  if (!IsDataClusterNo(&pFATFS->aLogicDisks[DiskNo], pWalk->ClusterNo)) return ior_ERR_CORRUPT;
  return GetFATEntry(pFATFS, DiskNo, pWalk->ClusterNo, pValue);
}

tIORes FollowChainLink(const tLogicDisk* pLogicDisk, tChainWalk* pWalk, uint32_t Value, int16_t* pIsEnd) {
  *pIsEnd = 0;
  switch (GetFATEntryType(pLogicDisk->FATType, Value)) {
    case fet_LAST_CLUSTER: *pIsEnd = 1; return ior_OK;
    case fet_CLUSTER: break;
    default: return ior_ERR_CORRUPT;
  }
  // No chain holds more clusters than the volume has: a longer one loops.
  uint32_t ClusterIndex = pWalk->ClusterIndex + 1;
  uint32_t LoopCheckClusterNo = pWalk->LoopCheckClusterNo;
  if (!IsDataClusterNo(pLogicDisk, Value) || ClusterIndex >= pLogicDisk->ClustersCount ||
      IsChainLoopClosed(&LoopCheckClusterNo, ClusterIndex, Value))
    return ior_ERR_CORRUPT;
  pWalk->ClusterNo = Value;
  pWalk->ClusterIndex = ClusterIndex;
  pWalk->LoopCheckClusterNo = LoopCheckClusterNo;
  return ior_OK;
}

tIORes StepChainWalk(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk, int16_t* pIsEnd) {
  *pIsEnd = 0;
  uint32_t Value;
  tIORes Res = ReadChainLink(pFATFS, DiskNo, pWalk, &Value);
  if (Res != ior_OK) return Res;
  return FollowChainLink(&pFATFS->aLogicDisks[DiskNo], pWalk, Value, pIsEnd);
}

tIORes WalkChainToEnd(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk) {
  int16_t IsEnd = 0;
  while (!IsEnd) {
    tIORes Res = StepChainWalk(pFATFS, DiskNo, pWalk, &IsEnd);
    if (Res != ior_OK) return Res;
  }
  return ior_OK;
}

tIORes WalkChainTo(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk, uint32_t ClusterIndex) {
  int16_t IsEnd = 0;
  while (pWalk->ClusterIndex < ClusterIndex && !IsEnd) {
    tIORes Res = StepChainWalk(pFATFS, DiskNo, pWalk, &IsEnd);
    if (Res != ior_OK) return Res;
  }
  return ior_OK;
}

tIORes StepChainWalkBack(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk) {
  if (pWalk->ClusterIndex == 0) return ior_ERR_CORRUPT;
  // A link leads only forward: the cluster before is found again from the chain's start, which
  // costs the links up to it rather than a scan of the FAT.
  tChainWalk Back;
  StartChainWalk(&Back, FirstClusterNo);
  tIORes Res = WalkChainTo(pFATFS, DiskNo, &Back, pWalk->ClusterIndex - 1);
  if (Res != ior_OK) return Res;
  // A chain that ends before the walk's place leaves Back on its last cluster, whose end mark
  // links to no cluster: that is damage below as well.
  uint32_t Value;
  Res = ReadChainLink(pFATFS, DiskNo, &Back, &Value);
  if (Res != ior_OK) return Res;
  if (Value != pWalk->ClusterNo) return ior_ERR_CORRUPT;
  *pWalk = Back;
  return ior_OK;
}

}  // namespace korvane
