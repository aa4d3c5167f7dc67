// The pure functions of the on-disk structures: geometry, FAT type, entry classes, partition
// types, BPB acceptance, directory entry fields and 8.3 names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stdio/fat/fatint.h"

using namespace korvane;

namespace {

// The base that most geometry tests start from and then change. One reserved sector and two FATs
// of 9 put the root directory at sector 19; its 224 entries of 32 bytes take 14 sectors, so data
// starts at 33. Every expected figure below that contains 19 or 33 depends on these values.
tFATBPB FloppyBPB() {
  tFATBPB b;
  std::memset(&b, 0, sizeof b);
  b.BPB1.BytesPerSector = 512;
  b.BPB1.SectorsPerCluster = 1;
  b.BPB1.ReservedSectorsCount = 1;
  b.BPB1.NumberOfFATs = 2;
  b.BPB1.RootEntriesCount = 224;
  b.BPB1.TotalSectorsCount16 = 2880;
  b.BPB1.SectorsPerFAT1x = 9;
  b.BPB2.FAT1x.VolumeSerialNumber = 0xCAFE0001;
  return b;
}

// A BPB whose data area holds exactly Clusters clusters of one sector.
tFATBPB BPBWithClusters(uint32_t Clusters) {
  tFATBPB b = FloppyBPB();
  b.BPB1.TotalSectorsCount16 = 0;
  b.BPB1.TotalSectorsCount32 = 33 + Clusters;
  return b;
}

// The floppy's sectors laid out as FAT32: no 16-bit FAT size, no fixed root, an FSInfo sector.
void ToFAT32Layout(tFATBPB* b, uint32_t RootClusterNo) {
  b->BPB1.RootEntriesCount = 0;
  b->BPB1.SectorsPerFAT1x = 0;
  b->BPB1.ReservedSectorsCount = 2;
  b->BPB2.FAT32.SectorsPerFAT32 = 23;  // 2,944 entries, for 2,832 clusters
  b->BPB2.FAT32.RootDirectoryClusterNo = RootClusterNo;
  b->BPB2.FAT32.FSInfoSectorNo = 1;
  b->BPB2.FAT32.VolumeSerialNumber = 0x32320001;
}

}  // namespace

TEST(Geometry, FloppyOf1440K) {
  tFATBPB b = FloppyBPB();
  EXPECT_EQ(GetRootDirSectorsCount(&b), 14);
  EXPECT_EQ(GetFirstFATSectorLBA(&b), 1u);
  EXPECT_EQ(GetRootDirFirstSectorLBA(&b), 19u);
  EXPECT_EQ(GetFirstDataSectorLBA(&b), 33u);
  EXPECT_EQ(GetDataSectorsCount(&b), 2847u);
  EXPECT_EQ(GetClustersCount(&b), 2847u);
  EXPECT_EQ(GetFATType(&b), ft_FAT12);
  // Data clusters are numbered from 2, so cluster 2 is the first data sector and cluster 10 is 33
  // + (10 - 2) = 41.
  EXPECT_EQ(GetClusterLBA(&b, 2), 33u);
  EXPECT_EQ(GetClusterLBA(&b, 10), 41u);
  // Zero means that the root has no cluster of its own, as it lies in the fixed area ahead of the
  // data.
  EXPECT_EQ(GetRootDirClusterNo(&b), 0u);
  EXPECT_EQ(GetVolumeSerialNumber(&b), 0xCAFE0001u);
  EXPECT_TRUE(IsBPBUsable(&b));
}

