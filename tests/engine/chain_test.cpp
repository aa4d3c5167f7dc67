// FAT entries and cluster chains over memory disks: entry encodings of the three widths, the
// free-cluster hint, growth with rollback, truncation, the predecessor search, and damaged
// chains (loops, free entries and numbers outside the volume inside a chain).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/engine/disklayout.h"
#include "support/engine/memdisk.h"
#include "stdio/fat/fatint.h"

using namespace korvane;
using namespace kvtest;

namespace {

// One volume at sector 63 of hard disk 80h, mounted as C: (disk 2).
struct Volume {
  MemDiskSet D;
  VolumeShape Spec;
  tFATFS* FS;
  explicit Volume(VolumeShape s) : Spec(s), FS(&D.FS) {
    D.Drive(0x80).Resize(Spec.TotalSectors + 100);
    WritePartitionTable(D.Drive(0x80), 0,
                        {{0x80, TypeOf(s) == ft_FAT32 ? uint8_t(0x0C) : uint8_t(0x06), 63, Spec.TotalSectors}});
    WriteVolume(D.Drive(0x80), 63, Spec);
  }
  void Mount() {
    D.Init();
    D.ClearLog();
  }
  uint8_t* FATByte(uint32_t Offset, int Copy = 0) {
    return D.Drive(0x80).At(63 + Spec.ReservedSectors + Copy * Spec.SectorsPerFAT + Offset / 512) + Offset % 512;
  }
  void Set(uint32_t Entry, uint32_t Value) { WriteFATEntry(D.Drive(0x80), 63, Spec, Entry, Value); }
  uint32_t Get(uint32_t Entry) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(GetFATEntry(FS, 2, Entry, &v), ior_OK) << Entry;
    return v;
  }
  void Flush() {
    for (tCacheEntry& e : FS->aFATCacheEntries) EXPECT_EQ(FATImageFlush(&e), 1);
  }
  uint32_t OnDisk(uint32_t Entry, int Copy = 0) { return ReadFATEntry(D.Drive(0x80), 63, Spec, Entry, Copy); }
  // Every data cluster used except those listed.
  void OnlyFree(const std::vector<uint32_t>& Free) {
    uint32_t Last = TypeOf(Spec) == ft_FAT12 ? 0xFFF : 0xFFFF;
    for (uint32_t c = 2; c < Clusters() + 2; c++) Set(c, Last);
    for (uint32_t c : Free) Set(c, 0);
  }
  uint32_t Clusters() const {
    uint32_t Root = (Spec.RootEntries * 32 + 511) / 512;
    return (Spec.TotalSectors - Spec.ReservedSectors - Spec.NumberOfFATs * Spec.SectorsPerFAT - Root) /
           Spec.SectorsPerCluster;
  }
  // No transfer may reach past the FAT copies (this layer never reads data or directories).
  void ExpectOnlyFATTransfers() {
    uint32_t First = 63 + Spec.ReservedSectors, End = First + Spec.NumberOfFATs * Spec.SectorsPerFAT;
    for (const Transfer& t : D.Transfers) {
      EXPECT_GE(t.LBA, First);
      EXPECT_LE(t.LBA + t.Count, End);
    }
  }
};

// FAT12 with 3300 clusters and a FAT of 10 sectors.
VolumeShape BigFAT12() { return {1 + 20 + 1 + 3300, 1, 1, 2, 16, 10, 0xABCD}; }

}  // namespace

