// Discovery, drive letters, mounting and the engine's sector access, over memory disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/engine/disklayout.h"
#include "support/engine/memdisk.h"

using namespace korvane;
using namespace kvtest;

namespace {

// One expected or discovered partition: the BIOS drive it lies on and its start as an absolute
// sector of that drive. The tests list these in drive-letter order, C: first.
struct Found {
  uint8_t Drive;
  uint32_t Start;
};

// Collects the existing disks from slot 2 (C:) to slot 25 (Z:); slots 0 and 1 belong to the
// floppies and are left out. Slots without a disk are skipped, so a position in the result matches
// a letter only while the letters are given out without gaps.
std::vector<Found> Partitions(const tFATFS& FS) {
  std::vector<Found> v;
  for (int n = 2; n < 26; n++)
    if (FS.aLogicDisks[n].Exists)
      v.push_back(
          {FS.aLogicDisks[n].DiskLocation.BIOSDrive, FS.aLogicDisks[n].DiskLocation.PartitionEntry.StartSectorLBA});
  return v;
}

// Compares drive and start letter by letter. The last check takes the partitions for the whole
// disk count, so it holds only in tests without floppy drives, since those are counted in
// LogicDisksCount as well.
void ExpectPartitions(const tFATFS& FS, const std::vector<Found>& Expected) {
  std::vector<Found> Got = Partitions(FS);
  // Stops before the loop could index past the shorter list. An ASSERT in a helper leaves only the
  // helper: the calling test runs on after it.
  ASSERT_EQ(Got.size(), Expected.size());
  for (size_t i = 0; i < Got.size(); i++) {
    EXPECT_EQ(Got[i].Drive, Expected[i].Drive) << "disk " << char('C' + i);
    EXPECT_EQ(Got[i].Start, Expected[i].Start) << "disk " << char('C' + i);
  }
  EXPECT_EQ(FS.LogicDisksCount, static_cast<int16_t>(Expected.size()));
}

}  // namespace

// The active partition at 2000 becomes C: although it stands third in the table. The logical
// volume follows at 5000 + 63 = 5063, then the remaining primary at 100. The type 83h entry gets
// no letter.
TEST(Discovery, ActiveFAT32BeforeEarlierFAT16AndLogicalsBeforeOtherPrimaries) {
  MemDiskSet D;
  D.Drive(0x80).Resize(100000);
  WritePartitionTable(
      D.Drive(0x80), 0,
      {{0x00, 0x06, 100, 1000}, {0x00, 0x05, 5000, 3000}, {0x80, 0x0C, 2000, 2000}, {0x00, 0x83, 9000, 10}});
  WriteEBRChain(D.Drive(0x80), 5000, {{0, 0x01, 63, 500}});
  D.Init();
  ExpectPartitions(D.FS, {{0x80, 2000}, {0x80, 5063}, {0x80, 100}});
}

// No partition is active here, so each drive's primary at 63 comes first: C: on 80h, D: on 81h.
// Then come both logicals of 80h, at 4000 + 63 and 4000 + 2000 + 63, and only then those of 81h.
// The extended entry stands before the primary in each table, which must not change the order.
TEST(Discovery, TwoDisksPrimariesFirstThenLogicalsDiskByDisk) {
  MemDiskSet D;
  for (uint8_t Drive : {0x80, 0x81}) {
    D.Drive(Drive).Resize(100000);
    WritePartitionTable(D.Drive(Drive), 0, {{0x00, 0x0F, 4000, 9000}, {0x00, 0x04, 63, 3000}});
    WriteEBRChain(D.Drive(Drive), 4000, {{0, 0x06, 63, 1000}, {2000, 0x0E, 63, 1000}});
  }
  D.Init();
  ExpectPartitions(D.FS, {{0x80, 63}, {0x81, 63}, {0x80, 4063}, {0x80, 6063}, {0x81, 4063}, {0x81, 6063}});
}

// The second EBR lies at 1000 + 500 = 1500, and its volume 63 sectors after that EBR, at 1563.
// Counted from the extended start instead, the volume would be looked for at 1063, where the first
// one already is.
TEST(Discovery, LogicalStartIsRelativeToItsEBRAndTheLinkToTheExtendedStart) {
  MemDiskSet D;
  D.Drive(0x80).Resize(100000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x00, 0x05, 1000, 9000}});
  WriteEBRChain(D.Drive(0x80), 1000, {{0, 0x06, 63, 400}, {500, 0x06, 63, 400}});
  D.Init();
  ExpectPartitions(D.FS, {{0x80, 1063}, {0x80, 1563}});
  EXPECT_EQ(D.CountTouching(false, 0x80, 2500), 0u);
  // The entry is kept as found, with its start made absolute.
  EXPECT_EQ(D.FS.aLogicDisks[2].DiskLocation.PartitionEntry.PartitionType, 0x06);
  EXPECT_EQ(D.FS.aLogicDisks[2].DiskLocation.PartitionEntry.SectorsCount, 400u);
}

