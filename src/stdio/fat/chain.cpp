// Cluster chains over the FAT entries: the predecessor of a cluster, a free cluster from the
// disk's hint onwards, growing a chain (all or nothing) and cutting it down. A chain is damaged
// (ior_ERR_IO) when it runs into a free or bad entry, links to a number outside the data
// clusters, or loops (found soon after the loop closes, and in any case once it is longer than
// the volume has clusters); no walk outlives that bound.
#include "stdio/fat/fatint.h"

namespace korvane {

static const tLogicDisk* Disk(tFATFS* pFATFS, uint8_t DiskNo) { return &pFATFS->aLogicDisks[DiskNo]; }

// The next cluster after Cur: ior_OK and *pNext for a link to a data cluster, *pIsLast for the
// end of the chain; ior_ERR_IO for a free or bad entry or a link out of range.
static tIORes NextInChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t Cur, uint32_t* pNext, int16_t* pIsLast) {
  uint32_t Value;
  tIORes Res = GetFATEntry(pFATFS, DiskNo, Cur, &Value);
  if (Res != ior_OK) return Res;
  *pIsLast = 0;
  switch (GetFATEntryType(Disk(pFATFS, DiskNo)->FATType, Value)) {
    case fet_LAST_CLUSTER:
      *pIsLast = 1;
      return ior_OK;
    case fet_CLUSTER:
      if (!IsDataClusterNo(Disk(pFATFS, DiskNo), Value)) return ior_ERR_IO;
      *pNext = Value;
      return ior_OK;
    default:
      return ior_ERR_IO;
  }
}

tIORes FindPrevFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t StartFromEntryNo, uint32_t EntryNo,
                        uint32_t* pEntryValue) {
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  uint32_t End = Disk(pFATFS, DiskNo)->ClustersCount + 2;
  if (StartFromEntryNo < 2 || StartFromEntryNo >= End) StartFromEntryNo = 2;
  // From the start up to the last cluster, then from cluster 2 up to the start.
  uint32_t E = StartFromEntryNo;
  for (uint32_t Checked = 0; Checked < End - 2; Checked++) {
    uint32_t Value;
    Res = GetFATEntry(pFATFS, DiskNo, E, &Value);
    if (Res != ior_OK) return Res;
    if (Value == EntryNo) {
      *pEntryValue = E;
      return ior_OK;
    }
    E = (E + 1 < End) ? E + 1 : 2;
  }
  *pEntryValue = 0;
  return ior_OK;
}

tIORes FindNextFreeFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t* pEntryValue) {
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  uint32_t End = pDisk->ClustersCount + 2;
  if (pDisk->FirstClusterToCheckIfFree < 2 || pDisk->FirstClusterToCheckIfFree >= End)
    pDisk->FirstClusterToCheckIfFree = 2;
  uint32_t E = pDisk->FirstClusterToCheckIfFree;
  for (uint32_t Checked = 0; Checked < End - 2; Checked++) {
    uint32_t Value;
    Res = GetFATEntry(pFATFS, DiskNo, E, &Value);
    if (Res != ior_OK) return Res;
    if (GetFATEntryType(pDisk->FATType, Value) == fet_FREE_CLUSTER) {
      pDisk->FirstClusterToCheckIfFree = (E + 1 < End) ? E + 1 : 2;
      *pEntryValue = E;
      return ior_OK;
    }
    E = (E + 1 < End) ? E + 1 : 2;
  }
  return ior_NO_SPACE;
}

// Follows the chain from First to its last cluster, at most ClustersCount links; a loop is found
// soon after it closes.
static tIORes FindLastCluster(tFATFS* pFATFS, uint8_t DiskNo, uint32_t First, uint32_t* pLast) {
  uint32_t Cur = First, LoopCheckClusterNo = 0;
  for (uint32_t Links = 0; Links < Disk(pFATFS, DiskNo)->ClustersCount; Links++) {
    uint32_t Next = 0;
    int16_t IsLast;
    tIORes Res = NextInChain(pFATFS, DiskNo, Cur, &Next, &IsLast);
    if (Res != ior_OK) return Res;
    if (IsLast) {
      *pLast = Cur;
      return ior_OK;
    }
    if (IsChainLoopClosed(&LoopCheckClusterNo, Links + 1, Next)) return ior_ERR_IO;
    Cur = Next;
  }
  return ior_ERR_IO;
}

