// Replays the image fuzzer's kept inputs (tests/fuzz/crashes/: every crash, hang or leak the
// fuzzer found and that was committed) through the same target, built here with gcc and the
// sanitizers, so that each stays a test case. Hand-made damaged images go through it too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/images/fatimage.h"
#include "vpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
namespace korvane::fuzzimage {
extern int PathsWalked;
}

using namespace proof;
using namespace kvtest;

TEST(FuzzReplay, KeptInputs) {
  std::filesystem::path dir = std::filesystem::path(KV_SOURCE_DIR) / "tests/fuzz/crashes";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no kept inputs";
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
    SCOPED_TRACE(e.path().string());
    Bytes b = ReadFile(e.path().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(b.data(), b.size()), 0);
  }
}

// Images whose damage reaches the file, directory and chain code that the shell tests reach
// only through the commands: the whole API runs over each.
TEST(FuzzReplay, DamagedVolumes) {
  struct Damage {
    const char* Name;
    void (*Apply)(FATVolume&, uint32_t file, uint32_t sub);
  };
  const Damage cases[] = {
      {"intact", [](FATVolume&, uint32_t, uint32_t) {}},
      {"loop", [](FATVolume& v, uint32_t f, uint32_t) { v.SetFAT(f + 2, f); }},
      {"past_volume", [](FATVolume& v, uint32_t f, uint32_t) { v.SetFAT(f + 1, 0xF00); }},
      {"cluster_one", [](FATVolume& v, uint32_t f, uint32_t) { v.SetFAT(f, 1); }},
      {"free_inside", [](FATVolume& v, uint32_t f, uint32_t) { v.SetFAT(f + 1, 0); }},
      {"dir_loop", [](FATVolume& v, uint32_t, uint32_t s) { v.SetFAT(s, s); }},
      {"dir_past_volume", [](FATVolume& v, uint32_t, uint32_t s) { v.SetFAT(s, 0xF00); }},
      {"dotdot_self", [](FATVolume& v, uint32_t, uint32_t s) { Put16(v.Cluster(s) + 32 + 26, s); }},
      {"fat_past_volume", [](FATVolume& v, uint32_t, uint32_t) { Put16(v.Boot() + 22, 400); }},
      {"zero_cluster_size", [](FATVolume& v, uint32_t, uint32_t) { v.Boot()[13] = 0; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes img(320 * 512);
    FATVolume v(img.data(), Floppy160());
    v.Format();
    uint32_t file = v.AddFile(0, "FILE.TXT", Pattern(1300, 1));
    uint32_t sub = v.AddDir(0, "SUB");
    v.AddFile(sub, "INNER.TXT", Pattern(600, 2));
    c.Apply(v, file, sub);
    EXPECT_EQ(LLVMFuzzerTestOneInput(img.data(), img.size()), 0);
    if (std::string(c.Name) == "intact") {
      // The target really reaches the disk: it read the files and wrote its own.
      korvane::tVpcDiskCounters k = korvane::vpc_DiskCounters(0x00);
      EXPECT_GT(k.SectorsRead, 5u);
      EXPECT_GT(k.SectorsWritten, 3u);
    }
  }
}

// A directory whose every entry is a directory that names it again: listed to the walk's depth
// it would be 62^3 paths, and a time-out of the walk, not of the system. The walk stops at its
// bound in all: 512 paths on each of the image's two drives, A: and C: (the same floppy image as
// a hard disk, whose sector 0 is the volume's boot sector, is that one volume).
TEST(FuzzReplay, WalkIsBoundedInAll) {
  Bytes img(320 * 512);
  VolumeShape shape = Floppy160();
  shape.SectorsPerCluster = 4;
  FATVolume v(img.data(), shape);
  v.Format();
  uint32_t sub = v.AddDir(0, "SUB");
  for (int i = 0; i < 62; i++) {
    char name[9];
    std::snprintf(name, sizeof name, "D%02d", i);
    v.AddEntry(sub, name, 0x10, sub, 0);
  }
  EXPECT_EQ(LLVMFuzzerTestOneInput(img.data(), img.size()), 0);
  EXPECT_EQ(korvane::fuzzimage::PathsWalked, 2 * 512);
}