TEST(FATEntry, FAT12WordsAndTheirNeighbours) {
  Volume V(BigFAT12());
  uint8_t aRaw[] = {0x23, 0x61, 0x45};  // entry 2 = 0x123, entry 3 = 0x456
  for (int i = 0; i < 3; i++) *V.FATByte(3 + i) = aRaw[i];
  *V.FATByte(511) = 0xBC;  // entry 341: high 12 bits of the word at byte 511, across two sectors
  *V.FATByte(512) = 0x9A;
  *V.FATByte(1536) = 0x21;  // entry 1024: offset 0 of the window at FAT sector 3
  *V.FATByte(1537) = 0xF3;
  V.Mount();
  EXPECT_EQ(V.Get(2), 0x123u);
  EXPECT_EQ(V.Get(3), 0x456u);
  EXPECT_EQ(V.Get(341), 0x9ABu);
  EXPECT_EQ(V.Get(340), 0xC00u | (*V.FATByte(510)));
  EXPECT_EQ(V.Get(1024), 0x321u);
  ASSERT_EQ(SetFATEntry(V.FS, 2, 2, 0xABC), ior_OK);
  ASSERT_EQ(SetFATEntry(V.FS, 2, 341, 0x777), ior_OK);
  ASSERT_EQ(SetFATEntry(V.FS, 2, 1025, 0xFFFF0EEE), ior_OK);  // only 12 bits are stored
  EXPECT_EQ(V.Get(3), 0x456u);
  EXPECT_EQ(V.Get(340), 0xC00u | (*V.FATByte(510)));
  V.Flush();
  for (int Copy = 0; Copy < 2; Copy++) {
    EXPECT_EQ(*V.FATByte(3, Copy), 0xBC);
    EXPECT_EQ(*V.FATByte(4, Copy), 0x6A);
    EXPECT_EQ(*V.FATByte(5, Copy), 0x45);
    EXPECT_EQ(*V.FATByte(511, Copy), 0x7C);
    EXPECT_EQ(*V.FATByte(512, Copy), 0x77);
    EXPECT_EQ(V.OnDisk(1024, Copy), 0x321u);
    EXPECT_EQ(V.OnDisk(1025, Copy), 0xEEEu);
  }
}

TEST(FATEntry, WindowsOfEachWidth) {
  struct {
    const char* What;
    VolumeShape Spec;
    uint32_t Entry;
  } aCases[] = {{"FAT12", BigFAT12(), 1024}, {"FAT16", SmallFAT16(), 768}, {"FAT32", SmallFAT32(), 384}};
  for (auto& c : aCases) {
    Volume V(c.Spec);
    V.Set(c.Entry, 0x0ABC);
    V.Set(c.Entry - 1, 0x0DEF);
    V.Mount();
    EXPECT_EQ(V.Get(c.Entry), 0x0ABCu) << c.What;
    ASSERT_EQ(V.D.Transfers.size(), 1u) << c.What;
    EXPECT_EQ(V.D.Transfers[0].LBA, 63 + c.Spec.ReservedSectors + 3u) << c.What;
    EXPECT_EQ(V.D.Transfers[0].Count, 3) << c.What;
    EXPECT_EQ(V.Get(c.Entry - 1), 0x0DEFu) << c.What;
    EXPECT_EQ(V.D.Transfers[1].LBA, 63 + c.Spec.ReservedSectors + 0u) << c.What;
  }
}

TEST(FATEntry, FAT32ReservedBitsAndNoWrites) {
  Volume V(SmallFAT32());
  V.Set(5, 0x10000005);
  V.Mount();
  EXPECT_EQ(V.Get(5), 5u);
  V.D.ClearLog();
  EXPECT_EQ(SetFATEntry(V.FS, 2, 5, 7), ior_ERR_IO);
  for (const tCacheEntry& e : V.FS->aFATCacheEntries) EXPECT_EQ(e.IsDirty, 0);
  EXPECT_EQ(V.Get(5), 5u);
  EXPECT_TRUE(V.D.Transfers.empty());
  // Refused also when the first access mounts the volume.
  MemDiskSet& D = V.D;
  D.FS.aLogicDisks[2].IsValid = 0;
  EXPECT_EQ(SetFATEntry(V.FS, 2, 6, 7), ior_ERR_IO);
  EXPECT_EQ(D.FS.aLogicDisks[2].IsValid, 1);
  for (const tCacheEntry& e : V.FS->aFATCacheEntries) EXPECT_EQ(e.IsDirty, 0);
  uint32_t First = 0;
  EXPECT_EQ(GrowClusterChain(V.FS, 2, &First, 1), ior_ERR_IO);
  EXPECT_EQ(First, 0u);
}

TEST(FATEntry, NumbersBeyondTheLastClusterAreRefused) {
  Volume V(SmallFAT12());  // clusters 2 to 101
  V.Mount();
  uint32_t v;
  EXPECT_EQ(GetFATEntry(V.FS, 2, 101, &v), ior_OK);
  EXPECT_EQ(GetFATEntry(V.FS, 2, 102, &v), ior_ERR_CORRUPT);
  EXPECT_EQ(SetFATEntry(V.FS, 2, 102, 0), ior_ERR_CORRUPT);
  EXPECT_EQ(GetFATEntry(V.FS, 2, 0xFFFFFFFFu, &v), ior_ERR_CORRUPT);
  EXPECT_EQ(GetFATEntry(V.FS, 25, 2, &v), ior_ERR_IO);  // no such disk
  V.ExpectOnlyFATTransfers();
}

