// Disks whose layout the boot sector alone does not settle, made by mkfs.fat and filled by
// mtools: FAT32 volumes with fewer clusters than the count rule asks for (known by their layout,
// and never written, not even at shutdown), a volume whose boot sector claims more sectors than
// its partition entry holds (used only up to the entry's end), FAT16 entries carrying other
// systems' data in the word that FAT32 uses for the high cluster bits, and directory entries that
// name cluster 0 or 1.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

#define NEED_PEERS() \
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed"

std::string Text(size_t n, uint32_t seed) { return TextPattern(n, seed); }

// A hard-disk image of `sectors` sectors with one MBR entry; the volume is made by mkfs.fat.
void MakeDisk(const std::string& img, uint32_t sectors) {
  ASSERT_EQ(Sh("truncate -s " + std::to_string(uint64_t(sectors) * 512) + " " + img).ExitCode, 0);
}

void Mkfs(const std::string& img, uint32_t start, uint32_t sectors, const std::string& options) {
  std::string cmd =
      "mkfs.fat " + options + " --offset=" + std::to_string(start) + " " + img + " " + std::to_string(sectors / 2);
  ASSERT_EQ(Sh(cmd).ExitCode, 0) << cmd;
}

void WriteMBR(const std::string& img, const std::vector<std::array<uint32_t, 3>>& parts) {
  Bytes disk = ReadFile(img);
  std::memset(disk.data() + 446, 0, 64);
  for (size_t i = 0; i < parts.size(); i++)
    SetPartition(disk.data(), int(i), uint8_t(parts[i][0]), parts[i][1], parts[i][2], i == 0 ? 0x80 : 0);
  SetSignature(disk.data());
  ASSERT_TRUE(WriteFile(img, disk));
}

void Put(const std::string& spec, const std::string& dir, const std::string& path, const std::string& data) {
  std::string host = dir + "/host.bin";
  ASSERT_TRUE(WriteFile(host, Bytes(data.begin(), data.end())));
  ASSERT_TRUE(Mcopy(spec, host, path)) << path;
}

std::string Typed(const std::string& name, const std::string& data) { return name + "\n" + data + "\n"; }

// The root entry of a file on the volume at byte `volume` of disk, found by the one builder.
uint8_t* RootEntry(Bytes& disk, size_t volume, const std::string& name) {
  return FATVolume::Attach(disk.data() + volume).FindEntry(0, name);
}

// FAT32 volumes made by mkfs.fat -F 32, with fewer and with more clusters than 65,525. They are
// read like any FAT32 volume; every change is refused; and after the run the whole disk is byte
// for byte what it was, FSInfo sector included.
class SmallFat32 : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SmallFat32, ReadAndNeverWritten) {
  NEED_PEERS();
  const uint32_t sectors = GetParam(), start = 2048;
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/hd.img";
  MakeDisk(img, start + sectors);
  Mkfs(img, start, sectors, "-F 32 -s 1");
  WriteMBR(img, {{0x0C, start, sectors}});
  const std::string hello = Text(3000, 1), inner = Text(1500, 2);
  Bytes disk = ReadFile(img);
  // Written straight into the volume by the one builder: mtools takes a FAT32 volume of fewer
  // than 65,525 clusters for FAT16 and cannot fill it.
  FATVolume f = FATVolume::Attach(disk.data() + size_t(start) * 512);
  ASSERT_EQ(f.Bits(), 32);
  ASSERT_EQ(f.Shape().RootCluster, 2u);
  f.AddFile(0, "HELLO.TXT", Bytes(hello.begin(), hello.end()));
  f.AddFile(f.AddDir(0, "DIR1"), "INNER.TXT", Bytes(inner.begin(), inner.end()));
  // On the larger volume, a file past cluster 65,535: its entry's high cluster word counts.
  const bool high = sectors > 72000;
  const std::string highData = Text(1200, 3);
  if (high) f.AddFile(0, "HIGH.TXT", Bytes(highData.begin(), highData.end()), 0x20, 70000);
  ASSERT_TRUE(WriteFile(img, disk));
  FsckVerdict made = Fsck(img, start, sectors);
  ASSERT_TRUE(made.Ran && made.ExitCode == 0) << made.Output;
  const Bytes before = disk;

