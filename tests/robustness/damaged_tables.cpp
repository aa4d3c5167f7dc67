// Damaged hard disks: partition chains that loop or lead back to the MBR, and an image that
// ends before its partition does. Discovery must end, the sound volumes must stay usable, a
// damaged one must give errors, and the image must keep its size and every byte outside the
// partition entries' ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/images/fatimage.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

constexpr uint32_t kVol = 320;

// A small FAT12 volume at `start` holding one file whose name tells which volume it is.
void PutVolume(Bytes& disk, uint32_t start, const std::string& marker) {
  FATVolume v(disk.data() + size_t(start) * 512, Floppy160());
  v.Format();
  v.AddFile(0, marker, Pattern(300, start));
}

struct Outcome {
  Transcript T;
  Bytes Before, After;
};

Outcome RunDisk(const Bytes& disk, const std::vector<std::string>& lines, size_t keepBytes = 0) {
  ScratchDir Scratch;
  std::string dir = Scratch.Path();
  std::string img = dir + "/hd.img";
  Bytes stored = keepBytes ? Bytes(disk.begin(), disk.begin() + keepBytes) : disk;
  WriteFile(img, stored);
  Session s;
  s.Drives = {"--hd0", img};
  s.Lines = lines;
  s.Lines.push_back("HELP EXIT");
  Outcome o{RunKorvane(s), stored, ReadFile(img)};
  return o;
}

void ExpectClean(const Outcome& o) {
  ASSERT_EQ(Healthy(o.T.Raw), "") << o.T.Screen;
  ASSERT_TRUE(o.T.AllFound) << o.T.Screen;
  EXPECT_NE(o.T.Outputs.back().find("EXIT exits the program"), std::string::npos) << o.T.Screen;
  EXPECT_EQ(o.After.size(), o.Before.size()) << "the image changed size";
  EXPECT_EQ(ChangedOutside(o.Before, o.After, PartitionRanges(o.Before)), "");
}

// MBR: C: primary at 63; extended at 400 with EBRs at 400 and 800, each holding one logical
// FAT12 volume at +63. The second EBR's link leads back to the first.
TEST(DamagedTables, ExtendedChainThatLoopsAddsEachVolumeOnce) {
  Bytes disk(1300 * 512);
  SetPartition(disk.data(), 0, 0x01, 63, kVol, 0x80);
  SetPartition(disk.data(), 1, 0x05, 400, 900);
  SetSignature(disk.data());
  uint8_t* ebr1 = disk.data() + 400 * 512;
  SetPartition(ebr1, 0, 0x01, 63, kVol);
  SetPartition(ebr1, 1, 0x05, 400, 400);  // relative to the extended partition: LBA 800
  SetSignature(ebr1);
  uint8_t* ebr2 = disk.data() + 800 * 512;
  SetPartition(ebr2, 0, 0x01, 63, kVol);
  SetPartition(ebr2, 1, 0x05, 0, 400);  // back to the first EBR
  SetSignature(ebr2);
  PutVolume(disk, 63, "CVOL.TXT");
  PutVolume(disk, 463, "DVOL.TXT");
  PutVolume(disk, 863, "EVOL.TXT");

  Outcome o = RunDisk(disk, {"DIR C:\\", "DIR D:\\", "DIR E:\\", "F:", "DIR F:\\"});
  ExpectClean(o);
  EXPECT_TRUE(Has(o.T.Outputs[0], "CVOL.TXT")) << o.T.Outputs[0];
  EXPECT_TRUE(Has(o.T.Outputs[1], "DVOL.TXT")) << o.T.Outputs[1];
  EXPECT_TRUE(Has(o.T.Outputs[2], "EVOL.TXT")) << o.T.Outputs[2];
  // The loop must not give the same volume a second letter: two letters for one volume
  // mean two caches of the same sectors.
  EXPECT_TRUE(Has(o.T.Outputs[3], "Error")) << "F: exists:\n" << o.T.Outputs[3];
  EXPECT_TRUE(Has(o.T.Outputs[4], "Error")) << o.T.Outputs[4];
}