TEST(FreeClusters, SearchFromTheHintAndWrapRound) {
  struct {
    uint32_t Hint;
    std::vector<uint32_t> Free;
    uint32_t Found;
    uint32_t HintAfter;
  } aCases[] = {
      {0xFFFFFFFFu, {7, 50}, 7, 8},
      {101, {7, 101}, 101, 2},  // the last cluster: the hint wraps to 2
      {60, {7, 50}, 7, 8},      // wraps round
      {0, {99}, 99, 100},       // below 2: from 2
      {102, {3}, 3, 4},         // past the last cluster: from 2
  };
  for (auto& c : aCases) {
    Volume V(SmallFAT12());
    V.OnlyFree(c.Free);
    V.Mount();
    V.FS->aLogicDisks[2].FirstClusterToCheckIfFree = c.Hint;
    uint32_t E = 0;
    EXPECT_EQ(FindNextFreeFATEntry(V.FS, 2, &E), ior_OK) << c.Hint;
    EXPECT_EQ(E, c.Found) << c.Hint;
    EXPECT_EQ(V.FS->aLogicDisks[2].FirstClusterToCheckIfFree, c.HintAfter) << c.Hint;
    EXPECT_EQ(V.Get(E), 0u) << "not marked";
  }
}

TEST(FreeClusters, FullVolume) {
  Volume V(SmallFAT12());
  V.OnlyFree({});
  V.Mount();
  V.FS->aLogicDisks[2].FirstClusterToCheckIfFree = 50;
  uint32_t E;
  EXPECT_EQ(FindNextFreeFATEntry(V.FS, 2, &E), ior_NO_SPACE);
  EXPECT_EQ(V.FS->aLogicDisks[2].FirstClusterToCheckIfFree, 50u);
}

// The search reads a window's entries straight from it: free clusters next to a window's
// boundary, in its last entry, in the FAT's last and partial window, and wrapping round through
// every window, are found as an entry-by-entry search from the hint finds them; FAT32 is only
// read.
TEST(FreeClusters, SearchAcrossWindowsOfEachWidth) {
  struct {
    const char* What;
    VolumeShape Spec;
    uint32_t Hint;
    std::vector<uint32_t> Free;
    uint32_t Found;
  } aCases[] = {
      {"FAT12 first of window 1", BigFAT12(), 2, {1024, 1025}, 1024},
      {"FAT12 last of window 0", BigFAT12(), 2, {1023, 3000}, 1023},
      {"FAT12 last cluster, partial window", BigFAT12(), 1500, {3301}, 3301},
      {"FAT12 wraps round to window 0", BigFAT12(), 3301, {700}, 700},
      {"FAT12 hint on the only free one", BigFAT12(), 2047, {2047}, 2047},
      {"FAT16 first of window 1", SmallFAT16(), 5, {768}, 768},
      {"FAT16 last cluster", SmallFAT16(), 19000, {19810}, 19810},
      {"FAT16 wraps round to before the hint", SmallFAT16(), 10000, {9999}, 9999},
      {"FAT32 across windows", SmallFAT32(), 3, {383, 385}, 383},
      {"FAT32 wraps round", SmallFAT32(), 68000, {384}, 384},
  };
  for (auto& c : aCases) {
    Volume V(c.Spec);
    V.OnlyFree(c.Free);
    V.Mount();
    V.FS->aLogicDisks[2].FirstClusterToCheckIfFree = c.Hint;
    uint32_t E = 0;
    ASSERT_EQ(FindNextFreeFATEntry(V.FS, 2, &E), ior_OK) << c.What;
    EXPECT_EQ(E, c.Found) << c.What;
    uint32_t Next = c.Found + 1 < V.Clusters() + 2 ? c.Found + 1 : 2;
    EXPECT_EQ(V.FS->aLogicDisks[2].FirstClusterToCheckIfFree, Next) << c.What;
    V.ExpectOnlyFATTransfers();
  }
}