  Session s;
  s.Drives = {"--hd0", img};
  s.Lines = {"TIME",
             "DIR C:\\",
             "TYPE C:\\HELLO.TXT",
             "TYPE C:\\DIR1\\INNER.TXT",
             "CD C:\\DIR1",
             "PWD",
             "DIR",
             "CD ..",
             "PWD",
             "MD C:\\NEW",
             "MD C:\\DIR1\\NEW",
             "COPY C:\\HELLO.TXT C:\\X.TXT",
             "DEL C:\\HELLO.TXT",
             "RD C:\\DIR1"};
  const size_t typeHigh = s.Lines.size();
  if (high) s.Lines.push_back("TYPE C:\\HIGH.TXT");
  s.TimeoutSeconds = 60;
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;
  if (high) {
    EXPECT_EQ(o[typeHigh].substr(0, highData.size() + 10), Typed("HIGH.TXT", highData)) << o[typeHigh];
    o.pop_back();
  }
  auto listed = ParseDir(o[1]);
  EXPECT_TRUE(listed.count("HELLO.TXT") && listed["HELLO.TXT"].Size == 3000) << o[1];
  EXPECT_TRUE(listed.count("DIR1") && listed["DIR1"].IsDir) << o[1];
  EXPECT_EQ(o[2].substr(0, hello.size() + 11), Typed("HELLO.TXT", hello)) << o[2];
  EXPECT_EQ(o[3].substr(0, inner.size() + 11), Typed("INNER.TXT", inner)) << o[3];
  EXPECT_EQ(o[5], "C:\\DIR1\n");
  EXPECT_TRUE(ParseDir(o[6]).count("INNER.TXT")) << o[6];
  EXPECT_EQ(o[8], "C:\\\n");
  for (size_t i = 9; i < o.size(); i++) EXPECT_TRUE(Has(o[i], "Error")) << s.Lines[i] << ":\n" << o[i];
  EXPECT_TRUE(ReadFile(img) == before) << "the FAT32 disk changed";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallFat32, ::testing::Values(16384u, 65536u, 140000u),
                         [](const auto& info) { return std::to_string(info.param) + "_sectors"; });

// C: is made with more sectors than its partition entry gives it, and D: starts where the entry
// ends, over C:'s last sectors. C: is used only up to the entry's end: a copy that fits there is
// made, one that would need the sectors beyond fails, and D: keeps every byte.
TEST(ShortPartition, VolumeEndsAtItsPartitionEntry) {
  NEED_PEERS();
  const uint32_t cStart = 63, cEntry = 2000, cMade = 2100, dStart = cStart + cEntry, dSectors = 2000;
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/hd.img";
  MakeDisk(img, dStart + dSectors);
  Mkfs(img, cStart, cMade, "-F 12 -s 1");
  const std::string cs = VolumeSpec(img, uint64_t(cStart) * 512);
  const std::string tiny = Text(100, 3), small = Text(3000, 4);
  Put(cs, dir, "/TINY.TXT", tiny);
  Put(cs, dir, "/SMALL.TXT", small);
  // A filler that leaves free only the last 4 clusters inside the entry, and those beyond it.
  Bytes disk = ReadFile(img);
  const uint32_t dataStart = FATVolume::Attach(disk.data() + size_t(cStart) * 512).FirstDataSector();
  ASSERT_EQ(ShapeOfBoot(disk.data() + size_t(cStart) * 512).SectorsPerCluster, 1);
  uint32_t used = 1 + 6;  // TINY and SMALL, in clusters 2 to 8
  uint32_t filler = (cEntry - 4) - dataStart - used;
  Put(cs, dir, "/FILLER.BIN", Text(size_t(filler) * 512, 5));
  {
    // The filler took every cluster up to the last four inside the entry.
    Bytes filled = ReadFile(img);
    FATVolume v = FATVolume::Attach(filled.data() + size_t(cStart) * 512);
    uint32_t freeInside = 0;
    for (uint32_t c = 2; dataStart + c - 2 < cEntry; c++) freeInside += v.GetFAT(c) == 0;
    ASSERT_EQ(freeInside, 4u);
  }
  Mkfs(img, dStart, dSectors, "-F 12");
  const std::string ds = VolumeSpec(img, uint64_t(dStart) * 512);
  const std::string onD = Text(2000, 6);
  Put(ds, dir, "/ON_D.TXT", onD);
  WriteMBR(img, {{0x01, cStart, cEntry}, {0x01, dStart, dSectors}});
  const Bytes before = ReadFile(img);

  Session s;
  s.Drives = {"--hd0", img};
  s.Lines = {"COPY C:\\TINY.TXT C:\\T2.TXT",
             "COPY C:\\SMALL.TXT C:\\NEW.TXT",
             "MD C:\\A",
             "MD C:\\B",
             "MD C:\\C",
             "MD C:\\D",
             "DIR D:\\",
             "TYPE D:\\ON_D.TXT"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;
  EXPECT_TRUE(Has(o[0], "        1 file(s)")) << o[0];
  EXPECT_TRUE(Has(o[1], "Error")) << o[1];
  // Three clusters are left inside the entry: three directories fit, the fourth does not.
  EXPECT_EQ(o[2] + o[3] + o[4], "");
  EXPECT_TRUE(Has(o[5], "Error")) << o[5];
  EXPECT_TRUE(ParseDir(o[6]).count("ON_D.TXT")) << o[6];
  EXPECT_EQ(o[7].substr(0, onD.size() + 10), Typed("ON_D.TXT", onD)) << o[7];

  Bytes after = ReadFile(img);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(after.begin() + size_t(dStart) * 512, after.end(), before.begin() + size_t(dStart) * 512))
      << "C: wrote past its partition entry, into D:";
  std::string got;
  ASSERT_TRUE(Mtype(cs, "/T2.TXT", &got));
  EXPECT_EQ(got, tiny);
  EXPECT_EQ(Mdir(cs, "/").count("NEW.TXT"), 0u) << "the failed copy was kept";
  ASSERT_TRUE(Mtype(ds, "/ON_D.TXT", &got));
  EXPECT_EQ(got, onD);
  std::string part = dir + "/d.img";
  ASSERT_EQ(Sh("dd if=" + img + " of=" + part + " bs=512 skip=" + std::to_string(dStart) + " status=none").ExitCode, 0);
  EXPECT_TRUE(Fsck(part).Problems.empty()) << Fsck(part).Output;
}