TEST(DamagedTables, ExtendedEntryThatPointsBackToTheMBR) {
  Bytes disk(500 * 512);
  SetPartition(disk.data(), 0, 0x01, 63, kVol, 0x80);
  SetPartition(disk.data(), 1, 0x0F, 0, 400);
  SetSignature(disk.data());
  PutVolume(disk, 63, "CVOL.TXT");
  Outcome o = RunDisk(disk, {"DIR C:\\", "D:", "COPY C:\\CVOL.TXT C:\\NEW.TXT", "TYPE C:\\NEW.TXT"});
  ExpectClean(o);
  EXPECT_TRUE(Has(o.T.Outputs[0], "CVOL.TXT")) << o.T.Outputs[0];
  EXPECT_TRUE(Has(o.T.Outputs[1], "Error")) << o.T.Outputs[1];
  EXPECT_TRUE(Has(o.T.Outputs[2], "        1 file(s)")) << o.T.Outputs[2];
  EXPECT_TRUE(Has(o.T.Outputs[3], "        1 file(s)")) << o.T.Outputs[3];
}

TEST(DamagedTables, EBRChainOfSelfLinks) {
  // Every EBR's link names the extended partition's start: the first EBR again.
  Bytes disk(900 * 512);
  SetPartition(disk.data(), 0, 0x05, 100, 700);
  SetSignature(disk.data());
  uint8_t* ebr = disk.data() + 100 * 512;
  SetPartition(ebr, 0, 0x01, 63, kVol);
  SetPartition(ebr, 1, 0x05, 0, 700);
  SetSignature(ebr);
  PutVolume(disk, 163, "ONLY.TXT");
  Outcome o = RunDisk(disk, {"DIR C:\\", "D:"});
  ExpectClean(o);
  EXPECT_TRUE(Has(o.T.Outputs[0], "ONLY.TXT")) << o.T.Outputs[0];
  EXPECT_TRUE(Has(o.T.Outputs[1], "Error")) << "the same volume got a second letter";
}

// The partition says 320 sectors but the image ends 150 sectors in: BIG.TXT lies partly
// beyond the end. Reading it fails; writes whose clusters lie beyond the end fail; the image
// does not grow.
TEST(DamagedTables, TruncatedImage) {
  Bytes disk((63 + kVol) * 512);
  SetPartition(disk.data(), 0, 0x01, 63, kVol, 0x80);
  SetSignature(disk.data());
  FATVolume v(disk.data() + 63 * 512, Floppy160());
  v.Format();
  v.AddFile(0, "SMALL.TXT", Pattern(100, 5));
  v.AddFile(0, "BIG.TXT", Pattern(200 * 512, 6));  // clusters 3..202: volume sectors 8..207
  Outcome o = RunDisk(disk,
                      {"DIR", "TYPE SMALL.TXT", "TYPE BIG.TXT", "COPY BIG.TXT X.TXT", "MD NEWDIR",
                       "COPY SMALL.TXT S2.TXT", "DEL BIG.TXT"},
                      (63 + 150) * 512);
  ExpectClean(o);
  EXPECT_TRUE(Has(o.T.Outputs[0], "BIG.TXT")) << o.T.Outputs[0];
  EXPECT_TRUE(Has(o.T.Outputs[1], "        1 file(s)")) << o.T.Outputs[1];
  EXPECT_TRUE(Has(o.T.Outputs[2], "Error")) << o.T.Outputs[2];
  EXPECT_TRUE(Has(o.T.Outputs[3], "Error")) << o.T.Outputs[3];
  // The first free clusters lie beyond the end of the image.
  EXPECT_TRUE(Has(o.T.Outputs[4], "Error")) << o.T.Outputs[4];
  EXPECT_TRUE(Has(o.T.Outputs[5], "Error")) << o.T.Outputs[5];
}

}  // namespace