// Growth in fragmented free space: every cluster the chain takes is the one an entry-by-entry
// search from the hint gives, across windows and round the end of the volume, until the volume
// is full; then the growth fails whole. Each window is read once per pass of the search.
TEST(FreeClusters, GrowthThroughFragmentedFreeSpaceFollowsTheHint) {
  for (VolumeShape Spec : {BigFAT12(), SmallFAT16()}) {
    Volume V(Spec);
    std::mt19937 Random(Spec.TotalSectors);
    std::vector<uint32_t> Free;
    for (uint32_t c = 2; c < V.Clusters() + 2; c++)
      if (Random() % 97 == 0) Free.push_back(c);
    V.OnlyFree(Free);
    V.Mount();
    uint32_t Hint = Free[Free.size() / 2] + 1;
    V.FS->aLogicDisks[2].FirstClusterToCheckIfFree = Hint;
    std::vector<uint32_t> Expected;
    for (uint32_t c : Free)
      if (c >= Hint) Expected.push_back(c);
    for (uint32_t c : Free)
      if (c < Hint) Expected.push_back(c);
    uint32_t First = 0, Last = 0;
    ASSERT_EQ(GrowClusterChain(V.FS, 2, &First, static_cast<uint32_t>(Expected.size()), &Last), ior_OK);
    size_t Reads = 0;
    for (const Transfer& t : V.D.Transfers) Reads += !t.IsWrite;
    EXPECT_LE(Reads, (Spec.SectorsPerFAT + 2) / 3 + 1u) << "each window read once, the hint's own twice";
    EXPECT_EQ(First, Expected.front());
    EXPECT_EQ(Last, Expected.back());
    uint32_t c = First;
    for (size_t i = 1; i < Expected.size(); i++) {
      ASSERT_EQ(V.Get(c), Expected[i]) << i;
      c = Expected[i];
    }
    EXPECT_EQ(V.Get(Last), GetLastClusterMarkValue(TypeOf(Spec)));
    uint32_t More = 0;
    EXPECT_EQ(GrowClusterChain(V.FS, 2, &More, 1), ior_NO_SPACE);
    EXPECT_EQ(More, 0u);
  }
}

TEST(Chains, GrowAnEmptyChain) {
  Volume V(SmallFAT12());
  V.OnlyFree({5, 6, 9, 20});
  V.Mount();
  uint32_t First = 0;
  ASSERT_EQ(GrowClusterChain(V.FS, 2, &First, 3), ior_OK);
  EXPECT_EQ(First, 5u);
  EXPECT_EQ(V.Get(5), 6u);
  EXPECT_EQ(V.Get(6), 9u);
  EXPECT_EQ(V.Get(9), 0xFFFu);
  EXPECT_EQ(V.Get(20), 0u);
  V.Flush();
  for (int Copy = 0; Copy < 2; Copy++) {
    EXPECT_EQ(V.OnDisk(5, Copy), 6u);
    EXPECT_EQ(V.OnDisk(9, Copy), 0xFFFu);
  }
  EXPECT_EQ(GrowClusterChain(V.FS, 2, &First, 0), ior_OK);
}

TEST(Chains, GrowAppendsAtTheEndOfAnExistingChain) {
  Volume V(SmallFAT16());
  V.Set(2, 3);
  V.Set(3, 0xFFFF);
  V.Mount();
  uint32_t First = 2;
  ASSERT_EQ(GrowClusterChain(V.FS, 2, &First, 2), ior_OK);
  EXPECT_EQ(First, 2u);
  EXPECT_EQ(V.Get(3), 4u);
  EXPECT_EQ(V.Get(4), 5u);
  EXPECT_EQ(V.Get(5), 0xFFFFu);
}

TEST(Chains, GrowOnAFullVolumeRollsBack) {
  Volume V(SmallFAT12());
  V.OnlyFree({30, 40});
  V.Set(10, 11);
  V.Set(11, 0xFFF);
  V.Mount();
  uint32_t First = 10;
  EXPECT_EQ(GrowClusterChain(V.FS, 2, &First, 3), ior_NO_SPACE);
  EXPECT_EQ(First, 10u);
  EXPECT_EQ(V.Get(30), 0u);
  EXPECT_EQ(V.Get(40), 0u);
  EXPECT_EQ(V.Get(11), 0xFFFu);
  // The empty chain stays empty as well.
  uint32_t Empty = 0;
  EXPECT_EQ(GrowClusterChain(V.FS, 2, &Empty, 5), ior_NO_SPACE);
  EXPECT_EQ(Empty, 0u);
  EXPECT_EQ(V.Get(30), 0u);
  EXPECT_EQ(V.Get(40), 0u);
}