// Four drives, of which only the last yields a volume. Drives 80h to 82h fail in three different
// ways (no FAT type, a read error, no signature), and none of them may end the search or use up a
// letter, so the volume on 83h becomes C:.
TEST(Discovery, NonFATTypesGiveNoDiskAndUnreadableTablesArePassedOver) {
  MemDiskSet D;
  D.Drive(0x80).Resize(10000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x83, 63, 1000}, {0x00, 0x07, 2000, 1000}});
  D.Drive(0x81).Resize(10000);
  WritePartitionTable(D.Drive(0x81), 0, {{0x80, 0x06, 63, 1000}});
  D.FailRead(0x81, 0);          // MBR of 81h unreadable
  D.Drive(0x82).Resize(10000);  // no signature
  D.Drive(0x83).Resize(10000);
  WritePartitionTable(D.Drive(0x83), 0, {{0x00, 0x01, 77, 1000}});
  EXPECT_EQ(D.Init(), 1);
  ExpectPartitions(D.FS, {{0x83, 77}});
  // There is no floppy drive, so the first partition becomes the current disk.
  EXPECT_EQ(D.FS.CurrentLogicDiskNo, 2);
}

// Sector 0 of a hard disk as a whole formatted device leaves it: a volume's boot sector, whose
// bytes where a table would be are zeros, code, or an entry from sector 0 (mkfs.fat --mbr). Such
// a disk is one volume from sector 0, as long as its BPB says, and nothing in those bytes is
// followed; a sector 0 that names a partition is a table, even with a BPB in it.
TEST(Discovery, AWholeDiskVolumeFromSectorZero) {
  // The rows vary what lies in the partition table's place, the first entry's status byte and the
  // media byte. The first three must be taken as one volume from sector 0, the last two must not.
  struct {
    const char* What;
    std::vector<PartSpec> Table;  // written over the volume's boot sector; none: zeros
    uint8_t StatusOfSlot0;        // 0: as the table left it
    uint8_t Media;
    bool WholeDisk;
  } Cases[] = {
      {"zeros where a table would be", {}, 0, 0xF8, true},
      {"mkfs.fat --mbr's entry from sector 0", {{0x80, 0x06, 0, 40000}}, 0, 0xF8, true},
      {"boot code, with an extended type, in the table's place", {{0x00, 0x05, 300, 100}}, 0x41, 0xF0, true},
      {"a table naming a partition", {{0x80, 0x06, 2048, 30000}}, 0, 0xF8, false},
      {"no FAT media byte", {}, 0, 0x12, false},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    MemDiskSet D;
    D.Drive(0x80).Resize(40000);
    VolumeShape Shape = SmallFAT16();
    Shape.Media = c.Media;
    // The volume goes in first and the table over it, so that sector 0 ends up with both a BPB and
    // the case's table bytes.
    WriteVolume(D.Drive(0x80), 0, Shape);
    if (!c.Table.empty()) WritePartitionTable(D.Drive(0x80), 0, c.Table);
    // Byte 446 is the status byte of the first table entry. With 41h, neither 00h nor 80h, the
    // entry is no real partition, although its type 05h and start 300 look like a link to an EBR
    // at sector 300.
    if (c.StatusOfSlot0 != 0) D.Drive(0x80).At(0)[446] = c.StatusOfSlot0;
    // An ordinary partitioned drive follows in every case. It shows that a whole-disk volume takes
    // exactly one letter and the next drive gets the next one, and it leaves one partition to find
    // even where drive 80h gives none.
    D.Drive(0x81).Resize(10000);
    WritePartitionTable(D.Drive(0x81), 0, {{0x80, 0x06, 63, 5000}});
    WriteVolume(D.Drive(0x81), 63, SmallFAT16());
    EXPECT_EQ(D.Init(), 1);
    if (c.WholeDisk) {
      ExpectPartitions(D.FS, {{0x80, 0}, {0x81, 63}});
      EXPECT_EQ(D.FS.aLogicDisks[2].IsValid, 1);
      // The length comes from the BPB, not from a table entry: the entry in the second case claims
      // 40000 sectors.
      EXPECT_EQ(D.FS.aLogicDisks[2].VolumeSectorsCount, GetTotalSectorsCount(&D.FS.aLogicDisks[2].BPB));
      EXPECT_EQ(D.CountTouching(false, 0x80, 300), 0u) << "a link in the boot code was followed";
    } else {
      // The first disk found starts at 2048 where the table names a partition, and at 63 on drive
      // 81h where the media byte rules the volume out. Drive 81h's partition keeps the list from
      // being empty, which front() needs.
      EXPECT_NE(Partitions(D.FS).front().Start, 0u);
    }
  }
}

// With no disk at all Init reports 0 and the current disk is -1, so that number can't be used as
// an index before it is checked.
TEST(Discovery, NothingFound) {
  MemDiskSet D;
  EXPECT_EQ(D.Init(0), 0);
  EXPECT_EQ(D.FS.CurrentLogicDiskNo, -1);
  EXPECT_EQ(D.FS.LogicDisksCount, 0);
}

