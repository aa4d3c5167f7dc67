// Damaged hard disks: partition chains that loop or lead back to the MBR, and an image that
// ends before its partition does. Discovery must end, the sound volumes must stay usable, a
// damaged one must give errors, and the image must keep its size.
#include <gtest/gtest.h>

#include <cstring>

#include "robustness/support/fatimage.h"
#include "robustness/support/runner.h"

using namespace proof;

namespace {

constexpr uint32_t kVol = 320;

// A small FAT12 volume at `start` holding one file whose name tells which volume it is.
void PutVolume(Bytes& disk, uint32_t start, const std::string& marker) {
  Volume v(disk.data() + size_t(start) * 512, VolumeShape{});
  v.Format();
  v.AddFile(0, marker, Pattern(300, start));
}

struct Outcome {
  Transcript T;
  Bytes Before, After;
};

Outcome RunDisk(const Bytes& disk, const std::vector<std::string>& lines, size_t keepBytes = 0) {
  std::string dir = TempDir();
  std::string img = dir + "/hd.img";
  Bytes stored = keepBytes ? Bytes(disk.begin(), disk.begin() + keepBytes) : disk;
  WriteFile(img, stored);
  Session s;
  s.Drives = {"--hd0", img};
  s.Lines = lines;
  s.Lines.push_back("HELP EXIT");
  // Backspaces answer TYPE's pauses; those left over do nothing on an empty line.
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind("TYPE", 0) == 0) s.KeysAfter[i] = std::string(2000, '\b');
  Outcome o{RunKorvane(s), stored, ReadFile(img)};
  std::filesystem::remove_all(dir);
  return o;
}

void ExpectClean(const Outcome& o) {
  ASSERT_EQ(Healthy(o.T.Raw), "") << o.T.Screen;
  ASSERT_TRUE(o.T.AllFound) << o.T.Screen;
  EXPECT_NE(o.T.Outputs.back().find("EXIT exits the program"), std::string::npos) << o.T.Screen;
  EXPECT_EQ(o.After.size(), o.Before.size()) << "the image changed size";
}

bool Has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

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
  SetPartition(ebr2, 1, 0x05, 0, 400);    // back to the first EBR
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
  Volume v(disk.data() + 63 * 512, VolumeShape{});
  v.Format();
  v.AddFile(0, "SMALL.TXT", Pattern(100, 5));
  v.AddFile(0, "BIG.TXT", Pattern(200 * 512, 6));  // clusters 3..202: volume sectors 8..207
  Outcome o = RunDisk(disk,
                      {"DIR", "TYPE SMALL.TXT", "TYPE BIG.TXT", "COPY BIG.TXT X.TXT",
                       "MD NEWDIR", "COPY SMALL.TXT S2.TXT", "DEL BIG.TXT"},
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