// Frees at most Count clusters of the new part from First, stopping at its end or at an error.
static void FreeNewClusters(tFATFS* pFATFS, uint8_t DiskNo, uint32_t First, uint32_t Count) {
  uint32_t Cur = First;
  for (uint32_t i = 0; i < Count; i++) {
    uint32_t Value;
    if (GetFATEntry(pFATFS, DiskNo, Cur, &Value) != ior_OK) return;
    if (SetFATEntry(pFATFS, DiskNo, Cur, 0) != ior_OK) return;
    if (GetFATEntryType(Disk(pFATFS, DiskNo)->FATType, Value) != fet_CLUSTER) return;
    Cur = Value;
  }
}

tIORes GrowClusterChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t* pFirstClusterNo, uint32_t GrowthAmount) {
  if (GrowthAmount == 0) return ior_OK;
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  uint32_t InitialLast = 0;
  if (*pFirstClusterNo != 0) {
    if (!IsDataClusterNo(Disk(pFATFS, DiskNo), *pFirstClusterNo)) return ior_ERR_IO;
    Res = FindLastCluster(pFATFS, DiskNo, *pFirstClusterNo, &InitialLast);
    if (Res != ior_OK) return Res;
  }
  uint32_t Mark = GetLastClusterMarkValue(Disk(pFATFS, DiskNo)->FATType);
  uint32_t Cur = InitialLast, FirstNew = 0, Count = 0;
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
  if (Res == ior_OK) {
    if (InitialLast != 0)
      Res = SetFATEntry(pFATFS, DiskNo, InitialLast, FirstNew);
    else
      *pFirstClusterNo = FirstNew;
    if (Res == ior_OK) return ior_OK;
  }
  FreeNewClusters(pFATFS, DiskNo, FirstNew, Count);
  return Res;
}

tIORes TruncateClusterChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, uint32_t AmountToKeep) {
  if (FirstClusterNo == 0) return ior_OK;
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  const uint32_t MaxLinks = Disk(pFATFS, DiskNo)->ClustersCount;
  if (!IsDataClusterNo(Disk(pFATFS, DiskNo), FirstClusterNo)) return ior_ERR_IO;
  uint32_t Cur = FirstClusterNo, Last = 0, LoopCheckClusterNo = 0;
  for (uint32_t i = 0; i < AmountToKeep; i++) {
    if (i >= MaxLinks) return ior_ERR_IO;  // longer than the volume: a loop
    uint32_t Next = 0;
    int16_t IsLast;
    Last = Cur;
    Res = NextInChain(pFATFS, DiskNo, Cur, &Next, &IsLast);
    if (Res != ior_OK) return Res;
    if (IsLast) return ior_OK;
    if (IsChainLoopClosed(&LoopCheckClusterNo, i + 1, Next)) return ior_ERR_IO;
    Cur = Next;
  }
  if (Last != 0) {
    // The chain is cut before anything is freed.
    Res = SetFATEntry(pFATFS, DiskNo, Last, GetLastClusterMarkValue(Disk(pFATFS, DiskNo)->FATType));
    if (Res != ior_OK) return Res;
  }
  // Every entry passed is freed, so even a loop ends here; the count bounds it all the same.
  const tLogicDisk* pDisk = Disk(pFATFS, DiskNo);
  for (uint32_t i = 0; i < MaxLinks; i++) {
    uint32_t Next;
    Res = GetFATEntry(pFATFS, DiskNo, Cur, &Next);
    if (Res != ior_OK) return Res;
    Res = SetFATEntry(pFATFS, DiskNo, Cur, 0);
    if (Res != ior_OK) return Res;
    tFATEntryType Type = GetFATEntryType(pDisk->FATType, Next);
    if (Type == fet_LAST_CLUSTER) return ior_OK;
    if (Type != fet_CLUSTER || !IsDataClusterNo(pDisk, Next)) return ior_ERR_IO;
    Cur = Next;
  }
  return ior_ERR_IO;
}

}  // namespace korvane