TEST(Geometry, FAT32LayoutTakesTheRootFromItsCluster) {
  tFATBPB b = FloppyBPB();
  b.BPB1.RootEntriesCount = 0;
  b.BPB1.SectorsPerFAT1x = 0;
  b.BPB1.ReservedSectorsCount = 32;
  b.BPB1.SectorsPerCluster = 8;
  b.BPB1.TotalSectorsCount16 = 0;
  b.BPB1.TotalSectorsCount32 = 600000;
  b.BPB2.FAT32.SectorsPerFAT32 = 600;  // 76,800 entries
  b.BPB2.FAT32.RootDirectoryClusterNo = 5;
  b.BPB2.FAT32.FSInfoSectorNo = 1;
  b.BPB2.FAT32.VolumeSerialNumber = 0x32323232;
  EXPECT_EQ(GetRootDirSectorsCount(&b), 0);
  EXPECT_EQ(GetSectorsPerFAT(&b), 600u);
  // With no fixed root, data follows the reserved area and both FATs directly: 32 + 2 * 600 =
  // 1232.
  EXPECT_EQ(GetFirstDataSectorLBA(&b), 32u + 1200u);
  EXPECT_EQ(GetClustersCount(&b), (600000u - 1232u) / 8u);
  EXPECT_EQ(GetFATType(&b), ft_FAT32);
  EXPECT_EQ(GetRootDirClusterNo(&b), 5u);
  // The root is an ordinary chain here, so its sector comes from its cluster number: cluster 5 is
  // 5 - 2 = 3 clusters of 8 sectors into the data area, sector 1256.
  EXPECT_EQ(GetRootDirFirstSectorLBA(&b), 1232u + 3u * 8u);
  EXPECT_EQ(GetVolumeSerialNumber(&b), 0x32323232u);
  // Cluster 0 stands for the root even when the root has a real number, because FAT directories
  // store 0 in a ".." entry that points to the root.
  EXPECT_TRUE(IsRootDirCluster(&b, 0));
  EXPECT_TRUE(IsRootDirCluster(&b, 5));
  EXPECT_FALSE(IsRootDirCluster(&b, 6));
  EXPECT_TRUE(IsBPBUsable(&b));
}

// Both sides of each limit are tried: 4,084 clusters is the last FAT12 count and 65,524 the last
// FAT16 one. These BPBs keep the fixed root and the 16-bit FAT size, so the type comes from the
// count alone.
TEST(Geometry, FATTypeThresholds) {
  struct {
    uint32_t Clusters;
    tFATType Type;
  } aCases[] = {{1, ft_FAT12}, {4084, ft_FAT12}, {4085, ft_FAT16}, {65524, ft_FAT16}, {65525, ft_FAT32}};
  for (auto& c : aCases) {
    tFATBPB b = BPBWithClusters(c.Clusters);
    EXPECT_EQ(GetClustersCount(&b), c.Clusters);
    EXPECT_EQ(GetFATType(&b), c.Type) << c.Clusters;
  }
}

TEST(Geometry, FAT32IsKnownByItsLayoutWhateverTheCount) {
  tFATBPB b = FloppyBPB();
  ToFAT32Layout(&b, 2);
  EXPECT_EQ(GetClustersCount(&b), 2832u);
  EXPECT_EQ(GetFATType(&b), ft_FAT32);
  EXPECT_EQ(GetRootDirClusterNo(&b), 2u);
  EXPECT_EQ(GetRootDirFirstSectorLBA(&b), 48u);
  EXPECT_TRUE(IsRootDirCluster(&b, 2));
  EXPECT_EQ(GetVolumeSerialNumber(&b), 0x32320001u);
  // Either layout field alone does not make FAT32: the count types such a BPB (refused at mount).
  b.BPB1.RootEntriesCount = 224;
  EXPECT_EQ(GetFATType(&b), ft_FAT12);
  EXPECT_EQ(GetRootDirClusterNo(&b), 0u);
}