// A hint counts only if it names a disk that exists. Otherwise the first existing disk in letter
// order is taken: hint 2 with only a floppy A: gives 0, hint 3 with only C: gives 2, and the
// out-of-range 26 with A: and C: gives 0.
TEST(Discovery, CurrentDriveFromTheBootHint) {
  struct {
    bool FloppyA;
    bool FloppyB;
    bool Partition;
    int16_t Hint;
    int16_t Current;
  } aCases[] = {
      {true, false, true, 0, 0},   {true, false, true, 2, 2},   {true, false, false, 2, 0},
      {false, true, false, -1, 1}, {false, false, true, -1, 2}, {true, true, true, 1, 1},
      {false, false, true, 0, 2},  {true, false, true, 26, 0},  {false, false, true, 3, 2},
  };
  for (auto& c : aCases) {
    MemDiskSet D;
    if (c.FloppyA) D.Drive(0x00).Resize(2880);
    if (c.FloppyB) D.Drive(0x01).Resize(2880);
    if (c.Partition) {
      D.Drive(0x80).Resize(10000);
      WritePartitionTable(D.Drive(0x80), 0, {{0x00, 0x06, 63, 1000}});
    }
    EXPECT_EQ(D.Init(c.Hint), 1);
    EXPECT_EQ(D.FS.CurrentLogicDiskNo, c.Current) << c.FloppyA << c.FloppyB << c.Partition << " hint " << c.Hint;
    // Each bool adds 0 or 1, so a floppy drive counts as a disk as soon as the drive exists,
    // mounted or not.
    EXPECT_EQ(D.FS.LogicDisksCount, c.FloppyA + c.FloppyB + c.Partition);
    // The two floppy slots are filled in even in the cases where that drive is absent; only their
    // Exists and the count tell the difference.
    EXPECT_EQ(D.FS.aLogicDisks[0].IsFloppy, 1);
    EXPECT_EQ(D.FS.aLogicDisks[1].DiskLocation.BIOSDrive, 1);
  }
}

// Slots 2 to 25 hold 24 partitions. The active primary takes slot 2 and the first 23 of the 30
// logicals take slots 3 to 25, so the last slot holds the logical with index 22, at 1000 + 22 *
// 200 + 1 = 5401. The primary at 500, whose turn comes after the logicals, finds no room.
TEST(Discovery, TableFullAfter24Partitions) {
  MemDiskSet D;
  D.Drive(0x80).Resize(200000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, 100}, {0x00, 0x05, 1000, 100000}, {0x00, 0x06, 500, 100}});
  std::vector<LogicalSpec> L;
  // EBR number i lies i * 200 sectors after the extended start, with its volume in the sector
  // right behind it.
  for (uint32_t i = 0; i < 30; i++) L.push_back({i * 200, 0x06, 1, 100});
  WriteEBRChain(D.Drive(0x80), 1000, L);
  D.Init();
  EXPECT_EQ(D.FS.LogicDisksCount, 24);
  EXPECT_EQ(D.FS.aLogicDisks[25].DiskLocation.PartitionEntry.StartSectorLBA, 1000u + 22 * 200 + 1);
  // Discovery stopped at once: the third pass did not run.
  EXPECT_FALSE(
      IsPartitionAlreadyAdded(&D.FS, 0x80, &reinterpret_cast<tPartitionSector*>(D.Drive(0x80).At(0))->aPartitions[2]));
}

// Links count from the extended start at 1000, so a link of 0 leads back to the first EBR. In the
// first case that EBR names itself; in the second, EBR 1000 leads to 1300 and 1300 back to 1000.
// Following such a chain has to end, and a volume met again must not get a second letter.
TEST(DamagedTables, LoopingEBRChainsEndAndAddEachVolumeOnce) {
  struct {
    const char* What;
    uint32_t Link1;
    uint32_t Link2;
  } aCases[] = {
      {"EBR linking to itself", 0, 0},
      {"two EBRs linking to each other", 300, 0},
  };
  for (auto& c : aCases) {
    MemDiskSet D;
    D.Drive(0x80).Resize(100000);
    WritePartitionTable(D.Drive(0x80), 0, {{0x00, 0x05, 1000, 9000}});
    WritePartitionTable(D.Drive(0x80), 1000, {{0, 0x06, 63, 100}, {0, 0x05, c.Link1, 100}});
    if (c.Link1 != 0) WritePartitionTable(D.Drive(0x80), 1000 + c.Link1, {{0, 0x06, 63, 100}, {0, 0x05, c.Link2, 100}});
    D.Init();
    size_t Expected = c.Link1 != 0 ? 2 : 1;
    EXPECT_EQ(Partitions(D.FS).size(), Expected) << c.What;
    // MBR in passes 1 and 3, MBR and at most 64 EBRs in pass 2, one mount attempt per volume.
    EXPECT_LE(D.CountTransfers(false, 0x80), 2u + 65u + Expected) << c.What;
  }
}

// Entries that differ but start at the same sector name one volume: two letters for it would be
// two caches writing the same FAT unaware of each other.
TEST(DamagedTables, AVolumeStartGetsOneLetterOnly) {
  // Five entries name sector 63 or a volume of their own, and three letters come out. The active
  // primary is taken first, which is why the kept entry has status 80h and the 0Eh entry before it
  // is dropped as a duplicate.
  MemDiskSet D;
  D.Drive(0x80).Resize(100000);
  WritePartitionTable(
      D.Drive(0x80), 0,
      {{0x00, 0x0E, 63, 20000}, {0x80, 0x06, 63, 20000}, {0x00, 0x05, 30000, 9000}, {0x00, 0x06, 25000, 100}});
  // The first logical points back at the primary volume; the second is a volume of its own.
  WritePartitionTable(D.Drive(0x80), 30000, {{0, 0x06, 0u - 30000u + 63u, 20000}, {0, 0x05, 100, 200}});
  // The start 0 - 30100 + 63 wraps in 32 bits, so adding the EBR's sector 30100 gives 63 again, a
  // duplicate. The second entry is no link but a volume, at 30100 + 10 = 30110, and it gets a
  // letter too.
  WritePartitionTable(D.Drive(0x80), 30100, {{0, 0x01, 0u - 30100u + 63u, 20000}, {0, 0x01, 10, 100}});
  WriteVolume(D.Drive(0x80), 63, SmallFAT16());
  D.Init();
  ExpectPartitions(D.FS, {{0x80, 63}, {0x80, 30110}, {0x80, 25000}});
  EXPECT_EQ(D.FS.aLogicDisks[2].DiskLocation.PartitionEntry.PartitionStatus, 0x80);
}