TEST(Chains, GrowMeetingAnUnreadableWindowRollsBack) {
  // Cluster 500 is the only free one in the first FAT window; the next window cannot be read.
  Volume V(BigFAT12());
  for (uint32_t c = 2; c < 1024; c++) V.Set(c, c == 500 ? 0 : 0xFFF);
  V.Set(10, 11);
  V.D.FailRead(0x80, 63 + 1 + 3);
  V.D.FailRead(0x80, 63 + 1 + 10 + 3);
  V.Mount();
  uint32_t First = 10;
  EXPECT_EQ(GrowClusterChain(V.FS, 2, &First, 2), ior_ERR_IO);
  EXPECT_EQ(First, 10u);
  EXPECT_EQ(V.Get(500), 0u);
  EXPECT_EQ(V.Get(10), 11u);
  EXPECT_EQ(V.Get(11), 0xFFFu);
  EXPECT_EQ(V.FS->aLogicDisks[2].FirstClusterToCheckIfFree, 501u);  // not set back
}

TEST(Chains, Truncate) {
  struct {
    uint32_t Keep;
    std::vector<uint32_t> Expected;
  } aCases[] = {
      {1, {0xFFF, 0, 0, 0}}, {2, {6, 0xFFF, 0, 0}}, {4, {6, 9, 12, 0xFFF}}, {9, {6, 9, 12, 0xFFF}}, {0, {0, 0, 0, 0}},
  };
  for (auto& c : aCases) {
    Volume V(SmallFAT12());
    V.Set(5, 6);
    V.Set(6, 9);
    V.Set(9, 12);
    V.Set(12, 0xFFF);
    V.Mount();
    EXPECT_EQ(TruncateClusterChain(V.FS, 2, 5, c.Keep), ior_OK) << c.Keep;
    std::vector<uint32_t> Got = {V.Get(5), V.Get(6), V.Get(9), V.Get(12)};
    EXPECT_EQ(Got, c.Expected) << c.Keep;
  }
  Volume V(SmallFAT12());
  V.Mount();
  EXPECT_EQ(TruncateClusterChain(V.FS, 2, 0, 3), ior_OK);
  EXPECT_TRUE(V.D.Transfers.empty());
}

// A walk steps back by walking again from the chain's start: to the cluster that links to where
// it stood, refused on the first cluster and when the chain no longer leads there.
TEST(ChainWalk, StepsBack) {
  Volume V(SmallFAT12());
  V.Set(5, 6);
  V.Set(6, 9);
  V.Set(9, 0xFFF);
  V.Set(20, 9);
  V.Mount();
  struct {
    uint32_t First, Index, At;
    tIORes Res;
    uint32_t Back;
  } aCases[] = {{5, 2, 9, ior_OK, 6},
                {5, 1, 6, ior_OK, 5},
                {5, 0, 5, ior_ERR_CORRUPT, 5},
                {5, 2, 20, ior_ERR_CORRUPT, 20},
                {5, 4, 9, ior_ERR_CORRUPT, 9}};
  for (auto& c : aCases) {
    tChainWalk Walk = {c.At, c.Index, 0};
    EXPECT_EQ(StepChainWalkBack(V.FS, 2, c.First, &Walk), c.Res) << c.Index << " " << c.At;
    EXPECT_EQ(Walk.ClusterNo, c.Back) << c.Index << " " << c.At;
    if (c.Res == ior_OK) {
      EXPECT_EQ(Walk.ClusterIndex, c.Index - 1);
    }
  }
}

