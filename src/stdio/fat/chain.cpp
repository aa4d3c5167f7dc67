// Cluster chains over the FAT entries: a free cluster from the disk's hint onwards, growing a
// chain (all or nothing) and cutting it down. The walks along a chain are those of walk.cpp,
// with its damage policy (ior_ERR_CORRUPT) and its bound.
#include "stdio/fat/fatint.h"

namespace korvane {

static const tLogicDisk* Disk(tFATFS* pFATFS, uint8_t DiskNo) { return &pFATFS->aLogicDisks[DiskNo]; }

tIORes CountFreeClusters(tFATFS* pFATFS, uint8_t DiskNo, uint32_t Wanted, uint32_t* pFound, uint32_t* pLastNo) {
  *pFound = 0;
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  uint32_t End = pDisk->ClustersCount + 2;
  if (pDisk->FirstClusterToCheckIfFree < 2 || pDisk->FirstClusterToCheckIfFree >= End)
    pDisk->FirstClusterToCheckIfFree = 2;
  uint32_t E = pDisk->FirstClusterToCheckIfFree;
  // A window's worth of entries at a time, each cluster looked at once at most: every step
  // examines at least one entry, and none beyond the last cluster before it wraps round.
  for (uint32_t Checked = 0; Checked < End - 2 && *pFound < Wanted;) {
    uint32_t MaxCount = End - E < End - 2 - Checked ? End - E : End - 2 - Checked;
    uint32_t Count;
    int16_t IsFree;
    Res = FindFreeFATEntryInWindow(pFATFS, DiskNo, E, MaxCount, &Count, &IsFree);
    if (Res != ior_OK) return Res;
    Checked += Count;
    E += Count;
    if (IsFree) {
      ++*pFound;
      *pLastNo = E - 1;
    }
    if (E >= End) E = 2;
  }
  return ior_OK;
}

tIORes FindNextFreeFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t* pEntryValue) {
  uint32_t Found;
  tIORes Res = CountFreeClusters(pFATFS, DiskNo, 1, &Found, pEntryValue);
  if (Res != ior_OK) return Res;
  if (Found == 0) return ior_NO_SPACE;
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  pDisk->FirstClusterToCheckIfFree = *pEntryValue + 1 < pDisk->ClustersCount + 2 ? *pEntryValue + 1 : 2;
  return ior_OK;
}

// Frees at most Count clusters of the new part from First, stopping at its end or at an error.
static void FreeNewClusters(tFATFS* pFATFS, uint8_t DiskNo, uint32_t First, uint32_t Count) {
  tChainWalk Walk;
  StartChainWalk(&Walk, First);
  for (uint32_t i = 0; i < Count; i++) {
    uint32_t Value;
    if (ReadChainLink(pFATFS, DiskNo, &Walk, &Value) != ior_OK) return;
    if (SetFATEntry(pFATFS, DiskNo, Walk.ClusterNo, 0) != ior_OK) return;
    int16_t IsEnd;
    if (FollowChainLink(Disk(pFATFS, DiskNo), &Walk, Value, &IsEnd) != ior_OK || IsEnd) return;
  }
}

// Links GrowthAmount free clusters among themselves and then after LastClusterNo (0: they
// start a chain of their own); all or nothing. The first and the last of them go to
// *pFirstNewNo and *pNewLastNo.
static tIORes LinkNewClusters(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LastClusterNo, uint32_t GrowthAmount,
                              uint32_t* pFirstNewNo, uint32_t* pNewLastNo) {
  uint32_t Mark = GetLastClusterMarkValue(Disk(pFATFS, DiskNo)->FATType);
  uint32_t Cur = LastClusterNo, FirstNew = 0, Count = 0;
  tIORes Res = ior_OK;
  // The new clusters are linked among themselves first and joined to the old chain last, so a
  // failure never leaves the old chain pointing into clusters freed again.
  for (uint32_t i = 0; i < GrowthAmount && Res == ior_OK; i++) {
    uint32_t New;
    Res = FindNextFreeFATEntry(pFATFS, DiskNo, &New);
    if (Res != ior_OK) break;
    if (Count == 0) FirstNew = New;
    Res = SetFATEntry(pFATFS, DiskNo, New, Mark);
    if (Res != ior_OK) break;
    Count++;
    if (New != FirstNew) Res = SetFATEntry(pFATFS, DiskNo, Cur, New);
    Cur = New;
  }
  if (Res == ior_OK && LastClusterNo != 0) Res = SetFATEntry(pFATFS, DiskNo, LastClusterNo, FirstNew);
  if (Res == ior_OK) {
    *pFirstNewNo = FirstNew;
    *pNewLastNo = Cur;
    return ior_OK;
  }
  FreeNewClusters(pFATFS, DiskNo, FirstNew, Count);
  return Res;
}

