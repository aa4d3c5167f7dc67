// Files copied over existing ones, with korvane killed (SIGKILL, as by kill -9 or a power cut) at
// each of its writes in turn: whatever the moment, every file copied over is on the disk whole,
// either the old file or the new one, never neither and never a mix; fsck.fat finds nothing worse
// than lost clusters; and what a fresh run lists is what mtools reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <fstream>
#include <set>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

// A 160K floppy: FILE.TXT (1300 bytes), KEEP.TXT (200), SUB\INNER.TXT (700).
Bytes BaseImage() {
  Bytes img(size_t(320) * 512);
  FATVolume v(img.data(), Floppy160());
  v.Format();
  v.AddFile(0, "FILE.TXT", Pattern(1300, 1));
  uint32_t sub = v.AddDir(0, "SUB");
  v.AddFile(sub, "INNER.TXT", Pattern(700, 2));
  v.AddFile(0, "KEEP.TXT", Pattern(200, 3));
  return img;
}

// Each line replaces one file: a bigger over a smaller, a smaller over a bigger, and the first
// copy again over a file in a subdirectory.
const std::vector<std::string> kLines = {
    "COPY A:\\FILE.TXT A:\\KEEP.TXT",
    "COPY A:\\SUB\\INNER.TXT A:\\FILE.TXT",
    "COPY A:\\KEEP.TXT A:\\SUB\\INNER.TXT",
};
struct Replaced {
  const char* Path;  // as mtools names it
  Bytes Old, New;
};

struct KillRun {
  RunResult Raw;
  Bytes After;
  uint32_t Writes = 0;
};

// A listing as names with sizes (0 for a directory, marked "/").
std::map<std::string, std::string> Shape(const std::map<std::string, PeerEntry>& listing) {
  std::map<std::string, std::string> m;
  for (const auto& [name, e] : listing) m[name] = e.IsDir ? "/" : std::to_string(e.Size);
  return m;
}

KillRun RunUntilKilled(const Bytes& image, uint32_t killAt) {
  ScratchDir Scratch;
  std::string img = Scratch.Path() + "/a.img", counts = Scratch.Path() + "/counts";
  WriteFile(img, image);
  std::vector<std::string> argv{KvDrivePath(), "--clock", "2024-05-17 12:34:56", "--fd0", img, "--counts", counts};
  if (killAt != 0) argv.insert(argv.end(), {"--kill-at", std::to_string(killAt)});
  std::string keys;
  for (const std::string& l : kLines) keys += l + "\r";
  KillRun r;
  r.Raw = Run(argv, keys + "EXIT\r", 20);
  r.After = ReadFile(img);
  std::ifstream in(counts);
  std::string name, k1, k2;
  uint32_t reads = 0;
  if (in >> name >> k1 >> reads >> k2 >> r.Writes) {
  }
  return r;
}

TEST(ReplaceKilled, EveryWriteLeavesTheOldFileOrTheNew) {
  ASSERT_TRUE(HavePeers()) << "needs mtools and dosfstools";
  const Bytes base = BaseImage();
  KillRun clean = RunUntilKilled(base, 0);
  ASSERT_EQ(Healthy(clean.Raw), "") << clean.Raw.Out;
  ASSERT_GT(clean.Writes, 0u);
  // The last line copies KEEP.TXT as the first line left it.
  const std::vector<Replaced> kReplaced = {{"KEEP.TXT", Pattern(200, 3), Pattern(1300, 1)},
                                           {"FILE.TXT", Pattern(1300, 1), Pattern(700, 2)},
                                           {"SUB/INNER.TXT", Pattern(700, 2), Pattern(1300, 1)}};
  std::set<std::string> seen;  // which mixes of old and new files the kills left
  for (uint32_t n = 1; n <= clean.Writes; n++) {
    SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(clean.Writes));
    KillRun r = RunUntilKilled(base, n);
    ASSERT_EQ(r.Raw.Signal, SIGKILL) << r.Raw.Out;
    ScratchDir Scratch;
    std::string img = Scratch.Path() + "/after.img";
    WriteFile(img, r.After);
    std::string state;
    for (const Replaced& f : kReplaced) {
      std::string text;
      ASSERT_TRUE(Mtype(img, f.Path, &text)) << f.Path << " is gone";
      const Bytes now(text.begin(), text.end());
      EXPECT_TRUE(now == f.Old || now == f.New) << f.Path << " is neither the old file nor the new one";
      state += now == f.New ? 'n' : 'o';
    }
    seen.insert(state);
    FsckVerdict v = Fsck(img, 0, 0, true);
    // Cut between the FAT copies, the copies differ: fsck.fat then goes by the first, as DOS does.
    for (const char* copies : {"FATs differ but appear to be intact.", "Using first FAT."})
      v.Problems.erase(std::remove(v.Problems.begin(), v.Problems.end(), std::string(copies)), v.Problems.end());
    EXPECT_TRUE(v.Problems.empty()) << v.Output;
    // A fresh run lists what mtools reads.
    Session s;
    s.Drives = {"--fd0", img};
    s.Lines = {"DIR A:\\", "DIR A:\\SUB"};
    Transcript t = RunKorvane(s);
    ASSERT_TRUE(t.AllFound) << t.Screen;
    EXPECT_EQ(Shape(ParseDir(t.Outputs[0])), Shape(Mdir(img, ""))) << t.Outputs[0];
    EXPECT_EQ(Shape(ParseDir(t.Outputs[1])), Shape(Mdir(img, "SUB"))) << t.Outputs[1];
  }
  std::printf("[ kills ] %u writes, one kill at each\n", clean.Writes);
  // The kills met each copy before and after its switch: every file was found old and new.
  for (const char* state : {"ooo", "noo", "nno", "nnn"}) EXPECT_EQ(seen.count(state), 1u) << state;
}

}  // namespace