namespace {

// FAT32 volumes (read only): a root cluster that is no cluster, a root chain that loops, and
// an FSInfo sector without its signatures. Made by mkfs.fat, damaged here.
struct Fat32Damage {
  const char* Name;
  void (*Apply)(uint8_t* volume);
  bool Lists;  // DIR of the root still works
};

class DamagedFat32 : public ::testing::TestWithParam<Fat32Damage> {};
void PrintTo(const Fat32Damage& d, std::ostream* os) { *os << d.Name; }

TEST_P(DamagedFat32, ErrorsAndNoWrites) {
  if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "needs dosfstools (mkfs.fat)";
  const Fat32Damage& d = GetParam();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/hd.img";
  const uint32_t start = 63, sectors = 70000;
  ASSERT_EQ(Sh("truncate -s " + std::to_string(uint64_t(start + sectors) * 512) + " " + img).ExitCode, 0);
  ASSERT_EQ(Sh("mkfs.fat -F 32 -s 1 --offset=63 " + img + " " + std::to_string(sectors / 2)).ExitCode, 0);
  Bytes disk = ReadFile(img);
  SetPartition(disk.data(), 0, 0x0C, start, sectors, 0x80);
  SetSignature(disk.data());
  d.Apply(disk.data() + start * 512);
  WriteFile(img, disk);
  const Bytes before = ReadFile(img);

  // A looping root is scanned up to the bound of a chain, ClustersCount (some 69000) clusters,
  // by every command that reads it: few commands, and time for them.
  Session s;
  s.Drives = {"--hd0", img};
  s.Lines = {"DIR C:\\", "MD C:\\NEW", "CD C:\\SUB", "HELP EXIT"};
  s.TimeoutSeconds = 120;
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  if (d.Lists) {
    EXPECT_NE(t.Outputs[0].find("file(s)"), std::string::npos) << t.Outputs[0].substr(0, 2000);
    // A loop must be found soon after it closes: listing the 16 entries of the looping root
    // once per cluster of the volume is a million lines, a hang on a real screen.
    size_t lines = std::count(t.Outputs[0].begin(), t.Outputs[0].end(), '\n');
    EXPECT_LE(lines, 100u) << "DIR of the root printed " << lines << " lines";
  } else {
    EXPECT_NE(t.Outputs[0].find("Error"), std::string::npos) << t.Outputs[0];
  }
  EXPECT_NE(t.Outputs[1].find("Error"), std::string::npos) << t.Outputs[1];  // read only
  EXPECT_NE(t.Outputs[2].find("Error"), std::string::npos) << t.Outputs[2];
  EXPECT_NE(t.Outputs.back().find("EXIT exits the program"), std::string::npos) << t.Screen;
  // A FAT32 disk is never written, not even its FSInfo sector.
  EXPECT_TRUE(ReadFile(img) == before) << "the FAT32 disk changed";
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedFat32,
    ::testing::Values(Fat32Damage{"intact", [](uint8_t*) {}, true},
                      Fat32Damage{"root_cluster_past_volume", [](uint8_t* v) { Put32(v + 44, 0x0FFFFF00); }, false},
                      Fat32Damage{"root_cluster_one", [](uint8_t* v) { Put32(v + 44, 1); }, false},
                      Fat32Damage{"root_chain_loops",
                                  [](uint8_t* v) {
                                    // The root (cluster 2) is full of entries and its chain leads back to itself.
                                    uint32_t reserved = Get16(v + 14), fatSectors = Get32(v + 36);
                                    uint8_t* fat = v + reserved * 512;
                                    for (int k = 0; k < 2; k++) Put32(fat + k * fatSectors * 512 + 2 * 4, 2);
                                    uint8_t* root = v + (reserved + 2 * fatSectors) * 512;
                                    for (int i = 0; i < 16; i++) {
                                      std::memcpy(root + i * 32, "LOOP    TXT", 11);
                                      root[i * 32 + 4] = uint8_t('A' + i);
                                      root[i * 32 + 11] = 0x20;
                                    }
                                  },
                                  true},
                      Fat32Damage{"fsinfo_without_signature", [](uint8_t* v) { v[512] = 0; }, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