tIORes GrowClusterChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t* pFirstClusterNo, uint32_t GrowthAmount,
                        uint32_t* pLastClusterNo) {
  if (GrowthAmount == 0) return ior_OK;
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  uint32_t InitialLast = 0;
  if (*pFirstClusterNo != 0) {
    tChainWalk Walk;
    StartChainWalk(&Walk, *pFirstClusterNo);
    Res = WalkChainToEnd(pFATFS, DiskNo, &Walk);
    if (Res != ior_OK) return Res;
    InitialLast = Walk.ClusterNo;
  }
  uint32_t FirstNew, NewLast;
  Res = LinkNewClusters(pFATFS, DiskNo, InitialLast, GrowthAmount, &FirstNew, &NewLast);
  if (Res != ior_OK) return Res;
  if (InitialLast == 0) *pFirstClusterNo = FirstNew;
  if (pLastClusterNo != nullptr) *pLastClusterNo = NewLast;
  return ior_OK;
}

tIORes AppendClusters(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LastClusterNo, uint32_t GrowthAmount,
                      uint32_t* pFirstNewNo, uint32_t* pNewLastNo) {
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  if (GrowthAmount == 0 || !IsDataClusterNo(Disk(pFATFS, DiskNo), LastClusterNo)) return ior_ERR_CORRUPT;
  return LinkNewClusters(pFATFS, DiskNo, LastClusterNo, GrowthAmount, pFirstNewNo, pNewLastNo);
}

// Frees the chain from the walk's cluster to its end. Every entry passed is freed before its link
// is followed, so even a loop ends here, on an entry already freed (or at the walk's bound).
static tIORes FreeChain(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk) {
  int16_t IsEnd = 0;
  while (!IsEnd) {
    // The link is read as the entry is freed, in one lookup of its window.
    if (!IsDataClusterNo(Disk(pFATFS, DiskNo), pWalk->ClusterNo)) return ior_ERR_CORRUPT;
    uint32_t Value;
    tIORes Res = ExchangeFATEntry(pFATFS, DiskNo, pWalk->ClusterNo, 0, &Value);
    if (Res == ior_OK) Res = FollowChainLink(Disk(pFATFS, DiskNo), pWalk, Value, &IsEnd);
    if (Res != ior_OK) return Res;
  }
  return ior_OK;
}

tIORes TruncateClusterChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, uint32_t AmountToKeep) {
  if (FirstClusterNo == 0) return ior_OK;
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  if (!IsDataClusterNo(Disk(pFATFS, DiskNo), FirstClusterNo)) return ior_ERR_CORRUPT;
  tChainWalk Walk;
  StartChainWalk(&Walk, FirstClusterNo);
  uint32_t LastKeptNo = 0;
  for (uint32_t i = 0; i < AmountToKeep; i++) {
    LastKeptNo = Walk.ClusterNo;
    int16_t IsEnd;
    Res = StepChainWalk(pFATFS, DiskNo, &Walk, &IsEnd);
    if (Res != ior_OK) return Res;
    if (IsEnd) return ior_OK;  // no longer than AmountToKeep
  }
  if (LastKeptNo != 0) {
    // The chain is cut before anything is freed.
    Res = SetFATEntry(pFATFS, DiskNo, LastKeptNo, GetLastClusterMarkValue(Disk(pFATFS, DiskNo)->FATType));
    if (Res != ior_OK) return Res;
  }
  StartChainWalk(&Walk, Walk.ClusterNo);
  return FreeChain(pFATFS, DiskNo, &Walk);
}

void FreeChainOfGoneEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo) {
  if (TruncateClusterChain(pFATFS, DiskNo, FirstClusterNo, 0) != ior_OK) NoteChangeNotWritten(pFATFS);
}

}  // namespace korvane