// An extended partition starting at sector 0 would have the MBR read again as an EBR. Three reads
// of sector 0 are allowed, one for each pass of the discovery.
TEST(DamagedTables, ExtendedPartitionAtSectorZeroIsNotFollowed) {
  MemDiskSet D;
  D.Drive(0x80).Resize(100000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x00, 0x05, 0, 9000}, {0x00, 0x06, 63, 100}});
  D.Init();
  ExpectPartitions(D.FS, {{0x80, 63}});
  EXPECT_LE(D.CountTouching(false, 0x80, 0), 3u);
}

// The partition type is 06h in all three cases, so the FAT type can't come from the partition
// table. The cluster counts 100, 19809 and 68882 lie in the ranges of FAT12, FAT16 and FAT32.
TEST(Mounting, GeometryAndTypeFromTheBPB) {
  struct {
    const char* What;
    VolumeShape Spec;
    tFATType Type;
    uint32_t Clusters;
  } aCases[] = {
      {"FAT12", SmallFAT12(), ft_FAT12, 100},
      {"FAT16", SmallFAT16(), ft_FAT16, 19809},
      {"FAT32", SmallFAT32(), ft_FAT32, 68882},
  };
  for (auto& c : aCases) {
    MemDiskSet D;
    D.Drive(0x80).Resize(200000);
    WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, c.Spec.TotalSectors}});
    VolumeShape s = c.Spec;
    s.FSInfoHint = 777;
    WriteVolume(D.Drive(0x80), 63, s);
    D.Init();
    const tLogicDisk& L = D.FS.aLogicDisks[2];
    ASSERT_EQ(L.IsValid, 1) << c.What;
    EXPECT_EQ(L.FATType, c.Type) << c.What;
    EXPECT_EQ(L.ClustersCount, c.Clusters) << c.What;
    EXPECT_EQ(L.FAT1LBA, s.ReservedSectors) << c.What;
    EXPECT_EQ(L.SectorsPerFAT, s.SectorsPerFAT) << c.What;
    EXPECT_EQ(L.NumberOfFATs, 2) << c.What;
    EXPECT_EQ(L.VolumeSerialNumber, s.Serial) << c.What;
    uint32_t Root = s.ReservedSectors + 2 * s.SectorsPerFAT;
    // Directory entries are 32 bytes, rounded up to whole sectors: 224 entries would take 14
    // sectors. FAT32 has 0 root entries, which gives 0 sectors, so its data area starts right
    // after the FATs.
    uint32_t RootSectors = (s.RootEntries * 32 + 511) / 512;
    EXPECT_EQ(L.DataAreaLBA, Root + RootSectors) << c.What;
    // On FAT32 the root is a cluster chain from cluster 2, the first of the data area, so both
    // areas start at the same sector. On FAT12 and FAT16 the root lies between the FATs and the
    // data and is known by cluster number 0.
    EXPECT_EQ(L.RootDirectoryLBA, s.RootEntries ? Root : Root + RootSectors) << c.What;
    EXPECT_EQ(L.CurrentDirClusterNo, s.RootEntries ? 0u : 2u) << c.What;
    EXPECT_EQ(L.SectorsPerCluster, s.SectorsPerCluster) << c.What;
    // The hint 777 is set in every shape, but only FAT32 has an FSInfo sector to take it from. The
    // others start with FFFFFFFFh in its place.
    EXPECT_EQ(L.FirstClusterToCheckIfFree, c.Type == ft_FAT32 ? 777u : 0xFFFFFFFFu) << c.What;
    EXPECT_EQ(L.LastAccessTime, 0);
  }
}

