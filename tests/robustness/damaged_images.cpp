// Damaged volumes: one small hand-made image per kind of damage. Each runs through the korvane
// binary with a script of commands that touch the damage; every such command must report an
// error, the shell must go on to the next line and end normally, and nothing may be written
// outside the volume (the image keeps its size; no byte outside the partition entry's range
// changes, also where the boot sector claims more sectors than the entry holds).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/images/fatimage.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

// The base volume: a 160 KiB FAT12 layout (313 clusters of one sector).
struct Base {
  uint32_t File;  // FILE.TXT, 1300 bytes, 3 clusters
  uint32_t Sub;   // SUB, a directory holding INNER.TXT
  uint32_t Deep;  // SUB\DEEP, an empty directory
  uint32_t Keep;  // KEEP.TXT, 200 bytes
};

Base Populate(FATVolume& v) {
  v.Format();
  Base b;
  b.File = v.AddFile(0, "FILE.TXT", Pattern(1300, 1));
  b.Sub = v.AddDir(0, "SUB");
  v.AddFile(b.Sub, "INNER.TXT", Pattern(100, 2));
  b.Deep = v.AddDir(b.Sub, "DEEP");
  b.Keep = v.AddFile(0, "KEEP.TXT", Pattern(200, 3));
  return b;
}

// A command line and whether it must report a failure.
struct Step {
  std::string Line;
  bool MustFail;
  const char* Shows = nullptr;  // text the command's output must hold, when given
};

struct Case {
  const char* Name;
  std::function<void(FATVolume&, Base&)> Damage;
  std::vector<Step> Steps;
  bool MountRefused;    // the volume must not be touched at all
  bool IsKept = false;  // no step may write: the image must stay as it was, byte for byte
};

// What a refused volume must answer to: every command fails.
const std::vector<Step> kAllFail = {
    {"DIR", true},    {"TYPE FILE.TXT", true}, {"COPY FILE.TXT X.TXT", true}, {"MD NEWDIR", true},
    {"CD SUB", true}, {"RD SUB", true},        {"DEL KEEP.TXT", true},        {"ATTRIB +R KEEP.TXT", true},
};

// Damage in FILE.TXT's chain: reading it must fail, and copying it must not be reported done.
const std::vector<Step> kFileChain = {
    {"TYPE FILE.TXT", true},
    {"COPY FILE.TXT X.TXT", true},
    {"DIR", false},
    {"MD NEWDIR", false},
    {"RD NEWDIR", false},
    {"DEL FILE.TXT", false},
    {"COPY KEEP.TXT K2.TXT", false},
};

// SUB names no directory: nothing reached through it works, and DEL through it deletes none of
// the root's files.
const std::vector<Step> kNoDirectoryThere = {
    {"DEL SUB\\*.*", true},
    {"DEL SUB\\KEEP.TXT", true},
    {"CD SUB", true},
    {"TYPE SUB\\FILE.TXT", true},
    {"COPY KEEP.TXT SUB", true},
    {"RD SUB", true},
    {"DIR", false},
};

void Bpb16(FATVolume& v, int off, uint16_t val) { Put16(v.Boot() + off, val); }
// Both words of an entry's first cluster (the high one is 0 below 65536, as on FAT12 and FAT16).
void SetFirstCluster(uint8_t* e, uint32_t ClusterNo) {
  Put16(e + 26, ClusterNo & 0xFFFF);
  Put16(e + 20, ClusterNo >> 16);
}