TEST(FATEntries, OneRowPerWidth) {
  struct {
    tFATType Type;
    uint16_t Bits;
    uint32_t Mask;
    int16_t IsReadOnly;
  } aRows[] = {{ft_FAT12, 12, 0xFFFu, 0}, {ft_FAT16, 16, 0xFFFFu, 0}, {ft_FAT32, 32, 0x0FFFFFFFu, 1}};
  for (auto& r : aRows) {
    const tFATEntryOps* p = GetFATEntryOps(r.Type);
    // Has to stop the test on failure, since the lines below read through the pointer.
    ASSERT_NE(p, nullptr) << r.Type;
    EXPECT_EQ(p->FATType, r.Type);
    EXPECT_EQ(p->EntryBits, r.Bits);
    EXPECT_EQ(p->ValueMask, r.Mask);
    EXPECT_EQ(p->IsReadOnly, r.IsReadOnly);
    EXPECT_EQ(p->IsFirstClusterHiWordUsed, r.Type == ft_FAT32);
    // A read-only row has no store function, so a caller has to look at IsReadOnly or at the
    // pointer before it calls pPutEntry.
    EXPECT_EQ(p->pPutEntry == nullptr, r.IsReadOnly != 0);
  }
  EXPECT_EQ(GetFATEntryOps(ft_UNKNOWN), nullptr);
  EXPECT_EQ(GetFATEntryOps(static_cast<tFATType>(7)), nullptr);
  // Entries 2 and 3 of FAT12 share bytes 3 to 5; storing one keeps the other.
  uint8_t aFAT[8] = {0xF0, 0xFF, 0xFF, 0x34, 0x12, 0x56, 0, 0};
  const tFATEntryOps* p12 = GetFATEntryOps(ft_FAT12);
  EXPECT_EQ(p12->pGetEntry(aFAT + 3, 2), 0x234u);
  EXPECT_EQ(p12->pGetEntry(aFAT + 4, 3), 0x561u);
  // Bytes 3 and 4 become BC 1A: only the low half of byte 4 changes, and its high half still
  // belongs to entry 3.
  p12->pPutEntry(aFAT + 3, 2, 0xABC);
  EXPECT_EQ(p12->pGetEntry(aFAT + 3, 2), 0xABCu);
  EXPECT_EQ(p12->pGetEntry(aFAT + 4, 3), 0x561u);
  p12->pPutEntry(aFAT + 4, 3, 0xFFF);
  EXPECT_EQ(p12->pGetEntry(aFAT + 3, 2), 0xABCu);
  EXPECT_EQ(p12->pGetEntry(aFAT + 4, 3), 0xFFFu);
  // A FAT32 entry has 28 significant bits, so the top four have to be masked off on reading:
  // 0xFFFFFFF8 becomes 0x0FFFFFF8.
  uint8_t aFAT32[4] = {0xF8, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(GetFATEntryOps(ft_FAT32)->pGetEntry(aFAT32, 0), 0x0FFFFFF8u);
}

// Geometry can be asked of a BPB that has not been accepted yet, so the divisions must cope with
// zero. A count of 0 is then typed as FAT12, which says nothing about whether the volume can be
// used.
TEST(Geometry, ZeroDivisorsGiveZeroNotAFault) {
  tFATBPB b = FloppyBPB();
  b.BPB1.BytesPerSector = 0;
  b.BPB1.SectorsPerCluster = 0;
  EXPECT_EQ(GetRootDirSectorsCount(&b), 0);
  EXPECT_EQ(GetClustersCount(&b), 0u);
  EXPECT_EQ(GetFATType(&b), ft_FAT12);
}

TEST(Geometry, BPBAcceptance) {
  struct Case {
    const char* What;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*Change)(tFATBPB*);
    bool Usable;
  };
  const Case aCases[] = {
      {"as made", [](tFATBPB*) {}, true},
      {"bytes per sector 0", [](tFATBPB* b) { b->BPB1.BytesPerSector = 0; }, false},
      {"bytes per sector 1024", [](tFATBPB* b) { b->BPB1.BytesPerSector = 1024; }, false},
      {"sectors per cluster 0", [](tFATBPB* b) { b->BPB1.SectorsPerCluster = 0; }, false},
      {"no FAT", [](tFATBPB* b) { b->BPB1.NumberOfFATs = 0; }, false},
      {"FAT of 0 sectors", [](tFATBPB* b) { b->BPB1.SectorsPerFAT1x = 0; }, false},
      {"no reserved sector", [](tFATBPB* b) { b->BPB1.ReservedSectorsCount = 0; }, false},
      {"total sectors 0", [](tFATBPB* b) { b->BPB1.TotalSectorsCount16 = 0; }, false},
      {"FATs past the end", [](tFATBPB* b) { b->BPB1.SectorsPerFAT1x = 1500; }, false},
      {"root past the end", [](tFATBPB* b) { b->BPB1.TotalSectorsCount16 = 25; }, false},
      {"no data cluster", [](tFATBPB* b) { b->BPB1.TotalSectorsCount16 = 33; }, false},
      {"one data cluster", [](tFATBPB* b) { b->BPB1.TotalSectorsCount16 = 34; }, true},
      {"FATs that wrap 32 bits",
       [](tFATBPB* b) {
         // Two FATs of 0x80000000 sectors make 2^32, which is 0 in 32 bits: the FATs would seem to
         // take no room at all, and the end-of-volume check would pass.
         b->BPB1.SectorsPerFAT1x = 0;
         b->BPB1.NumberOfFATs = 2;
         b->BPB2.FAT32.SectorsPerFAT32 = 0x80000000u;
         b->BPB1.TotalSectorsCount16 = 0;
         b->BPB1.TotalSectorsCount32 = 0xFFFFFFFFu;
       },
       false},
      // The same floppy laid out as FAT32 (2832 clusters, 2 to 2833), as mkfs.fat -F 32 lays out
      // small volumes: known by its layout, whatever its cluster count.
      {"FAT32 layout with a FAT12 cluster count", [](tFATBPB* b) { ToFAT32Layout(b, 2); }, true},
      {"chained root at cluster 1", [](tFATBPB* b) { ToFAT32Layout(b, 1); }, false},
      {"chained root past the last cluster", [](tFATBPB* b) { ToFAT32Layout(b, 2834); }, false},
      {"chained root at the last cluster", [](tFATBPB* b) { ToFAT32Layout(b, 2833); }, true},
      // Layouts that contradict their type.
      {"16-bit FAT size and no fixed root", [](tFATBPB* b) { b->BPB1.RootEntriesCount = 0; }, false},
      {"FAT32 layout with root entries",
       [](tFATBPB* b) {
         // The layout call comes first because it sets RootEntriesCount to 0 and would undo the
         // next line.
         ToFAT32Layout(b, 2);
         b->BPB1.RootEntriesCount = 224;
       },
       false},
      {"FAT12/FAT16 layout with a FAT32 cluster count",
       [](tFATBPB* b) {
         // 65,525 clusters is the first FAT32 count, yet the fixed root and the 16-bit FAT size
         // belong to FAT12 and FAT16.
         b->BPB1.TotalSectorsCount16 = 0;
         b->BPB1.TotalSectorsCount32 = 33 + 65525;
       },
       false},
      {"FAT16 layout with the largest FAT16 count",
       [](tFATBPB* b) {
         // 65,524 clusters need 65,526 entries, so this FAT is large enough. The volume comes to
         // 66,051 sectors, more than 16 bits hold, hence the 32-bit total.
         b->BPB1.SectorsPerFAT1x = 256;  // 65,536 entries
         b->BPB1.TotalSectorsCount16 = 0;
         b->BPB1.TotalSectorsCount32 = 1 + 512 + 14 + 65524;
       },
       true},
      // A FAT that holds an entry for every cluster and its two reserved entries, and one cluster
      // more than it holds: 9 sectors of FAT12 hold 3,072 entries, 20 of FAT16 5,120, 23 of FAT32
      // 2,944.
      {"FAT12 FAT just big enough", [](tFATBPB* b) { b->BPB1.TotalSectorsCount16 = 33 + 3070; }, true},
      {"FAT12 FAT a cluster short", [](tFATBPB* b) { b->BPB1.TotalSectorsCount16 = 33 + 3071; }, false},
      {"FAT16 FAT just big enough",
       [](tFATBPB* b) {
         b->BPB1.SectorsPerFAT1x = 20;
         // The terms are reserved sector, two FATs of 20, root and data. 5,120 entries less the
         // two reserved ones leave room for 5,118 clusters.
         b->BPB1.TotalSectorsCount16 = 1 + 40 + 14 + 5118;
       },
       true},
      {"FAT16 FAT a cluster short",
       [](tFATBPB* b) {
         b->BPB1.SectorsPerFAT1x = 20;
         b->BPB1.TotalSectorsCount16 = 1 + 40 + 14 + 5119;
       },
       false},
      {"FAT32 FAT just big enough",
       [](tFATBPB* b) {
         ToFAT32Layout(b, 2);
         b->BPB1.TotalSectorsCount16 = 2 + 46 + 2942;
       },
       true},
      {"FAT32 FAT a cluster short",
       [](tFATBPB* b) {
         ToFAT32Layout(b, 2);
         b->BPB1.TotalSectorsCount16 = 2 + 46 + 2943;
       },
       false},
      {"FAT16 by its count with a FAT12 floppy's FAT",
       [](tFATBPB* b) {
         // 5,000 clusters make the volume FAT16, and at two bytes an entry 9 sectors hold only
         // 2,304 entries. The capacity must be worked out with the width of the type found.
         b->BPB1.TotalSectorsCount16 = 0;
         b->BPB1.TotalSectorsCount32 = 33 + 5000;
       },
       false},
  };
  for (const Case& c : aCases) {
    // Each case gets a fresh BPB, so no change carries over into the next one.
    tFATBPB b = FloppyBPB();
    c.Change(&b);
    EXPECT_EQ(IsBPBUsable(&b) != 0, c.Usable) << c.What;
  }
}