// Each case spoils one thing in an otherwise valid FAT16 boot sector, so each check of the mount
// is met on its own. The last case clears the whole BPB but keeps the signature. The lambdas
// capture nothing, as they have to convert to plain function pointers.
TEST(Mounting, UnusableBootSectorsLeaveTheDiskUnmounted) {
  struct Case {
    const char* What;
    void (*Damage)(tFATBootSector*);
  };
  const Case aCases[] = {
      {"no signature", [](tFATBootSector* b) { b->Signature0xAA55 = 0; }},
      {"bytes per sector 0", [](tFATBootSector* b) { b->BPB.BPB1.BytesPerSector = 0; }},
      {"sectors per cluster 0", [](tFATBootSector* b) { b->BPB.BPB1.SectorsPerCluster = 0; }},
      {"no FAT", [](tFATBootSector* b) { b->BPB.BPB1.NumberOfFATs = 0; }},
      {"sectors per FAT 0", [](tFATBootSector* b) { b->BPB.BPB1.SectorsPerFAT1x = 0; }},
      {"total sectors 0", [](tFATBootSector* b) { b->BPB.BPB1.TotalSectorsCount16 = 0; }},
      {"all zero", [](tFATBootSector* b) { std::memset(&b->BPB, 0, sizeof b->BPB); }},
  };
  for (const Case& c : aCases) {
    MemDiskSet D;
    D.Drive(0x80).Resize(30000);
    WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, 20000}});
    WriteVolume(D.Drive(0x80), 63, SmallFAT16());
    c.Damage(reinterpret_cast<tFATBootSector*>(D.Drive(0x80).At(63)));
    D.Init();
    EXPECT_EQ(D.FS.aLogicDisks[2].IsValid, 0) << c.What;
    EXPECT_EQ(InitDisk(&D.FS, 2), ior_ERR_CORRUPT) << c.What;
    uint8_t aBuf[512];
    // Counted from here, after Init and InitDisk have made their own attempts, so that the
    // difference belongs to the one read below.
    size_t Before = D.CountTransfers(false);
    EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 0, 1, aBuf), ior_ERR_CORRUPT) << c.What;
    EXPECT_EQ(D.CountTransfers(false) - Before, 5u) << c.What << ": five mount attempts, no data read";
  }
}

// The FSInfo sector is sector 1 of the volume, 64 on the drive. Each of its three signatures is
// damaged in turn by flipping one byte, and any single one must keep the volume unmounted.
// InitDisk tries the mount afresh and has to fail the same way as during Init.
TEST(Mounting, FAT32NeedsItsFSInfoSector) {
  // An unreadable FSInfo sector gives the read's own result (here a changed medium).
  struct {
    const char* What;
    uint32_t Offset;
    bool Unreadable;
  } aCases[] = {{"leading signature", 0, false},
                {"structure signature", 484, false},
                {"trailing signature", 508, false},
                {"unreadable", 0, true}};
  for (auto& c : aCases) {
    MemDiskSet D;
    D.Drive(0x80).Resize(80000);
    WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x0C, 63, 70000}});
    WriteVolume(D.Drive(0x80), 63, SmallFAT32());
    if (c.Unreadable)
      D.FailRead(0x80, 64, ior_ERR_MEDIA_CHANGED);
    else
      D.Drive(0x80).At(64)[c.Offset] ^= 0xFF;
    D.Init();
    EXPECT_EQ(D.FS.aLogicDisks[2].IsValid, 0) << c.What;
    EXPECT_EQ(InitDisk(&D.FS, 2), c.Unreadable ? ior_ERR_MEDIA_CHANGED : ior_ERR_CORRUPT) << c.What;
    EXPECT_EQ(D.FS.aLogicDisks[2].IsValid, 0) << c.What;
  }
}

// Sector numbers given to the engine count from the volume's start: 500 is sector 563 of the
// drive. The volume's last sector is 19999, while the drive goes on to 29999, so only the engine's
// own check keeps a transfer out of the space behind the volume.
TEST(SectorAccess, AddsThePartitionStartAndStaysInsideTheVolume) {
  MemDiskSet D;
  D.Drive(0x80).Resize(30000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, 20000}});
  WriteVolume(D.Drive(0x80), 63, SmallFAT16());
  D.Drive(0x80).At(63 + 500)[7] = 0x5A;
  D.Init();
  uint8_t aBuf[1024] = {};
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 500, 1, aBuf), ior_OK);
  EXPECT_EQ(aBuf[7], 0x5A);
  aBuf[9] = 0xA5;
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 19999, 1, aBuf), ior_OK);
  EXPECT_EQ(D.Drive(0x80).At(63 + 19999)[9], 0xA5);
  D.ClearLog();
  // Past the last sector of the volume (the drive itself is larger): refused without a transfer.
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 20000, 1, aBuf), ior_ERR_CORRUPT);
  // The first sector is still inside, the second is not: the whole transfer is refused, not
  // shortened.
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 19999, 2, aBuf), ior_ERR_CORRUPT);
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 20000, 1, aBuf), ior_ERR_CORRUPT);
  // FFFFFFFFh + 2 wraps to 1, so a check that only compared the end of the transfer in 32 bits
  // would let this pass.
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 0xFFFFFFFFu, 2, aBuf), ior_ERR_CORRUPT);
  EXPECT_EQ(D.Transfers.size(), 0u);
  // Each of the four refusals counts as an error of the disk, although the drive was never asked.
  EXPECT_EQ(D.FS.aLogicDisks[2].MiscErrorsCount, 4u);
}

