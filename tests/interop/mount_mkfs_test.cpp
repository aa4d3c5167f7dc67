// Volumes made by mkfs.fat mount with the geometry and type that their BPBs give: a floppy, and
// FAT16, FAT12 and FAT32 partitions of a hard-disk image with an MBR and an extended partition.
// fsck.fat -v is the oracle for the geometry; fsck.fat -n checks the FAT after the engine's changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "support/engine/disklayout.h"
#include "support/peers/fattools.h"
#include "support/engine/memdisk.h"

using namespace korvane;
using namespace kvtest;

namespace {

// Formats images with mkfs.fat, loads them into an in-memory drive and compares the mounted
// volume's descriptor with what fsck.fat prints about the same sectors. RunFsck turns that text
// into numbers by way of Match, and ExpectGeometry sets them against a tLogicDisk. Two tests stop
// at the geometry; the others also change the FAT and send requests at the very edge of a volume.
// In each test the image is loaded first, any partition tables are written into the loaded drive
// next, and only then does Init run.
struct FsckGeometry {
  uint32_t FirstFAT = 0, FATs = 0, Bits = 0, SectorsPerFAT = 0, RootSector = 0, RootCluster = 0, DataSector = 0,
           Clusters = 0;
};

// Gives the pattern's first capture group as a number. Text that doesn't match gives 0xFFFFFFFF
// rather than 0, so a line absent from the output can't pass for a real zero in a comparison.
uint32_t Match(const std::string& Text, const char* Pattern) {
  std::smatch m;
  if (!std::regex_search(Text, m, std::regex(Pattern))) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::stoul(m[1]));
}

FsckGeometry RunFsck(const std::string& Path) {
  std::string Out;
  // The exit status is dropped, as only the printed text counts here; -n keeps fsck.fat from
  // altering the image.
  RunCommand("'" + ToolPath("fsck.fat") + "' -n -v '" + Path + "'", &Out);
  FsckGeometry g;
  g.FirstFAT = Match(Out, R"(First FAT starts at byte \d+ \(sector (\d+)\))");
  g.FATs = Match(Out, R"((\d+) FATs, \d+ bit entries)");
  g.Bits = Match(Out, R"(\d+ FATs, (\d+) bit entries)");
  g.SectorsPerFAT = Match(Out, R"(bytes per FAT \(= (\d+) sectors\))");
  // fsck.fat prints a root sector for a fixed root and a root cluster for FAT32, so one of these
  // two fields ends up as 0xFFFFFFFF. Check the type before using either.
  g.RootSector = Match(Out, R"(Root directory starts at byte \d+ \(sector (\d+)\))");
  g.RootCluster = Match(Out, R"(Root directory start at cluster (\d+))");
  g.DataSector = Match(Out, R"(Data area starts at byte \d+ \(sector (\d+)\))");
  g.Clusters = Match(Out, R"((\d+) data clusters)");
  return g;
}

// Sector numbers are compared without adding a partition start, so Path given to RunFsck must be
// an image whose sector 0 is the volume's boot sector.
void ExpectGeometry(const tLogicDisk& L, const FsckGeometry& g, tFATType Type, uint32_t Serial, const char* What) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(L.IsValid, 1) << What;
  EXPECT_EQ(L.FATType, Type) << What;
  EXPECT_EQ(g.Bits, Type == ft_FAT12 ? 12u : Type == ft_FAT16 ? 16u : 32u) << What;
  EXPECT_EQ(L.FAT1LBA, g.FirstFAT) << What;
  EXPECT_EQ(L.NumberOfFATs, g.FATs) << What;
  EXPECT_EQ(L.SectorsPerFAT, g.SectorsPerFAT) << What;
  EXPECT_EQ(L.DataAreaLBA, g.DataSector) << What;
  EXPECT_EQ(L.ClustersCount, g.Clusters) << What;
  if (Type == ft_FAT32) {
    EXPECT_EQ(L.CurrentDirClusterNo, g.RootCluster) << What;
    // Data clusters are numbered from 2, so a root at cluster 2 lies exactly at DataAreaLBA.
    EXPECT_EQ(L.RootDirectoryLBA, L.DataAreaLBA + (g.RootCluster - 2) * L.BPB.BPB1.SectorsPerCluster) << What;
  } else {
    EXPECT_EQ(L.RootDirectoryLBA, g.RootSector) << What;
    EXPECT_EQ(L.CurrentDirClusterNo, 0u) << What;
  }
  EXPECT_EQ(L.VolumeSerialNumber, Serial) << What;
}

}  // namespace