// FAT16 entries whose word at offset 20 holds another system's data: the word is no part of the
// first cluster there. Such files are read, copied, overwritten and deleted like any other, the
// word is kept where the entry stays, and fsck.fat finds nothing wrong afterwards.
TEST(ForeignEntryBytes, Fat16WordAtOffset20IsIgnored) {
  NEED_PEERS();
  const uint32_t start = 63, sectors = 20000;
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/hd.img";
  MakeDisk(img, start + sectors);
  Mkfs(img, start, sectors, "-F 16 -s 1");
  WriteMBR(img, {{0x06, start, sectors}});
  const std::string spec = VolumeSpec(img, uint64_t(start) * 512);
  const std::string read = Text(3000, 7), over = Text(2500, 8), gone = Text(2600, 9), keep = Text(700, 10);
  Put(spec, dir, "/READ.TXT", read);
  Put(spec, dir, "/OVER.TXT", over);
  Put(spec, dir, "/GONE.TXT", gone);
  Put(spec, dir, "/KEEP.TXT", keep);
  Bytes disk = ReadFile(img);
  for (const char* name : {"READ.TXT", "OVER.TXT", "GONE.TXT"})
    Put16(RootEntry(disk, size_t(start) * 512, name) + 20, 0x0101);
  ASSERT_TRUE(WriteFile(img, disk));
  ASSERT_TRUE(Fsck(img, start, sectors).Problems.empty()) << Fsck(img, start, sectors).Output;

  Session s;
  s.Drives = {"--hd0", img};
  s.Lines = {"TYPE C:\\READ.TXT", "COPY C:\\READ.TXT C:\\COPY.TXT", "COPY C:\\KEEP.TXT C:\\OVER.TXT",
             "DEL C:\\GONE.TXT"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;
  EXPECT_EQ(o[0].substr(0, read.size() + 10), Typed("READ.TXT", read)) << o[0];
  for (size_t i = 1; i < o.size(); i++) {
    EXPECT_TRUE(Has(o[i], "        1 file(s)")) << s.Lines[i] << ":\n" << o[i];
    EXPECT_FALSE(Has(o[i], "Error")) << s.Lines[i] << ":\n" << o[i];
  }
  std::string got;
  ASSERT_TRUE(Mtype(spec, "/COPY.TXT", &got));
  EXPECT_EQ(got, read);
  ASSERT_TRUE(Mtype(spec, "/OVER.TXT", &got));
  EXPECT_EQ(got, keep);
  EXPECT_EQ(Mdir(spec, "/").count("GONE.TXT"), 0u);
  Bytes after = ReadFile(img);
  EXPECT_EQ(Get16(RootEntry(after, size_t(start) * 512, "OVER.TXT") + 20), 0x0101);
  EXPECT_EQ(Get16(RootEntry(after, size_t(start) * 512, "READ.TXT") + 20), 0x0101);
  FsckVerdict v = Fsck(img, start, sectors);
  EXPECT_TRUE(v.Problems.empty()) << v.Output;
}

// A subdirectory's entry that names cluster 0 or 1 is damage, not the root: nothing reached
// through it works, and above all DEL through it does not delete the root's files.
class ZeroClusterDir : public ::testing::TestWithParam<uint16_t> {};

TEST_P(ZeroClusterDir, IsDamageNeverTheRoot) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/a.img";
  ASSERT_EQ(Sh("mkfs.fat -F 12 -C " + img + " 1440").ExitCode, 0);
  Put(img, dir, "/A.TXT", Text(300, 11));
  Put(img, dir, "/B.TXT", Text(300, 12));
  ASSERT_TRUE(Mmd(img, "/SUB"));
  Put(img, dir, "/SUB/IN.TXT", Text(300, 13));
  Bytes disk = ReadFile(img);
  Put16(RootEntry(disk, 0, "SUB") + 26, GetParam());
  ASSERT_TRUE(WriteFile(img, disk));

  Session s;
  s.Drives = {"--fd0", img};
  s.Lines = {"DEL A:\\SUB\\*.*",    "DEL A:\\SUB\\A.TXT",     "DIR A:\\SUB", "CD A:\\SUB",
             "TYPE A:\\SUB\\B.TXT", "COPY A:\\A.TXT A:\\SUB", "RD A:\\SUB",  "DIR A:\\"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  for (size_t i = 0; i + 1 < s.Lines.size(); i++) {
    // DIR of a directory it cannot open lists the name itself, as for a file; never the root.
    if (i == 2)
      EXPECT_FALSE(Has(t.Outputs[i], "A.TXT") || Has(t.Outputs[i], "B.TXT")) << t.Outputs[i];
    else
      EXPECT_TRUE(Has(t.Outputs[i], "Error")) << s.Lines[i] << ":\n" << t.Outputs[i];
  }
  auto root = ParseDir(t.Outputs.back());
  EXPECT_TRUE(root.count("A.TXT") && root.count("B.TXT")) << t.Outputs.back();
  EXPECT_TRUE(ReadFile(img) == disk) << "the disk changed";
}

INSTANTIATE_TEST_SUITE_P(Clusters, ZeroClusterDir, ::testing::Values(uint16_t(0), uint16_t(1)),
                         [](const auto& info) { return "cluster_" + std::to_string(info.param); });

}  // namespace