// The BIOS layer finds a floppy's medium by the record of the volume a transfer is for: every
// transfer of a mounted volume carries its boot sector's sectors per track, heads and sector
// count (the 16-bit count, or the 32-bit one where the 16-bit field is 0); the sectors read
// before a volume is known (partition tables, the boot sector and FSInfo sector of a mount)
// carry none.
TEST(SectorAccess, EveryTransferOfAMountedVolumeCarriesItsBootSectorsGeometry) {
  // The FAT32 case makes no writes because the engine refuses them on such volumes.
  struct {
    const char* What;
    uint8_t Drive;
    VolumeShape Shape;
    uint16_t Spt, Heads;
    bool Writes;
  } aCases[] = {
      {"1.44M floppy", 0x00, Floppy1440(), 18, 2, true},
      {"160K floppy", 0x01, Floppy160(), 8, 1, true},
      {"FAT32 partition, 32-bit sector count", 0x80, SmallFAT32(), 32, 8, false},
  };
  for (auto& c : aCases) {
    MemDiskSet D;
    VolumeShape s = c.Shape;
    s.SectorsPerTrack = c.Spt;
    s.Heads = c.Heads;
    uint32_t Start = 0;
    if (c.Drive >= 0x80) {
      Start = 63;
      D.Drive(c.Drive).Resize(Start + s.TotalSectors);
      WritePartitionTable(D.Drive(c.Drive), 0, {{0x80, 0x0C, Start, s.TotalSectors}});
    } else {
      D.Drive(c.Drive).Resize(s.TotalSectors);
    }
    WriteVolume(D.Drive(c.Drive), Start, s);
    D.Init();
    uint8_t DiskNo = c.Drive >= 0x80 ? 2 : c.Drive;
    uint8_t aBuf[512] = {};
    // Init leaves floppies unmounted, so this is what mounts them; the partition is already
    // mounted by then. In both cases the log now holds just the transfers made before the volume
    // was known.
    ASSERT_EQ(MountIfNeeded(&D.FS, DiskNo), ior_OK) << c.What;
    ASSERT_FALSE(D.Transfers.empty()) << c.What;
    for (const Transfer& t : D.Transfers) EXPECT_FALSE(t.HadGeometry) << c.What << ": sector " << t.LBA;
    D.ClearLog();
    EXPECT_EQ(DiskReadSectorLBA(&D.FS, DiskNo, 5, 1, aBuf), ior_OK) << c.What;
    if (c.Writes) {
      EXPECT_EQ(DiskWriteSectorLBA(&D.FS, DiskNo, 5, 1, aBuf), ior_OK) << c.What;
      // idle long enough: the floppy's boot sector is read again to see whether it was exchanged
      D.Now += 5;
      EXPECT_EQ(DiskReadSectorLBA(&D.FS, DiskNo, 5, 1, aBuf), ior_OK) << c.What;
    }
    // Two reads, one write and the repeated read of the boot sector make four on a floppy; the
    // partition has the single read. The exact count makes sure the boot sector check is among the
    // transfers examined below.
    ASSERT_EQ(D.Transfers.size(), c.Writes ? 4u : 1u) << c.What;
    for (const Transfer& t : D.Transfers) {
      ASSERT_TRUE(t.HadGeometry) << c.What << ": sector " << t.LBA;
      EXPECT_EQ(t.Geometry.SectorsPerTrack, c.Spt) << c.What;
      EXPECT_EQ(t.Geometry.HeadsPerCylinder, c.Heads) << c.What;
      EXPECT_EQ(t.Geometry.SectorsCount, s.TotalSectors) << c.What;
    }
  }
}

TEST(SectorAccess, NoSectorNumberWrapsRoundTheDrive) {
  // A volume 64 sectors before the end of the 32-bit sector range whose BPB claims 104 sectors:
  // its sector 64 would be sector 0 of the drive, the MBR.
  MemDiskSet D;
  // Start + 63 is FFFFFFFFh, and Start + 64 wraps to 0. All sectors asked for below are within the
  // 104 that the BPB claims, so the check against the volume's size alone doesn't stop them.
  const uint32_t Start = 0xFFFFFFC0u;
  D.Drive(0x80).Resize(0xFFFFFFFFu);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x01, Start, 104}});
  WriteVolume(D.Drive(0x80), Start, SmallFAT12());
  D.Init();
  ASSERT_EQ(D.FS.aLogicDisks[2].IsValid, 1);
  D.ClearLog();
  uint8_t aBuf[1024] = {};
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 62, 1, aBuf), ior_OK);
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 64, 1, aBuf), ior_ERR_CORRUPT);
  // Starts at FFFFFFFFh, and its second sector would be the MBR.
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 63, 2, aBuf), ior_ERR_CORRUPT);
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 70, 1, aBuf), ior_ERR_CORRUPT);
  EXPECT_EQ(D.Transfers.size(), 1u);
  EXPECT_EQ(D.CountTouching(true, 0x80, 0), 0u);
  // A FAT32 volume whose FSInfo sector number would wrap is not mounted.
  MemDiskSet E;
  // The start is FFFFFFF5h, so FSInfo sector 20 would wrap to sector 9 of the drive.
  const uint32_t Start32 = 0xFFFFFFFFu - 10;
  E.Drive(0x80).Resize(0xFFFFFFFFu);
  WritePartitionTable(E.Drive(0x80), 0, {{0x80, 0x0C, Start32, 70000}});
  tFATBootSector* b = reinterpret_cast<tFATBootSector*>(E.Drive(0x80).At(Start32));
  // A valid FAT32 layout apart from where it lies: 70000 sectors less 32 reserved and 2 * 543 for
  // the FATs leave 68882 clusters of one sector. The mount therefore gets as far as the FSInfo
  // sector and doesn't fail for another reason.
  b->BPB.BPB1 = {512, 1, 32, 2, 0, 0, 0xF8, 0, 63, 16, 0, 70000};
  b->BPB.BPB2.FAT32.SectorsPerFAT32 = 543;
  b->BPB.BPB2.FAT32.RootDirectoryClusterNo = 2;
  b->BPB.BPB2.FAT32.FSInfoSectorNo = 20;
  b->Signature0xAA55 = 0xAA55;
  // What a wrapped read would find: sector 9 of the drive holding the FSInfo signatures.
  tFAT32FSInfoSector* f = reinterpret_cast<tFAT32FSInfoSector*>(E.Drive(0x80).At(9));
  // With good signatures in sector 9 a wrapped read would make the mount succeed; without them it
  // would fail either way and the test would prove nothing.
  f->LeadingSignature0x41615252 = 0x41615252;
  f->StrucSignature0x61417272 = 0x61417272;
  f->TrailingSignature0xAA550000 = 0xAA550000;
  E.Init();
  EXPECT_EQ(E.FS.aLogicDisks[2].IsValid, 0);
  EXPECT_EQ(E.CountTouching(false, 0x80, 9), 0u);
}