TEST(Geometry, FAT32FSInfoMustLieInTheReservedArea) {
  tFATBPB b = BPBWithClusters(70000);
  b.BPB1.RootEntriesCount = 0;
  b.BPB1.SectorsPerFAT1x = 0;
  b.BPB1.ReservedSectorsCount = 32;
  b.BPB2.FAT32.SectorsPerFAT32 = 600;
  // Replaces the total set by BPBWithClusters, whose 33 sectors of overhead do not fit this
  // layout. The FAT holds 76,800 entries, enough for 70,000 clusters, so FSInfoSectorNo alone
  // decides the results below.
  b.BPB1.TotalSectorsCount32 = 32 + 1200 + 70000;
  b.BPB2.FAT32.RootDirectoryClusterNo = 2;
  ASSERT_EQ(GetFATType(&b), ft_FAT32);
  for (uint16_t No : {1, 31}) {
    b.BPB2.FAT32.FSInfoSectorNo = No;
    EXPECT_TRUE(IsBPBUsable(&b)) << No;
  }
  // Sector 0 is the boot sector, 32 is the first sector of the FAT, and 60000 is inside the volume
  // but in the data area.
  for (uint16_t No : {0, 32, 60000}) {
    b.BPB2.FAT32.FSInfoSectorNo = No;
    EXPECT_FALSE(IsBPBUsable(&b)) << No;
  }
}