TEST(MkfsVolumes, Floppy) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  TempDir T;
  std::string Img = T.File("a.img");
  ASSERT_EQ(MkfsFat(Img, 0, 2880, "-i 1234ABCD"), 0);
  MemDiskSet D;
  ASSERT_TRUE(D.Drive(0x00).LoadFile(Img));
  EXPECT_EQ(D.Init(0), 1);
  EXPECT_EQ(D.FS.CurrentLogicDiskNo, 0);
  uint8_t aBuf[512];
  ASSERT_EQ(DiskReadSectorLBA(&D.FS, 0, 0, 1, aBuf), ior_OK);
  ExpectGeometry(D.FS.aLogicDisks[0], RunFsck(Img), ft_FAT12, 0x1234ABCD, "floppy");
}

TEST(MkfsVolumes, PartitionsOfAHardDisk) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  TempDir T;
  std::string Img = T.File("hd.img");
  struct Part {
    uint32_t Start, Count;
    const char* Options;
    tFATType Type;
    uint32_t Serial;
  };
  // Listed in the order the volumes are expected in the logic disk slots: the primary, then the
  // logical ones along the chain.
  const Part aParts[] = {
      {2048, 40000, "-F 16 -i 16161616", ft_FAT16, 0x16161616},
      {50063, 8000, "-F 12 -i 12121212", ft_FAT12, 0x12121212},
      {60063, 70000, "-F 32 -s 1 -i 32323232", ft_FAT32, 0x32323232},
  };
  for (const Part& p : aParts) ASSERT_EQ(MkfsFat(Img, p.Start, p.Count, p.Options), 0) << p.Options;
  MemDiskSet D;
  ASSERT_TRUE(D.Drive(0x80).LoadFile(Img));
  // The extended entry stands before the primary on purpose: slot order must not follow table
  // order. It spans 50000 to 130063, where the last logical volume ends (60063 + 70000).
  WritePartitionTable(D.Drive(0x80), 0, {{0x00, 0x05, 50000, 80063}, {0x80, 0x06, 2048, 40000}});
  // The chain's offsets count from the extended partition's start: 50000 + 0 + 63 = 50063 and
  // 50000 + 10000 + 63 = 60063, the starts in aParts.
  WriteEBRChain(D.Drive(0x80), 50000, {{0, 0x01, 63, 8000}, {10000, 0x0C, 63, 70000}});
  EXPECT_EQ(D.Init(2), 1);
  for (int i = 0; i < 3; i++) {
    const tLogicDisk& L = D.FS.aLogicDisks[2 + i];
    EXPECT_EQ(L.DiskLocation.PartitionEntry.StartSectorLBA, aParts[i].Start) << i;
    std::string Part = T.File("p" + std::to_string(i) + ".img");
    // Cuts the partition out into its own file, so that fsck.fat counts sectors from the volume's
    // start as the descriptor does.
    ASSERT_TRUE(D.Drive(0x80).SaveFile(Part, aParts[i].Start, aParts[i].Count));
    ExpectGeometry(L, RunFsck(Part), aParts[i].Type, aParts[i].Serial, aParts[i].Options);
  }
  // Three volumes fill slots 2 to 4; the extended partition itself must not take one.
  EXPECT_FALSE(D.FS.aLogicDisks[5].Exists);
}