// The damage policy of every chain walk, in one place: what a FAT entry value means to a walk
// standing on cluster 5, on each FAT width. Only the walk's own ior_OK moves it.
TEST(ChainWalk, WhatEachLinkMeans) {
  struct {
    const char* What;
    VolumeShape Spec;
    uint32_t Mask;
  } aVolumes[] = {{"FAT12", BigFAT12(), 0xFFF}, {"FAT16", SmallFAT16(), 0xFFFF}, {"FAT32", SmallFAT32(), 0x0FFFFFFF}};
  for (auto& v : aVolumes) {
    SCOPED_TRACE(v.What);
    Volume V(v.Spec);
    V.Mount();
    ASSERT_EQ(InitDisk(V.FS, 2), ior_OK);
    const tLogicDisk* pDisk = &V.FS->aLogicDisks[2];
    const uint32_t Last = pDisk->ClustersCount + 1;
    // The end mark is a value of the walk (ior_OK, at its end), not a failure.
    struct {
      uint32_t Value;
      tIORes Res;
      int16_t IsEnd;
    } aLinks[] = {
        {2, ior_OK, 0},
        {Last, ior_OK, 0},
        {6, ior_OK, 0},
        {v.Mask, ior_OK, 1},
        {v.Mask & ~7u, ior_OK, 1},
        {(v.Mask & ~7u) - 1, ior_ERR_CORRUPT, 0},  // the bad mark
        {0, ior_ERR_CORRUPT, 0},
        {1, ior_ERR_CORRUPT, 0},
        {Last + 1, ior_ERR_CORRUPT, 0},
        {(v.Mask & ~7u) - 2, ior_ERR_CORRUPT, 0},  // reserved, no cluster
    };
    for (auto& l : aLinks) {
      tChainWalk Walk;
      StartChainWalk(&Walk, 5);
      int16_t IsEnd = -1;
      EXPECT_EQ(FollowChainLink(pDisk, &Walk, l.Value, &IsEnd), l.Res) << l.Value;
      EXPECT_EQ(IsEnd, l.IsEnd) << l.Value;
      bool IsMoved = l.Res == ior_OK && !l.IsEnd;
      EXPECT_EQ(Walk.ClusterNo, IsMoved ? l.Value : 5u) << l.Value;
      EXPECT_EQ(Walk.ClusterIndex, IsMoved ? 1u : 0u) << l.Value;
    }
    // A chain holds at most as many clusters as the volume has.
    int16_t IsEnd;
    tChainWalk Walk;
    StartChainWalk(&Walk, 5);
    Walk.ClusterIndex = pDisk->ClustersCount - 2;
    EXPECT_EQ(FollowChainLink(pDisk, &Walk, 6, &IsEnd), ior_OK);
    EXPECT_EQ(FollowChainLink(pDisk, &Walk, 7, &IsEnd), ior_ERR_CORRUPT) << "one cluster more than the volume has";
    // 8, 9, 8, 9...: back on the cluster it remembered at its second step, the walk has looped.
    StartChainWalk(&Walk, 5);
    EXPECT_EQ(FollowChainLink(pDisk, &Walk, 8, &IsEnd), ior_OK);
    EXPECT_EQ(FollowChainLink(pDisk, &Walk, 9, &IsEnd), ior_OK);
    EXPECT_EQ(FollowChainLink(pDisk, &Walk, 8, &IsEnd), ior_OK);
    EXPECT_EQ(FollowChainLink(pDisk, &Walk, 9, &IsEnd), ior_ERR_CORRUPT);
    EXPECT_EQ(Walk.ClusterNo, 8u);
    EXPECT_EQ(Walk.ClusterIndex, 3u);
  }
}

TEST(DamagedChains, LoopsOutOfRangeLinksAndFreeEntriesGiveErrors) {
  struct Case {
    const char* What;
    std::vector<std::pair<uint32_t, uint32_t>> Links;  // entry -> value, chain starts at 5
  };
  const Case aCases[] = {
      {"loop", {{5, 6}, {6, 7}, {7, 5}}},
      {"self loop", {{5, 5}}},
      {"link past the last cluster", {{5, 6}, {6, 0xF00}}},
      {"link to cluster 1", {{5, 1}}},
      {"reserved value", {{5, 0xFF0}}},
      {"free entry inside", {{5, 6}, {6, 0}}},
      {"bad cluster inside", {{5, 0xFF7}}},
  };
  for (const Case& c : aCases) {
    Volume V(SmallFAT12());
    for (auto& l : c.Links) V.Set(l.first, l.second);
    V.Mount();
    uint32_t First = 5;
    EXPECT_EQ(GrowClusterChain(V.FS, 2, &First, 1), ior_ERR_CORRUPT) << c.What;
    EXPECT_EQ(First, 5u);
    EXPECT_EQ(TruncateClusterChain(V.FS, 2, 5, 0xFFFFFFFFu), ior_ERR_CORRUPT) << c.What;
    V.ExpectOnlyFATTransfers();
  }
}