// Values are masked to the width of the type before they are classed: 0xF000 in FAT12 and
// 0xF0000000 in FAT32 both count as free. The same number can differ by type, as 0x0FFF ends a
// FAT12 chain but is a plain cluster in FAT16. An unknown type gives a bad cluster, never one to
// follow.
TEST(FATEntries, Classification) {
  struct {
    tFATType Type;
    uint32_t Value;
    tFATEntryType Class;
  } aCases[] = {
      {ft_FAT12, 0x000, fet_FREE_CLUSTER},      {ft_FAT12, 0x001, fet_CLUSTER},
      {ft_FAT12, 0xFF6, fet_CLUSTER},           {ft_FAT12, 0xFF7, fet_BAD_CLUSTER},
      {ft_FAT12, 0xFF8, fet_LAST_CLUSTER},      {ft_FAT12, 0xFFF, fet_LAST_CLUSTER},
      {ft_FAT12, 0xF000, fet_FREE_CLUSTER},     {ft_FAT16, 0xFFF6, fet_CLUSTER},
      {ft_FAT16, 0xFFF7, fet_BAD_CLUSTER},      {ft_FAT16, 0xFFF8, fet_LAST_CLUSTER},
      {ft_FAT16, 0x0FFF, fet_CLUSTER},          {ft_FAT32, 0x0FFFFFF7, fet_BAD_CLUSTER},
      {ft_FAT32, 0xFFFFFFF8, fet_LAST_CLUSTER}, {ft_FAT32, 0xF0000000, fet_FREE_CLUSTER},
      {ft_FAT32, 0x0000FFF8, fet_CLUSTER},      {ft_UNKNOWN, 5, fet_BAD_CLUSTER},
  };
  for (auto& c : aCases) EXPECT_EQ(GetFATEntryType(c.Type, c.Value), c.Class) << c.Type << " " << std::hex << c.Value;
  EXPECT_EQ(GetLastClusterMarkValue(ft_FAT12), 0xFFFu);
  EXPECT_EQ(GetLastClusterMarkValue(ft_FAT16), 0xFFFFu);
  EXPECT_EQ(GetLastClusterMarkValue(ft_FAT32), 0x0FFFFFFFu);
  EXPECT_EQ(GetLastClusterMarkValue(ft_UNKNOWN), 0u);
}