TEST(MkfsVolumes, ChainsGrownAndFreedLeaveAConsistentFAT) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  TempDir T;
  for (const char* Options : {"-F 12", "-F 16 -s 1"}) {
    std::string Img = T.File("v.img");
    std::remove(Img.c_str());
    ASSERT_EQ(MkfsFat(Img, 0, 16384, Options), 0);
    std::string Data = T.File("data.bin");
    ASSERT_EQ(RunCommand("head -c 20000 /dev/urandom > '" + Data + "'"), 0);
    ASSERT_EQ(Mtools("mcopy", Img, 0, "'" + Data + "' ::DATA.BIN"), 0);
    // Served as drive A:, which takes a volume that starts at sector 0 of its medium.
    MemDiskSet D;
    ASSERT_TRUE(D.Drive(0x00).LoadFile(Img));
    D.Init(0);
    ASSERT_EQ(InitDisk(&D.FS, 0), ior_OK) << Options;
    // Grow a chain of 6, give most of it back, then all of it: the FAT must end as it began.
    uint32_t First = 0;
    // First is 0 because no chain exists yet, and receives the new chain's first cluster. No
    // directory entry refers to this chain, so any cluster left allocated would be an orphan for
    // fsck.fat to report.
    ASSERT_EQ(GrowClusterChain(&D.FS, 0, &First, 6), ior_OK) << Options;
    ASSERT_EQ(TruncateClusterChain(&D.FS, 0, First, 2), ior_OK) << Options;
    uint32_t v;
    // Two clusters were kept: the entry of First gives the second cluster, and that one's entry
    // must be the end mark.
    ASSERT_EQ(GetFATEntry(&D.FS, 0, First, &v), ior_OK);
    ASSERT_EQ(GetFATEntry(&D.FS, 0, v, &v), ior_OK);
    EXPECT_EQ(GetFATEntryType(D.FS.aLogicDisks[0].FATType, v), fet_LAST_CLUSTER);
    ASSERT_EQ(TruncateClusterChain(&D.FS, 0, First, 0), ior_OK) << Options;
    // Changed FAT sectors may still be only in the cache; SaveFile copies the drive, so the flush
    // has to come first.
    for (tCacheEntry& e : D.FS.aFATCacheEntries) ASSERT_EQ(FATImageFlush(&e), 1);
    ASSERT_TRUE(D.Drive(0x00).SaveFile(Img));
    std::string Out;
    EXPECT_EQ(RunCommand("'" + ToolPath("fsck.fat") + "' -n '" + Img + "'", &Out), 0) << Options << "\n" << Out;
    std::string Back = T.File("back.bin");
    ASSERT_EQ(Mtools("mcopy", Img, 0, "::DATA.BIN '" + Back + "'"), 0);
    EXPECT_EQ(RunCommand("cmp '" + Data + "' '" + Back + "'"), 0) << Options;
    std::remove(Back.c_str());
  }
}

