// The volumes the tests build are volumes the peers read: every shape of the one builder, on a
// floppy image and inside a partition, with files of several clusters and nested directories,
// passes fsck.fat -n, and mdir and mtype find what was put there; and so does what the builder
// adds to a volume mkfs.fat made, its shape read from the boot sector. A fault of the builder
// would otherwise hold the engine to a wrong oracle.
#include <gtest/gtest.h>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"
#include "support/programs/tempdir.h"

using namespace proof;
using namespace kvtest;

namespace {

struct ShapeCase {
  const char* Name;
  VolumeShape Shape;
  int Bits;
};

// The presets leave what the engine never reads unset (no label, no copy of a FAT32 boot
// sector, a made-up free count); a volume the peers accept has them.
VolumeShape Whole(VolumeShape s) {
  if (s.Label.empty()) s.Label = "NO NAME    ";
  if (s.RootEntries == 0) s.BackupBootSector = 6;
  return s;
}

std::vector<ShapeCase> Cases() {
  VolumeShape Big16 = SmallFAT16();
  Big16.SectorsPerCluster = 4;  // clusters of several sectors
  Big16.SectorsPerFAT = 20;
  VolumeShape Labelled = SmallFAT12();
  Labelled.Label = "BUILT      ";
  return {{"Floppy160", Floppy160(), 12},      {"Floppy1440", Whole(Floppy1440()), 12},
          {"SmallFAT12", Labelled, 12},        {"SmallFAT16", Whole(SmallFAT16()), 16},
          {"FAT16Cluster4", Whole(Big16), 16}, {"SmallFAT32", Whole(SmallFAT32()), 32}};
}

TEST(Builder, EveryShapeIsAVolumeThePeersRead) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  for (const ShapeCase& c : Cases()) {
    for (uint32_t Start : {0u, 63u}) {
      SCOPED_TRACE(std::string(c.Name) + (Start ? " in a partition" : " alone"));
      ScratchDir Tmp;
      const std::string Img = Tmp.Path() + "/disk.img";
      const VolumeShape& s = c.Shape;
      Bytes Disk(size_t(Start + s.TotalSectors) * 512, 0xA5);  // the volume must cover what lies there
      if (Start) {
        std::fill(Disk.begin(), Disk.begin() + 512, 0);
        SetPartition(Disk.data(), 0, c.Bits == 32 ? 0x0C : c.Bits == 16 ? 0x06 : 0x01, Start, s.TotalSectors, 0x80);
        SetSignature(Disk.data());
      }
      FATVolume v(Disk.data() + size_t(Start) * 512, s);
      v.Format();
      ASSERT_EQ(v.Bits(), c.Bits);
      const Bytes Big = Pattern(3 * v.ClusterBytes() + 100, 1), Small = Pattern(700, 2);
      v.AddFile(0, "BIG.TXT", Big);
      uint32_t Sub = v.AddDir(0, "SUB");
      v.AddFile(Sub, "INNER.TXT", Small);
      uint32_t Deep = v.AddDir(Sub, "DEEP");
      v.AddFile(Deep, "EMPTY.TXT", {});
      if (s.Label != "NO NAME    ") v.AddEntry(0, s.Label, 0x08, 0, 0);  // the label's own entry
      if (c.Bits == 32) Put32(v.Sector(s.FSInfoSector) + 488, v.FreeClustersCount());
      ASSERT_TRUE(WriteFile(Img, Disk));

      FsckVerdict f = Fsck(Img, Start, s.TotalSectors);
      ASSERT_TRUE(f.Ran);
      EXPECT_TRUE(f.Problems.empty()) << f.Output;
      const std::string Spec = VolumeSpec(Img, uint64_t(Start) * 512);
      auto Root = Mdir(Spec, "/");
      ASSERT_EQ(Root.count("BIG.TXT"), 1u);
      EXPECT_EQ(Root["BIG.TXT"].Size, Big.size());
      EXPECT_TRUE(Root["SUB"].IsDir);
      std::string Got;
      ASSERT_TRUE(Mtype(Spec, "/BIG.TXT", &Got));
      EXPECT_EQ(Got, std::string(Big.begin(), Big.end()));
      ASSERT_TRUE(Mtype(Spec, "/SUB/INNER.TXT", &Got));
      EXPECT_EQ(Got, std::string(Small.begin(), Small.end()));
      auto InDeep = Mdir(Spec, "/SUB/DEEP");
      ASSERT_EQ(InDeep.count("EMPTY.TXT"), 1u);
      EXPECT_EQ(InDeep["EMPTY.TXT"].Size, 0u);
    }
  }
}

// Attached to volumes mkfs.fat made (FAT12, FAT16, and FAT32 with its FSInfo count), the builder
// reads their layout from the boot sector and adds files and directories the peers find.
TEST(Builder, AttachedToMkfsVolumesItAddsWhatThePeersRead) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  struct {
    const char* Options;
    uint32_t Sectors;
    int Bits;
  } aCases[] = {{"-F 12", 2880, 12}, {"-F 16 -s 2", 40000, 16}, {"-F 32 -s 1", 70000, 32}};
  for (auto& c : aCases) {
    SCOPED_TRACE(c.Options);
    ScratchDir Tmp;
    const std::string Img = Tmp.Path() + "/disk.img";
    ASSERT_EQ(
        Sh("mkfs.fat " + std::string(c.Options) + " -C " + Img + " " + std::to_string(c.Sectors / 2) + " >/dev/null")
            .ExitCode,
        0);
    Bytes Disk = ReadFile(Img);
    FATVolume v = FATVolume::Attach(Disk.data());
    ASSERT_EQ(v.Bits(), c.Bits);
    // mkfs.fat may leave the last sectors of the image out of the volume (a whole track).
    ASSERT_LE(v.Shape().TotalSectors, c.Sectors);
    ASSERT_GT(v.Shape().TotalSectors, c.Sectors - 64);
    const Bytes Big = Pattern(3 * v.ClusterBytes() + 100, 3), Small = Pattern(700, 4);
    v.AddFile(0, "BIG.TXT", Big);
    uint32_t Sub = v.AddDir(0, "SUB");
    v.AddFile(Sub, "INNER.TXT", Small, 0x20, v.ClustersCount() - 10);  // far up the volume
    ASSERT_TRUE(WriteFile(Img, Disk));
    FsckVerdict f = Fsck(Img);
    ASSERT_TRUE(f.Ran);
    EXPECT_TRUE(f.Problems.empty()) << f.Output;
    std::string Got;
    ASSERT_TRUE(Mtype(Img, "/BIG.TXT", &Got));
    EXPECT_EQ(Got, std::string(Big.begin(), Big.end()));
    ASSERT_TRUE(Mtype(Img, "/SUB/INNER.TXT", &Got));
    EXPECT_EQ(Got, std::string(Small.begin(), Small.end()));
  }
}

}  // namespace