TEST(Partitions, TypesAndTexts) {
  // The counter is wider than a byte, as a uint8_t would wrap to 0 after 255 and the loop would
  // not end.
  for (unsigned t = 0; t < 256; t++) {
    bool Primary = t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E;
    EXPECT_EQ(IsPrimaryPartition(static_cast<uint8_t>(t)) != 0, Primary) << t;
    EXPECT_EQ(IsExtendedPartition(static_cast<uint8_t>(t)) != 0, t == 0x05 || t == 0x0F) << t;
  }
  EXPECT_STREQ(GetPartitionTypeString(0x0C), "WIN FAT32 (LBA) PARTITION");
  EXPECT_STREQ(GetPartitionTypeString(0x05), "DOS EXTENDED PARTITION");
  EXPECT_STREQ(GetPartitionTypeString(0x83), "UNKNOWN PARTITION");
  EXPECT_STREQ(GetFileSystemTypeString(ft_FAT16), "FAT16");
  EXPECT_STREQ(GetFileSystemTypeString(static_cast<tFATType>(7)), "UNKNOWN");
  // The low byte of 0x101 is 1, so this fails if the type is cut down to a byte before it is
  // looked up.
  EXPECT_STREQ(GetFileSystemTypeString(static_cast<tFATType>(0x101)), "UNKNOWN");
}

TEST(DirEntries, FirstClusterUsesBothWords) {
  tFATDirectoryEntry e{};
  SetDirEntryFirstClusterNo(&e, 0x0012ABCD);
  EXPECT_EQ(e.FirstClusterHiWord, 0x0012);
  EXPECT_EQ(e.FirstClusterLoWord, 0xABCD);
  EXPECT_EQ(GetDirEntryFirstClusterNo(&e), 0x0012ABCDu);
}

TEST(DirEntries, WriteDateAndTime) {
  struct {
    uint16_t Y, Mo, D, H, Mi, S;
    uint16_t Date, Time;
    // Seconds are stored in units of two, so an odd value comes back one lower: 59 is stored as 29
    // and read as 58.
    uint16_t SBack;
  } aCases[] = {
      {1980, 1, 1, 0, 0, 0, (0 << 9) | (1 << 5) | 1, 0, 0},
      {2107, 12, 31, 23, 59, 59, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 58},
      {2024, 5, 17, 12, 34, 56, (44 << 9) | (5 << 5) | 17, (12 << 11) | (34 << 5) | 28, 56},
  };
  for (auto& c : aCases) {
    tFATDirectoryEntry e{};
    // A marker that shows whether setting the write stamp spills into the creation date.
    e.CreationDate = 0x1111;
    SetDirEntryWriteDateAndTime(&e, c.Y, c.Mo, c.D, c.H, c.Mi, c.S);
    EXPECT_EQ(e.LastWriteDate, c.Date);
    EXPECT_EQ(e.LastWriteTime, c.Time);
    EXPECT_EQ(e.CreationDate, 0x1111);
    uint16_t Y, Mo, D, H, Mi, S;
    GetDirEntryWriteDateAndTime(&e, &Y, &Mo, &D, &H, &Mi, &S);
    EXPECT_EQ(Y, c.Y);
    EXPECT_EQ(Mo, c.Mo);
    EXPECT_EQ(D, c.D);
    EXPECT_EQ(H, c.H);
    EXPECT_EQ(Mi, c.Mi);
    EXPECT_EQ(S, c.SBack);
  }
}