std::vector<Case> Cases() {
  return {
      {"chain_loops",
       [](FATVolume& v, Base& b) {
         v.SetFAT(b.File + 2, b.File);                        // third cluster leads back to the first
         Put32(v.FindEntry(0, "FILE.TXT") + 28, 0x40000000);  // size far beyond the volume
       },
       kFileChain, false},
      {"chain_cluster_one", [](FATVolume& v, Base& b) { v.SetFAT(b.File + 1, 1); }, kFileChain, false},
      {"chain_past_volume", [](FATVolume& v, Base& b) { v.SetFAT(b.File + 1, v.FarPastVolume()); }, kFileChain, false},
      {"chain_just_past_volume",
       [](FATVolume& v, Base& b) {
         v.SetFAT(b.File + 1, v.ClustersCount() + 2);  // the first number that is no cluster
       },
       kFileChain, false},
      {"chain_free_inside", [](FATVolume& v, Base& b) { v.SetFAT(b.File + 1, 0); }, kFileChain, false},
      {"chain_bad_inside", [](FATVolume& v, Base& b) { v.SetFAT(b.File + 1, v.BadMark()); }, kFileChain, false},
      // The last cluster's entry must end the chain (or lead on): a free one may already be
      // another file's, a bad or reserved one is no link.
      {"chain_end_free", [](FATVolume& v, Base& b) { v.SetFAT(b.File + 2, 0); }, kFileChain, false},
      {"chain_end_bad", [](FATVolume& v, Base& b) { v.SetFAT(b.File + 2, v.BadMark()); }, kFileChain, false},
      {"chain_end_reserved", [](FATVolume& v, Base& b) { v.SetFAT(b.File + 2, 1); }, kFileChain, false},
      {"file_longer_than_chain", [](FATVolume& v, Base& b) { v.SetFAT(b.File, v.EndOfChain()); }, kFileChain, false},
      {"first_cluster_past_volume",
       [](FATVolume& v, Base&) { SetFirstCluster(v.FindEntry(0, "FILE.TXT"), v.FarPastVolume()); }, kFileChain, false},
      {"bytes_per_sector_zero", [](FATVolume& v, Base&) { Bpb16(v, 11, 0); }, kAllFail, true},
      {"bytes_per_sector_256", [](FATVolume& v, Base&) { Bpb16(v, 11, 256); }, kAllFail, true},
      {"sectors_per_cluster_zero", [](FATVolume& v, Base&) { v.Boot()[13] = 0; }, kAllFail, true},
      {"fat_count_zero", [](FATVolume& v, Base&) { v.Boot()[16] = 0; }, kAllFail, true},
      {"fat_size_zero", [](FATVolume& v, Base&) { Bpb16(v, 22, 0); }, kAllFail, true},
      {"root_entries_zero", [](FATVolume& v, Base&) { Bpb16(v, 17, 0); }, kAllFail, true},
      {"total_sectors_zero", [](FATVolume& v, Base&) { Bpb16(v, 19, 0); }, kAllFail, true},
      {"fat_runs_past_volume",
       [](FATVolume& v, Base&) {
         Bpb16(v, 22, v.Shape().TotalSectors / 2 + 10);  // two FATs longer than the volume
       },
       kAllFail, true},
      {"no_boot_signature", [](FATVolume& v, Base&) { v.Boot()[510] = 0; }, kAllFail, true},
      // Odd but computable layouts: no requirement beyond a clean run inside the volume.
      {"sectors_per_cluster_three",
       [](FATVolume& v, Base&) { v.Boot()[13] = 3; },
       {{"DIR", false}, {"TYPE FILE.TXT", false}, {"COPY KEEP.TXT K2.TXT", false}, {"MD NEWDIR", false}},
       false},
      {"root_entries_odd",
       [](FATVolume& v, Base&) { Bpb16(v, 17, 17); },
       {{"DIR", false}, {"COPY KEEP.TXT K2.TXT", false}, {"MD NEWDIR", false}},
       false},
      {"total_sectors_beyond_volume",
       [](FATVolume& v, Base&) { Bpb16(v, 19, 60000); },
       {{"DIR", false}, {"TYPE FILE.TXT", false}, {"COPY KEEP.TXT K2.TXT", false}, {"MD NEWDIR", false}},
       false},
      {"dir_chain_loops",
       [](FATVolume& v, Base& b) {
         // SUB is full (no end mark) and its one cluster leads back to itself.
         for (int i = 0; i < 14; i++) {
           uint8_t* e = v.Cluster(b.Sub) + (2 + i) * 32;
           std::memset(e, 0, 32);
           std::memcpy(e, "F       TXT", 11);
           e[1] = 'A' + i;
           e[11] = 0x20;
         }
         v.SetFAT(b.Sub, b.Sub);
       },
       {{"DIR SUB", false},
        {"MD SUB\\NEW", true},
        {"COPY KEEP.TXT SUB", true},
        {"TYPE SUB\\NOTHERE.TXT", false},
        {"DIR", false}},
       false},
      {"dotdot_loop",
       [](FATVolume& v, Base& b) {
         Put16(v.Cluster(b.Deep) + 32 + 26, b.Deep);  // DEEP's ".." names DEEP itself
       },
       {{"CD SUB\\DEEP", false},
        {"PWD", true},
        {"CD ..", false},
        {"PWD", true},
        {"DIR", false},
        {"MD NEWDIR", false},
        {"CD \\", false}},
       false},
      {"dot_entries_wrong",
       [](FATVolume& v, Base& b) {
         Put16(v.Cluster(b.Sub) + 26, b.Keep);       // "." names a file's cluster
         Put16(v.Cluster(b.Sub) + 32 + 26, b.File);  // ".." names another file's cluster
       },
       {{"CD SUB", false},
        {"PWD", false},
        {"CD ..", false},
        {"DIR", false},
        {"RD SUB\\DEEP", false},
        {"MD SUB\\NEW", false}},
       false},
      // The root holds X, the end mark, then EMPTY, an empty directory; X's ".." names EMPTY. The
      // end mark ends the root for every reader (fsck.fat, mdir, the listing, the lookup), so
      // EMPTY is not there: ".." from X leads to a directory the root does not list, and no
      // command may reach it, remove it or stand in it; in X, whose path cannot be rebuilt, PWD
      // fails.
      {"dotdot_past_end_mark",
       [](FATVolume& v, Base&) {
         uint32_t x = v.AddDir(0, "X");
         uint32_t e = v.AddDir(0, "EMPTY");
         uint8_t* pFirst = v.FindEntry(0, "FILE.TXT");
         uint8_t* pSecond = v.FindEntry(0, "SUB");
         uint8_t* pX = v.FindEntry(0, "X");
         uint8_t* pE = v.FindEntry(0, "EMPTY");
         std::memcpy(pFirst, pX, 32);
         std::memset(pSecond, 0, 32);
         std::memcpy(pX, pE, 32);
         std::memset(pE, 0, 32);
         SetFirstCluster(v.Cluster(x) + 32, e);
       },
       {{"DIR", false, "\nX "},
        {"RD X\\..", true},
        {"DIR X\\..", true},
        {"CD X\\..", true},
        {"PWD", false, ":\\\n"},
        {"CD X\\..\\", true},
        {"DIR X\\..\\*.*", true},
        {"MD X\\..\\NEW", true},
        {"CD X", false},
        {"CD ..", true},
        {"PWD", true},
        {"CD \\", false},
        {"PWD", false, ":\\\n"}},
       false,
       true},
      // A subdirectory entry naming cluster 0 or 1: damage, never the root (a DEL through it
      // must not delete the root's files).
      {"dir_first_cluster_zero", [](FATVolume& v, Base&) { Put16(v.FindEntry(0, "SUB") + 26, 0); }, kNoDirectoryThere,
       false},
      {"dir_first_cluster_one", [](FATVolume& v, Base&) { Put16(v.FindEntry(0, "SUB") + 26, 1); }, kNoDirectoryThere,
       false},
      {"dir_first_cluster_past_volume",
       [](FATVolume& v, Base&) { SetFirstCluster(v.FindEntry(0, "SUB"), v.FarPastVolume()); },
       {{"DIR SUB", true}, {"MD SUB\\NEW", true}, {"COPY KEEP.TXT SUB", true}, {"RD SUB", true}, {"CD SUB", false}},
       false},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

bool Failed(const std::string& out) {
  return out.find("Error") != std::string::npos || out.find("Pathname is too long") != std::string::npos ||
         out.find("        0 file(s)") != std::string::npos;
}

// A FAT12 floppy, a FAT12 partition, a FAT16 partition (4161 clusters of one sector), a FAT12
// partition whose entry holds only the volume's first kShortEntry sectors (its boot sector claims
// all 320): the sectors of the volume beyond the entry must stay as they are; or a FAT32 partition
// (the FAT32 layout, 4102 clusters), which is only read: nothing of its image may change.
enum class Where { Floppy, Partition, Partition16, ShortPartition, Partition32 };

constexpr uint32_t kShortEntry = 24;  // boot sector, FATs, root and the first 17 clusters

constexpr uint32_t kPartStart = 63, kGuard = 64;

VolumeShape ShapeFor(Where where) {
  VolumeShape s = Floppy160();
  if (where == Where::Partition16) {
    s.TotalSectors = 4200;
    s.SectorsPerFAT = 17;
    s.Media = 0xF8;
    s.FATBits = 16;
  }
  if (where == Where::Partition32) {
    s = VolumeShape{4200, 1, 32, 2, 0, 33, 0x3232};
    s.Label = "NO NAME    ";
  }
  return s;
}

void CheckRun(const Case& c, Where where) {
  SCOPED_TRACE(std::string(c.Name) + (where == Where::Floppy ? " on A:" : " on C:"));
  const uint32_t entrySectors = where == Where::ShortPartition ? kShortEntry : ShapeFor(where).TotalSectors;
  ScratchDir Scratch;
  std::string dir = Scratch.Path();
  std::string img = dir + "/disk.img";
  const VolumeShape shape = ShapeFor(where);
  const uint32_t kVolSectors = shape.TotalSectors;
  const bool floppy = where == Where::Floppy;
  uint32_t start = floppy ? 0 : kPartStart;
  uint32_t sectors = floppy ? kVolSectors : kPartStart + kVolSectors + kGuard;
  Bytes disk(size_t(sectors) * 512);
  if (!floppy) {
    for (size_t i = 0; i < disk.size(); i++) disk[i] = uint8_t(0xA5 ^ (i >> 9));
    std::memset(disk.data(), 0, 512);
    SetPartition(disk.data(), 0,
                 where == Where::Partition32 ? 0x0C
                 : shape.FATBits == 16       ? 0x04
                                             : 0x01,
                 kPartStart, entrySectors, 0x80);
    SetSignature(disk.data());
  }
  FATVolume v(disk.data() + start * 512, shape);
  Base b = Populate(v);
  c.Damage(v, b);
  ASSERT_TRUE(WriteFile(img, disk));

  Session s;
  s.Drives = {floppy ? "--fd0" : "--hd0", img};
  s.Lines.push_back(floppy ? "A:" : "C:");
  for (auto& st : c.Steps) s.Lines.push_back(st.Line);
  // On the short partition, directories made until the volume is full would take the clusters
  // beyond the entry's end if they were counted.
  if (where == Where::ShortPartition)
    for (int i = 0; i < 12; i++) s.Lines.push_back("MD FILL" + std::to_string(i));
  s.Lines.push_back("HELP EXIT");
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  for (size_t i = 0; i < c.Steps.size(); i++) {
    if (c.Steps[i].MustFail) {
      EXPECT_TRUE(Failed(t.Outputs[i + 1])) << c.Steps[i].Line << " reported no error:\n" << t.Outputs[i + 1];
    }
    if (c.Steps[i].Shows != nullptr) {
      EXPECT_NE(t.Outputs[i + 1].find(c.Steps[i].Shows), std::string::npos)
          << c.Steps[i].Line << " does not show \"" << c.Steps[i].Shows << "\":\n"
          << t.Outputs[i + 1];
    }
  }
  EXPECT_NE(t.Outputs.back().find("EXIT exits the program"), std::string::npos) << "the shell did not go on:\n"
                                                                                << t.Screen;

  Bytes after = ReadFile(img);
  ASSERT_EQ(after.size(), disk.size()) << "the image changed size";
  // The short partition's run ends with directories made to fill the volume.
  if (c.MountRefused || (c.IsKept && where != Where::ShortPartition)) {
    EXPECT_TRUE(after == disk) << (c.MountRefused ? "a refused volume was written" : "a failed command wrote");
  } else if (where == Where::Partition32) {
    EXPECT_TRUE(after == disk) << "a FAT32 volume was written";
  } else if (!floppy) {
    EXPECT_EQ(ChangedOutside(disk, after, PartitionRanges(disk)), "");
  }
}

class Damaged : public ::testing::TestWithParam<Case> {};

TEST_P(Damaged, OnFloppy) { CheckRun(GetParam(), Where::Floppy); }
TEST_P(Damaged, OnPartition) { CheckRun(GetParam(), Where::Partition); }
TEST_P(Damaged, OnFAT16Partition) { CheckRun(GetParam(), Where::Partition16); }
TEST_P(Damaged, OnShortPartition) { CheckRun(GetParam(), Where::ShortPartition); }
// The FAT32 layout takes every damage but the two that are the layout itself: its 16-bit FAT size
// and root entry count are zero already.
class DamagedFat32Layout : public Damaged {};
TEST_P(DamagedFat32Layout, OnFAT32Partition) { CheckRun(GetParam(), Where::Partition32); }

INSTANTIATE_TEST_SUITE_P(Corpus, Damaged, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

std::vector<Case> Fat32Cases() {
  std::vector<Case> v;
  for (const Case& c : Cases()) {
    const std::string Name = c.Name;
    if (Name != "fat_size_zero" && Name != "root_entries_zero") v.push_back(c);
  }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFat32Layout, ::testing::ValuesIn(Fat32Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