namespace {

// A file entry whose first cluster is 1, or lies past the last cluster, is damage: DEL and a COPY
// onto it say Error, TYPE shows nothing of it, and the disk keeps every byte (the entry is not removed or emptied
// while its chain cannot be given up).
class DamagedFileCluster : public ::testing::TestWithParam<uint16_t> {};

TEST_P(DamagedFileCluster, IsRefusedBeforeAnythingChanges) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/a.img";
  ASSERT_EQ(Sh("mkfs.fat -F 12 -C " + img + " 1440").ExitCode, 0);
  Put(img, dir, "/BAD.TXT", Text(3000, 14));
  Put(img, dir, "/GOOD.TXT", Text(300, 15));
  Bytes disk = ReadFile(img);
  Put16(RootEntry(disk, 0, "BAD.TXT") + 26, GetParam());
  ASSERT_TRUE(WriteFile(img, disk));

  Session s;
  s.Drives = {"--fd0", img};
  s.Lines = {"DEL A:\\BAD.TXT", "COPY A:\\GOOD.TXT A:\\BAD.TXT", "TYPE A:\\BAD.TXT", "DIR A:\\"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  for (size_t i = 0; i < 2; i++) EXPECT_TRUE(Has(t.Outputs[i], "Error")) << s.Lines[i] << ":\n" << t.Outputs[i];
  // TYPE passes over a file it cannot open, and counts none.
  EXPECT_TRUE(Has(t.Outputs[2], "        0 file(s)")) << t.Outputs[2];
  EXPECT_TRUE(ParseDir(t.Outputs[3]).count("BAD.TXT")) << t.Outputs[3];
  EXPECT_TRUE(ReadFile(img) == disk) << "the disk changed, yet the commands said Error";
}

INSTANTIATE_TEST_SUITE_P(Clusters, DamagedFileCluster, ::testing::Values(uint16_t(1), uint16_t(3000)),
                         [](const auto& info) { return "cluster_" + std::to_string(info.param); });

}  // namespace