// A FAT32 volume of fewer than 65,525 clusters (mkfs.fat -F 32 of 8 MB) is FAT32 by its layout,
// with its root chained; a FAT16 volume whose boot sector claims more sectors than its partition
// entry holds is used up to the entry's end: its transfers stop there and only the clusters
// wholly inside are counted.
TEST(MkfsVolumes, LayoutByTheBootSectorAndTheEntry) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  TempDir T;
  std::string Img = T.File("hd.img");
  const uint32_t Fat32Start = 2048, Fat32Sectors = 16384, Fat16Start = 20480, Fat16Made = 20000, Fat16Entry = 12000;
  ASSERT_EQ(MkfsFat(Img, Fat32Start, Fat32Sectors, "-F 32 -s 1 -i 32320001"), 0);
  ASSERT_EQ(MkfsFat(Img, Fat16Start, Fat16Made, "-F 16 -s 1 -i 16160001"), 0);
  MemDiskSet D;
  ASSERT_TRUE(D.Drive(0x80).LoadFile(Img));
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x0C, Fat32Start, Fat32Sectors}, {0x00, 0x06, Fat16Start, Fat16Entry}});
  EXPECT_EQ(D.Init(2), 1);

  std::string Part = T.File("p32.img");
  ASSERT_TRUE(D.Drive(0x80).SaveFile(Part, Fat32Start, Fat32Sectors));
  FsckGeometry g = RunFsck(Part);
  ASSERT_LT(g.Clusters, 65525u);
  const tLogicDisk& F = D.FS.aLogicDisks[2];
  ExpectGeometry(F, g, ft_FAT32, 0x32320001, "small FAT32");
  EXPECT_EQ(F.IsRootDirChained, 1);
  EXPECT_EQ(F.RootDirClusterNo, g.RootCluster);
  EXPECT_EQ(F.RootDirSectorsCount, 0u);
  EXPECT_EQ(F.VolumeSectorsCount, Fat32Sectors);

  Part = T.File("p16.img");
  ASSERT_TRUE(D.Drive(0x80).SaveFile(Part, Fat16Start, Fat16Made));
  g = RunFsck(Part);
  const tLogicDisk& S = D.FS.aLogicDisks[3];
  ASSERT_EQ(S.IsValid, 1);
  EXPECT_EQ(S.FATType, ft_FAT16);
  EXPECT_EQ(g.Bits, 16u);
  EXPECT_EQ(S.IsRootDirChained, 0);
  EXPECT_EQ(S.RootDirClusterNo, 0u);
  EXPECT_EQ(S.RootDirectoryLBA, g.RootSector);
  EXPECT_EQ(S.DataAreaLBA, g.DataSector);
  EXPECT_EQ(S.VolumeSectorsCount, Fat16Entry);
  EXPECT_EQ(S.ClustersCount, Fat16Entry - g.DataSector);  // one sector per cluster
  EXPECT_LT(S.ClustersCount, g.Clusters);
  uint8_t aBuf[512];
  D.ClearLog();
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 3, Fat16Entry - 1, 1, aBuf), ior_OK);
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 3, Fat16Entry, 1, aBuf), ior_ERR_CORRUPT);
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 3, Fat16Entry, 1, aBuf), ior_ERR_CORRUPT);
  EXPECT_EQ(D.Transfers.size(), 1u) << "a transfer past the entry's end reached the drive";
  uint32_t v;
  EXPECT_EQ(GetFATEntry(&D.FS, 3, S.ClustersCount + 1, &v), ior_OK);
  EXPECT_EQ(GetFATEntry(&D.FS, 3, S.ClustersCount + 2, &v), ior_ERR_CORRUPT);
}

namespace {

// Mounts the volume image Img as floppy A: of a fresh engine; the mount's result.
tIORes MountAsFloppy(MemDiskSet& D, const std::string& Img) {
  if (!D.Drive(0x00).LoadFile(Img)) return ior_ERR_IO;
  D.Init(0);
  uint8_t aBuf[512];
  return DiskReadSectorLBA(&D.FS, 0, 0, 1, aBuf);
}

}  // namespace