TEST(Names, Validation) {
  struct {
    const char* Name;
    bool Valid;
    // The second check also takes one closing backslash after a valid name. A backslash alone is
    // refused, as is one after a name that is too long.
    bool ValidWithSlash;
  } aCases[] = {
      {"README.TXT", true, true},
      {"readme.txt", true, true},
      {"ABCDEFGH.ABC", true, true},
      {"ABCDEFGHI", false, false},
      {"A.BCDE", false, false},
      {"A.B.C", false, false},
      {"", false, false},
      {".TXT", false, false},
      {"A B", false, false},
      {"A+B", false, false},
      {"A.", true, true},
      {".", false, false},
      {"..", false, false},
      {"DIR\\", false, true},
      {"\\", false, false},
      {"DIR/", false, false},
      {"\xE5"
       "ABC",
       true, true},
      {"A\xE5", true, true},
      {"\x05"
       "ABC",
       false, false},
      {"\x81"
       "BC",
       true, true},
      {"A\x01", false, false},
      {"ABCDEFGH.ABCD\\", false, false},
  };
  for (auto& c : aCases) {
    EXPECT_EQ(IsValid8Dot3Name(c.Name) != 0, c.Valid) << c.Name;
    EXPECT_EQ(IsValid8Dot3NameAndSlash(c.Name) != 0, c.ValidWithSlash) << c.Name;
  }
  for (const char* p = aInvalid8Dot3NameChars; *p; p++) {
    char aName[4] = {'A', *p, 'B', 0};
    // The dot is passed over because "A.B" is a valid name.
    if (*p != '.') {
      EXPECT_FALSE(IsValid8Dot3Name(aName)) << aName;
    }
  }
  EXPECT_EQ(aInvalid8Dot3NameChars[16], 0);
  EXPECT_EQ(std::strlen(aInvalid8Dot3NameChars), 16u);
}

TEST(Names, ConversionBothWays) {
  struct {
    const char* Name;
    // Nonzero lets the name end in a backslash, which is accepted but not stored.
    int16_t Slash;
    const char* Stored;
    const char* Back;
  } aCases[] = {
      {"read.me", 0, "READ    ME ", "READ.ME"},
      {"DIR\\", 1, "DIR        ", "DIR"},
      {"NOEXT", 0, "NOEXT      ", "NOEXT"},
      {"A.", 0, "A          ", "A"},
      {"abcdefgh.xyz", 0, "ABCDEFGHXYZ", "ABCDEFGH.XYZ"},
      // A first character E5h is stored as 05h, so that it does not mark the entry deleted.
      {"\xE5"
       "X.Y",
       0,
       "\x05"
       "X      Y  ",
       "\xE5"
       "X.Y"},
      {"A\xE5.\xE5", 0, "A\xE5      \xE5  ", "A\xE5.\xE5"},
  };
  for (auto& c : aCases) {
    tFATDirectoryEntry e{};
    ASSERT_TRUE(_8Dot3NameToDirEntryName(c.Name, &e, c.Slash)) << c.Name;
    // The stored name is 11 bytes padded with spaces and has no terminator, so the length is given
    // explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(e.Name), 11), c.Stored);
    // Room for the longest result: 8 characters, the dot, 3 more and the terminator.
    char aBuf[13];
    EXPECT_STREQ(DirEntryNameToASCIIZ(&e, aBuf), c.Back);
  }
  tFATDirectoryEntry e;
  // The fill shows that a refused name leaves the first byte of the entry as it was.
  std::memset(&e, 'Q', sizeof e);
  EXPECT_FALSE(_8Dot3NameToDirEntryName("DIR\\", &e, 0));
  EXPECT_FALSE(_8Dot3NameToDirEntryName("A.B.C", &e, 1));
  EXPECT_EQ(e.Name[0], 'Q');
  char aBuf[13];
  // E5h marks a deleted entry and 00h an unused one; neither has a name to give, so the result is
  // an empty string.
  e.Name[0] = 0xE5;
  EXPECT_STREQ(DirEntryNameToASCIIZ(&e, aBuf), "");
  e.Name[0] = 0x00;
  EXPECT_STREQ(DirEntryNameToASCIIZ(&e, aBuf), "");
}

TEST(Names, UpcaseAndPermanentErrors) {
  EXPECT_EQ(upcase('a'), 'A');
  EXPECT_EQ(upcase('z'), 'Z');
  EXPECT_EQ(upcase('A'), 'A');
  // '{' directly follows 'z' in ASCII, so it catches a range that is one too long. The next line
  // checks that a byte above 7Fh is left alone, also where char is signed.
  EXPECT_EQ(upcase('{'), '{');
  EXPECT_EQ(upcase('\xE1'), '\xE1');
  // Walks the codes by number, so a result code added after ior_ERR_MEDIA_CHANGED is not covered
  // until this bound moves.
  for (int r = ior_OK; r <= ior_ERR_MEDIA_CHANGED; r++)
    EXPECT_EQ(IsPermanentError(static_cast<tIORes>(r)) != 0, r == ior_ERR_IO || r == ior_ERR_MEDIA_CHANGED);
}