TEST(SectorAccess, FailuresAreCountedAndLoggedWithTheirCallSite) {
  MemDiskSet D;
  D.Drive(0x80).Resize(30000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, 20000}});
  WriteVolume(D.Drive(0x80), 63, SmallFAT16());
  D.Init();
  D.FailRead(0x80, 63 + 100);
  D.FailWrite(0x80, 63 + 101, ior_ERR_IO);
  uint8_t aBuf[512] = {};
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 100, 1, aBuf), ior_ERR_IO);
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 101, 1, aBuf), ior_ERR_IO);
  EXPECT_EQ(D.FS.aLogicDisks[2].MiscErrorsCount, 2u);
  ASSERT_EQ(D.Messages.size(), 2u);
  // The text is compared whole: 12 is the number of ior_ERR_IO, and the mark after @ differs
  // between the read and the write path. Changing either in the engine means changing the expected
  // text here and in the floppy tests.
  EXPECT_EQ(D.Messages[0], "Read error, disk C:, res: 12 (@1215)\n");
  EXPECT_EQ(D.Messages[1], "Write error, disk C:, res: 12 (@1298)\n");
}

TEST(SectorAccess, WriteToADiskWhoseMountFailed) {
  MemDiskSet D;
  D.Drive(0x80).Resize(30000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, 20000}});  // no volume written
  D.Init();
  ASSERT_EQ(D.FS.aLogicDisks[2].IsValid, 0);
  D.ClearLog();
  uint8_t aBuf[512] = {};
  // A write doesn't try to mount: it fails at once, with no transfer and no message. The read
  // below does try, five times, each reading the boot sector at 63, and never gets to the data at
  // 63 + 5 = 68.
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 5, 1, aBuf), ior_ERR_MEDIA_CHANGED);
  EXPECT_TRUE(D.Transfers.empty());
  EXPECT_TRUE(D.Messages.empty());
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 5, 1, aBuf), ior_ERR_CORRUPT);
  EXPECT_EQ(D.CountTouching(false, 0x80, 63), 5u);
  EXPECT_EQ(D.CountTouching(false, 0x80, 68), 0u);
}

// The refusal comes before anything reaches the drive and is neither logged nor counted as an
// error of the disk, unlike a transfer that fails. Reading the same sector still works.
TEST(SectorAccess, FAT32VolumesTakeNoWrites) {
  MemDiskSet D;
  D.Drive(0x80).Resize(80000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x0C, 63, 70000}});
  WriteVolume(D.Drive(0x80), 63, SmallFAT32());
  D.Init();
  ASSERT_EQ(D.FS.aLogicDisks[2].IsValid, 1);
  D.ClearLog();
  uint8_t aBuf[512] = {};
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 5000, 1, aBuf), ior_ERR_IO);
  EXPECT_TRUE(D.Transfers.empty());
  EXPECT_TRUE(D.Messages.empty());
  EXPECT_EQ(D.FS.aLogicDisks[2].MiscErrorsCount, 0u);
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 5000, 1, aBuf), ior_OK);
}

// Floppy A: with a 1.44 MB volume of serial Serial.
static void PutFloppy(MemDiskSet& D, uint32_t Serial) {
  D.Drive(0x00).Resize(2880);
  // Drops everything the previous floppy held, so a test can tell from the image whether anything
  // old was written to the new one.
  D.Drive(0x00).Sectors.clear();
  WriteVolume(D.Drive(0x00), 0, Floppy1440(Serial));
}

TEST(Floppies, MountedOnFirstReadAndTrustedWhileInUse) {
  MemDiskSet D;
  PutFloppy(D, 0x1111);
  D.Init(0);
  // Init finds the drive but doesn't touch it: no sector is read until the first access.
  EXPECT_EQ(D.FS.aLogicDisks[0].IsValid, 0);
  EXPECT_TRUE(D.Transfers.empty());
  uint8_t aBuf[512];
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_OK);
  EXPECT_EQ(D.FS.aLogicDisks[0].IsValid, 1);
  EXPECT_EQ(D.FS.aLogicDisks[0].LastAccessTime, D.Now);
  // Exchanged within the idle interval: not noticed here.
  PutFloppy(D, 0x2222);
  D.Now += 1;
  D.ClearLog();
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_OK);
  EXPECT_EQ(D.Transfers.size(), 1u);
  // The old serial shows that the new volume hasn't been looked at; the one transfer was the
  // sector asked for.
  EXPECT_EQ(D.FS.aLogicDisks[0].VolumeSerialNumber, 0x1111u);
  // Idle long enough, same floppy: one extra read of sector 0, then trusted again.
  PutFloppy(D, 0x1111);
  D.Now += 5;
  D.ClearLog();
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_OK);
  ASSERT_EQ(D.Transfers.size(), 2u);
  // On a read the sector asked for comes first and the boot sector check second. The buffer can
  // thus already hold data of another floppy when the result says the medium changed, so the
  // result must be checked before the data is used.
  EXPECT_EQ(D.Transfers[1].LBA, 0u);
  EXPECT_TRUE(D.Transfers[1].HadGeometry);
  EXPECT_EQ(D.FS.aLogicDisks[0].LastAccessTime, D.Now);
}