// Volumes of every kind mkfs.fat makes mount with fsck.fat's geometry, from the FAT12 edge
// sizes (the biggest FAT12 and the smallest FAT16 it makes) to cluster sizes, FAT counts, root
// sizes, reserved areas and FAT32: no check that refuses a contradictory layout refuses one of
// these.
TEST(MkfsVolumes, EveryKindMountsWithFsckGeometry) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  struct {
    uint32_t Sectors;
    const char* Options;
    tFATType Type;
  } const kKinds[] = {
      {720, "-F 12", ft_FAT12},
      {2880, "-F 12 -s 1 -f 1", ft_FAT12},
      {8000, "-F 12 -s 2", ft_FAT12},
      {8200, "-F 12 -s 2 -r 16", ft_FAT12},  // about 4080 clusters: the edge of FAT12
      {16400, "-F 12 -s 4 -r 512", ft_FAT12},
      {32000, "-F 12 -s 8 -R 32", ft_FAT12},
      {65000, "-F 12 -s 16 -a", ft_FAT12},
      {8400, "-F 16 -s 2", ft_FAT16},  // about 4100 clusters: the edge of FAT16
      {20000, "-F 16 -s 1 -f 1", ft_FAT16},
      {38000, "-F 16 -s 2", ft_FAT16},
      {131000, "-F 16 -s 2 -r 1024", ft_FAT16},  // near FAT16's biggest cluster count
      {400000, "-F 16 -s 8 -R 8", ft_FAT16},
      {140000, "-F 32 -s 1", ft_FAT32},
      {600000, "-F 32 -s 8 -f 1", ft_FAT32},
  };
  TempDir T;
  for (const auto& k : kKinds) {
    std::string Img = T.File("v.img");
    std::remove(Img.c_str());
    ASSERT_EQ(MkfsFat(Img, 0, k.Sectors, std::string(k.Options) + " -i 0BADF00D"), 0) << k.Options;
    MemDiskSet D;
    ASSERT_EQ(MountAsFloppy(D, Img), ior_OK) << k.Options << " " << k.Sectors;
    ExpectGeometry(D.FS.aLogicDisks[0], RunFsck(Img), k.Type, 0x0BADF00D, k.Options);
  }
}

// A FAT that cannot hold an entry for every cluster contradicts the rest of its boot sector:
// mkfs.fat's volume with its sectors-per-cluster byte made smaller has more clusters than its
// FAT has entries (FAT16 -s 2 made 1: 37,802 clusters, room for 18,942). fsck.fat and mtools
// refuse such a volume, and so does the mount: nothing is read past the boot sector and nothing
// is written.
TEST(MkfsVolumes, FATTooSmallForItsClustersIsRefused) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  KV_REQUIRE_TOOL("mdir", "mtools");
  struct {
    uint32_t Sectors;
    const char* Options;
    uint8_t SectorsPerCluster;
  } const kCases[] = {
      {38000, "-F 16 -s 2", 1},
      {200000, "-F 16 -s 8", 4},
      {16000, "-F 12 -s 4", 1},  // FAT16 by its cluster count, with a FAT12's FAT
      {600000, "-F 32 -s 8", 1},
  };
  TempDir T;
  for (const auto& c : kCases) {
    std::string Img = T.File("v.img");
    std::remove(Img.c_str());
    ASSERT_EQ(MkfsFat(Img, 0, c.Sectors, c.Options), 0) << c.Options;
    std::FILE* f = std::fopen(Img.c_str(), "r+b");
    ASSERT_TRUE(f);
    for (long Boot : {0L, 6L * 512}) {  // the boot sector, and FAT32's backup of it
      std::fseek(f, Boot + 13, SEEK_SET);
      std::fputc(c.SectorsPerCluster, f);
    }
    std::fclose(f);
    std::string Out;
    EXPECT_NE(RunCommand("'" + ToolPath("fsck.fat") + "' -n '" + Img + "'", &Out), 0) << c.Options << "\n" << Out;
    EXPECT_NE(Out.find("only space for"), std::string::npos) << c.Options << "\n" << Out;
    // mtools with its own checks on (the other tests skip them for geometry alone)
    EXPECT_NE(RunCommand("'" + ToolPath("mdir") + "' -i '" + Img + "' ::", &Out), 0) << c.Options << "\n" << Out;
    MemDiskSet D;
    EXPECT_EQ(MountAsFloppy(D, Img), ior_ERR_CORRUPT) << c.Options;
    EXPECT_EQ(D.FS.aLogicDisks[0].IsValid, 0) << c.Options;
    EXPECT_EQ(D.CountTransfers(true), 0u) << c.Options;
  }
}