// A loop through five FAT windows (one more than the cache holds) costs a window read per link:
// it must be found soon after it closes, not after the 19809 links of the volume's cluster count.
TEST(DamagedChains, LoopAcrossFATWindowsIsFoundSoonAfterItCloses) {
  Volume V(SmallFAT16());
  const uint32_t aLoop[] = {5, 1000, 2000, 3000, 4000};
  for (size_t i = 0; i < 5; i++) V.Set(aLoop[i], aLoop[(i + 1) % 5]);
  V.Mount();
  uint32_t First = 5;
  EXPECT_EQ(GrowClusterChain(V.FS, 2, &First, 1), ior_ERR_CORRUPT);
  EXPECT_LE(V.D.CountTransfers(false), 3u * 5u);
  V.D.ClearLog();
  EXPECT_EQ(TruncateClusterChain(V.FS, 2, 5, 0xFFFFFFFFu), ior_ERR_CORRUPT);
  EXPECT_LE(V.D.CountTransfers(false), 3u * 5u);
  EXPECT_EQ(V.D.CountTransfers(true), 0u);
}

TEST(DamagedChains, TruncatingADamagedChainFreesWhatItPassed) {
  Volume V(SmallFAT12());
  V.Set(5, 6);
  V.Set(6, 7);
  V.Set(7, 5);  // loop
  V.Mount();
  EXPECT_EQ(TruncateClusterChain(V.FS, 2, 5, 0), ior_ERR_CORRUPT);
  EXPECT_EQ(V.Get(5), 0u);
  EXPECT_EQ(V.Get(6), 0u);
  EXPECT_EQ(V.Get(7), 0u);
  Volume W(SmallFAT12());
  W.Set(5, 6);
  W.Set(6, 0x500);  // beyond the volume
  W.Mount();
  EXPECT_EQ(TruncateClusterChain(W.FS, 2, 5, 1), ior_ERR_CORRUPT);
  EXPECT_EQ(W.Get(5), 0xFFFu);
  EXPECT_EQ(W.Get(6), 0u);
  W.ExpectOnlyFATTransfers();
}

TEST(DamagedChains, FirstClusterOutsideTheVolume) {
  Volume V(SmallFAT12());
  V.Mount();
  for (uint32_t First : {1u, 102u, 0x0FFFFFFFu}) {
    uint32_t f = First;
    EXPECT_EQ(GrowClusterChain(V.FS, 2, &f, 1), ior_ERR_CORRUPT) << First;
    EXPECT_EQ(TruncateClusterChain(V.FS, 2, First, 0), ior_ERR_CORRUPT) << First;
  }
  V.ExpectOnlyFATTransfers();
}

TEST(DamagedChains, RandomFATsGiveResultsNeverHangsOrStrayTransfers) {
  std::mt19937 Rng(20240517);
  for (int Round = 0; Round < 40; Round++) {
    Volume V(SmallFAT12());
    for (uint32_t Offset = 3; Offset < 512; Offset++) *V.FATByte(Offset) = static_cast<uint8_t>(Rng());
    V.Mount();
    for (int Op = 0; Op < 20; Op++) {
      uint32_t Cluster = 2 + Rng() % 100;
      switch (Rng() % 3) {
        case 0: {
          uint32_t First = Rng() % 2 ? Cluster : 0;
          tIORes Res = GrowClusterChain(V.FS, 2, &First, 1 + Rng() % 5);
          EXPECT_TRUE(Res == ior_OK || Res == ior_ERR_CORRUPT || Res == ior_NO_SPACE) << Res;
          break;
        }
        case 1: {
          tIORes Res = TruncateClusterChain(V.FS, 2, Cluster, Rng() % 2 ? 0xFFFFFFFFu : Rng() % 4);
          EXPECT_TRUE(Res == ior_OK || Res == ior_ERR_CORRUPT) << Res;
          break;
        }
        default: {
          tChainWalk Walk = {static_cast<uint32_t>(Rng() % 200), static_cast<uint32_t>(Rng() % 8), 0};
          tIORes Res = StepChainWalkBack(V.FS, 2, Cluster, &Walk);
          EXPECT_TRUE(Res == ior_OK || Res == ior_ERR_CORRUPT) << Res;
          if (Res == ior_OK) {
            EXPECT_GE(Walk.ClusterNo, 2u);
          }
        }
      }
    }
    V.Flush();
    V.ExpectOnlyFATTransfers();
  }
}