// Two seconds are already enough for the check. The read fails, yet the new floppy is mounted by
// the time it returns, so the caller learns of the exchange once and can go on with the new
// volume.
TEST(Floppies, ExchangedAfterTwoSecondsIdle) {
  MemDiskSet D;
  PutFloppy(D, 0x1111);
  D.Init(0);
  uint8_t aBuf[512];
  ASSERT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_OK);
  // A changed FAT window of the old floppy.
  ASSERT_EQ(SetFATEntry(&D.FS, 0, 10, 0xFFF), ior_OK);
  // The change is only in the cache so far, which is the state that matters here: it belongs to
  // the floppy about to be taken out.
  ASSERT_EQ(Cache_GetIsDirty(&D.FS.aFATCacheEntries[0]), 1);
  PutFloppy(D, 0x2222);
  D.Now += 2;
  D.ClearLog();
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_ERR_MEDIA_CHANGED);
  ASSERT_EQ(D.Messages.size(), 1u);
  EXPECT_EQ(D.Messages[0], "Read error, disk A:, res: 13 (@1215)\n");
  const tLogicDisk& A = D.FS.aLogicDisks[0];
  EXPECT_EQ(A.IsValid, 1);
  EXPECT_EQ(A.VolumeSerialNumber, 0x2222u);
  EXPECT_EQ(A.MiscErrorsCount, 1u);  // the mount reset it, then this read counted
  // The slots are dropped, not written back: flushing them now would put the old floppy's FAT on
  // the new one. Flushing each afterwards succeeds because nothing is left to write.
  for (const tCacheEntry& e : D.FS.aFATCacheEntries) {
    EXPECT_EQ(e.IsValid, 0);
    EXPECT_EQ(e.IsDirty, 0);
  }
  for (int i = 0; i < 4; i++) EXPECT_EQ(FATImageFlush(&D.FS.aFATCacheEntries[i]), 1);
  EXPECT_EQ(D.CountTransfers(true), 0u);
  EXPECT_EQ(ReadFATEntry(D.Drive(0x00), 0, Floppy1440(), 10), 0u);
}

// Both volumes have an unwritten FAT change in the shared cache when the drive itself reports the
// exchange, so no idle time is needed. Dropping every slot would lose the change made on C:.
TEST(Floppies, DriveReportedChangeDropsTheSlotsOfThatDriveOnly) {
  MemDiskSet D;
  PutFloppy(D, 0x1111);
  D.Drive(0x80).Resize(30000);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, 20000}});
  WriteVolume(D.Drive(0x80), 63, SmallFAT16());
  D.Init(0);
  ASSERT_EQ(SetFATEntry(&D.FS, 0, 10, 0xFFF), ior_OK);
  ASSERT_EQ(SetFATEntry(&D.FS, 2, 10, 0xFFFF), ior_OK);
  D.ReportMediaChange(0x00);
  uint8_t aBuf[512];
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_ERR_MEDIA_CHANGED);
  int DirtyOfC = 0, ValidOfA = 0;
  for (int i = 0; i < 4; i++) {
    // Slot i of aFATCacheEntries belongs to the disk named in aFATImages[i], so the two arrays are
    // read side by side.
    if (D.FS.aFATImages[i].DiskNo == 2 && D.FS.aFATCacheEntries[i].IsDirty) DirtyOfC++;
    if (D.FS.aFATImages[i].DiskNo == 0 && D.FS.aFATCacheEntries[i].IsValid) ValidOfA++;
  }
  EXPECT_EQ(DirtyOfC, 1);
  EXPECT_EQ(ValidOfA, 0);
}

// A write can't be taken back, so the order is the reverse of a read's: the boot sector is
// compared first, and on a new serial the data isn't written at all. The new floppy is mounted,
// but the write isn't repeated on it; that is left to the caller.
TEST(Floppies, WriteChecksForAnExchangeFirst) {
  MemDiskSet D;
  PutFloppy(D, 0x1111);
  D.Init(0);
  uint8_t aBuf[512] = {};
  ASSERT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_OK);
  PutFloppy(D, 0x3333);
  D.Now += 10;
  D.ClearLog();
  aBuf[0] = 0x77;
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 0, 40, 1, aBuf), ior_ERR_MEDIA_CHANGED);
  EXPECT_EQ(D.CountTransfers(true), 0u);
  ASSERT_EQ(D.Messages.size(), 1u);
  EXPECT_EQ(D.Messages[0], "Write error, disk A:, res: 13 (@1298)\n");
  EXPECT_EQ(D.FS.aLogicDisks[0].VolumeSerialNumber, 0x3333u);
}
