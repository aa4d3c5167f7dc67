// Failing disks: a short writing script runs on a small floppy while the virtual PC makes its
// Nth disk transfer fail, for every N: reads, writes, a changed medium reported at that point,
// and writes refused for a while and accepted after. Every run must end normally; the command
// that met the failure must report it unless the failure was absorbed (the disk then ends exactly
// as after a run without faults); and the image must be as before or pass fsck.fat -n, lost
// clusters excepted. What the run showed must be what the disk holds: the listings it printed at
// the end are those of a fresh run on the image, and no file that a COPY reported as failed is on
// the disk. Write-protected images make every writing command report its failure once, and
// change nothing that the listings show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

constexpr uint32_t kPartStart = 63, kVolSectors = 320, kGuard = 64;

// OLD.DAT of the tight image: three clusters of 512 bytes, as many as FILE.TXT's 1300 bytes take.
constexpr size_t kOldBytes = 1536;

// The volume alone (a 160K floppy), or inside a hard disk at sector 63 between guard sectors: the
// image every sweep starts from. Tight fills it but for one free cluster beside OLD.DAT, so
// that a copy of FILE.TXT over OLD.DAT fits only in OLD.DAT's clusters. Nearly full, it also
// holds OLD.TXT (16 clusters), SRC.TXT (24) and a filler that leaves 16 clusters free: SRC.TXT
// copied over OLD.TXT fits only in OLD.TXT's clusters, and its first two requests of 4096 bytes
// fit in the free ones.
Bytes BaseImage(bool hardDisk = false, bool Tight = false, bool isNearlyFull = false) {
  uint32_t start = hardDisk ? kPartStart : 0;
  Bytes img(size_t(start + kVolSectors + (hardDisk ? kGuard : 0)) * 512);
  if (hardDisk) {
    for (size_t i = 0; i < img.size(); i++) img[i] = uint8_t(0x5A ^ (i >> 9));
    std::memset(img.data(), 0, 512);
    SetPartition(img.data(), 0, 0x01, kPartStart, kVolSectors, 0x80);
    SetSignature(img.data());
  }
  FATVolume v(img.data() + start * 512, Floppy160());
  v.Format();
  v.AddFile(0, "FILE.TXT", Pattern(1300, 1));
  uint32_t sub = v.AddDir(0, "SUB");
  v.AddFile(sub, "INNER.TXT", Pattern(700, 2));
  v.AddDir(sub, "DEEP");
  v.AddFile(0, "KEEP.TXT", Pattern(200, 3));
  if (Tight) {
    v.AddFile(0, "OLD.DAT", Pattern(kOldBytes, 4));
    v.AddFile(0, "FILL.DAT", Pattern((v.FreeClustersCount() - 1) * v.ClusterBytes(), 5));
  }
  if (isNearlyFull) {
    v.AddFile(0, "OLD.TXT", Pattern(16 * 512, 4));
    v.AddFile(0, "SRC.TXT", Pattern(24 * 512, 5));
    v.AddFile(0, "FILL.DAT", Bytes(size_t(v.FreeClustersCount() - 16) * 512, 'f'));
  }
  return img;
}

// The copies of a script: the line, the file whose name COPY reports, and where the copy goes:
// a name in the root, or a directory of the root (when MD made none, the copy is a file of that
// name in the root).
struct CopyLine {
  size_t Line;
  const char* Source;
  const char* RootName;
  bool IntoDirectory;
};

// A COPY over an existing file of the root: the line, the file whose name COPY reports, the file
// it replaces, and the old and the new contents. The file is always one of the two, whole: the
// old one when the line reports Error, the new one when it reports the copy done. A copy that
// fits only in the old file's clusters gives the old data up first (MayBeGoneOnError): reported
// Error, it may have left no file at all, or the old file's entry emptied (when the disk took no
// write after that), but never a part of either. One that fills the free clusters first
// (IsInOldClusters) gives the old file up only then: a failure up to the write that gives it up
// leaves the old file, one after it may leave no file (deleted) or, when the delete itself is
// refused, the new file's start.
struct ReplaceLine {
  size_t Line;
  const char* Source;
  const char* Target;
  Bytes Old, New;
  bool MayBeGoneOnError = false;
  bool IsInOldClusters = false;
};

// A writing script whose last lines are listings (which a fresh run on the image must print
// alike), with its copies and replacements.
struct Script {
  std::vector<std::string> Lines;
  size_t Listings;
  std::vector<CopyLine> Copies;
  std::vector<ReplaceLine> Replacements;
  bool Tight = false;         // on the image BaseImage fills (see there)
  bool IsNearlyFull = false;  // on the nearly full image BaseImage makes
};

// Every kind of change, then the listings of every directory it touched.
const Script kChanges = {{
                             "COPY A:\\FILE.TXT A:\\NEW.TXT",
                             "MD A:\\NEWDIR",
                             "COPY A:\\KEEP.TXT A:\\NEWDIR",
                             "ATTRIB +R A:\\NEW.TXT",
                             "DEL A:\\SUB\\INNER.TXT",
                             "RD A:\\SUB\\DEEP",
                             "DIR A:\\",
                             "DIR A:\\NEWDIR",
                             "DIR A:\\SUB",
                         },
                         3,
                         {{0, "FILE.TXT", "NEW.TXT", false}, {2, "KEEP.TXT", "NEWDIR", true}},
                         {}};

// Files copied over existing ones: a bigger file over a smaller one, a smaller over a bigger.
const Script kReplacements = {{
                                  "COPY A:\\FILE.TXT A:\\KEEP.TXT",
                                  "COPY A:\\SUB\\INNER.TXT A:\\FILE.TXT",
                                  "DIR A:\\",
                              },
                              1,
                              {},
                              {{0, "FILE.TXT", "KEEP.TXT", Pattern(200, 3), Pattern(1300, 1)},
                               {1, "INNER.TXT", "FILE.TXT", Pattern(1300, 1), Pattern(700, 2)}}};

// A copy over a file whose clusters it needs: the disk has one free cluster beside them.
const Script kTightReplacement = {{
                                      "COPY A:\\FILE.TXT A:\\OLD.DAT",
                                      "DIR A:\\",
                                  },
                                  1,
                                  {},
                                  {{0, "FILE.TXT", "OLD.DAT", Pattern(kOldBytes, 4), Pattern(1300, 1), true}},
                                  true};

// A file copied over one in whose clusters alone it fits, after it has filled the free ones.
const Script kReplacementInOldClusters = {
    {
        "COPY A:\\SRC.TXT A:\\OLD.TXT",
        "DIR A:\\",
    },
    1,
    {},
    {{0, "SRC.TXT", "OLD.TXT", Pattern(16 * 512, 4), Pattern(24 * 512, 5), false, true}},
    false,
    true};

struct Counts {
  uint32_t Reads = 0, Writes = 0;
};

struct DriveRun {
  Transcript T;
  Bytes After;
  Counts C;
  std::vector<uint32_t> WriteLBAs;  // the first sector of every write call, in order
};

std::string OnDrive(std::string line, bool hardDisk) {
  if (hardDisk)
    for (size_t at; (at = line.find("A:\\")) != std::string::npos;) line[at] = 'C';
  return line;
}

DriveRun RunLines(const Bytes& image, const std::vector<std::string>& lines, const std::vector<std::string>& extra,
                  bool hardDisk) {
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/a.img", counts = dir + "/counts", log = dir + "/log";
  WriteFile(img, image);
  std::vector<std::string> argv{
      KvDrivePath(), "--clock", "2024-05-17 12:34:56", hardDisk ? "--hd0" : "--fd0", img, "--counts", counts,
      "--log",       log};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::string keys;
  Session s;
  for (const std::string& l : lines) s.Lines.push_back(OnDrive(l, hardDisk));
  s.Lines.push_back("HELP EXIT");
  for (auto& l : s.Lines) keys += l + "\r";
  DriveRun r;
  r.T.Raw = proof::Run(argv, keys, 20);
  for (char c : r.T.Raw.Out)
    if (c != '\r') r.T.Screen += c;
  size_t pos = 0;
  std::vector<size_t> at;
  for (auto& l : s.Lines) {
    size_t p = r.T.Screen.find(l + "\n", pos);
    if (p == std::string::npos) break;
    at.push_back(p);
    pos = p + l.size() + 1;
  }
  r.T.AllFound = at.size() == s.Lines.size();
  for (size_t i = 0; i < at.size(); i++) {
    size_t b = at[i] + s.Lines[i].size() + 1;
    size_t e = i + 1 < at.size() ? at[i + 1] : r.T.Screen.size();
    r.T.Outputs.push_back(r.T.Screen.substr(b, e - b));
  }
  r.After = ReadFile(img);
  std::ifstream in(counts);
  std::string name, k1, k2;
  if (in >> name >> k1 >> r.C.Reads >> k2 >> r.C.Writes) {
  }
  std::ifstream calls(log);
  unsigned drive, fn, lba, count, status;
  for (std::string line; std::getline(calls, line);)
    if (std::sscanf(line.c_str(), "drive %x fn %x lba %u count %u status %x", &drive, &fn, &lba, &count, &status) ==
            5 &&
        (fn == 0x03 || fn == 0x43))
      r.WriteLBAs.push_back(lba);
  return r;
}

// The first `lines` lines of the script.
DriveRun RunDrive(const Script& sc, const Bytes& image, size_t lines, const std::vector<std::string>& extra,
                  bool hardDisk = false) {
  return RunLines(image, std::vector<std::string>(sc.Lines.begin(), sc.Lines.begin() + lines), extra, hardDisk);
}

// A command's own "Error", or the shell's report that the write-back after it failed.
bool Reported(const std::string& out) {
  return out.find("Error") != std::string::npos || out.find("Disk write error") != std::string::npos;
}

struct Mode {
  const char* Name;
  unsigned Function;  // the int 13h function that fails (ff: any transfer)
  unsigned Count;     // calls that fail: every retry of one transfer, or one change report
  unsigned Status;
  bool HardDisk;  // the volume is a partition of hard disk 80h, not floppy A:
  // The fault ends the write-back for good (the disk's writes die, or its medium is reported
  // exchanged, which drops every change not yet written): cut short between two FAT copies, it
  // leaves them different whatever the order, and fsck then goes by the first copy, as DOS and
  // korvane do.
  bool WritesStop = false;
  // The transfers from the first on fail (Count calls each, every retry), as many as the sweep's
  // N, and the later ones work: a disk that refuses writes for a while (a write-protect tab
  // moved back), not one bad transfer.
  bool FirstCalls = false;
};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.Name; }

// What a run showed is what its disk holds: the listings it printed last are those of a fresh
// run on the image (unless the fault met the listing itself), no listing reports a write (nothing
// is left over from earlier commands), no file that a COPY reported as failed is on the disk, as
// mtools reads it, and a file copied over is whole: the new one where the copy was reported done,
// the old one where it was reported failed.
// isOldKeptOnError: a failure of this run met every copy into the old file's clusters before the
// write that gives the old file up.
void ExpectShownIsOnDisk(const Script& sc, const DriveRun& r, bool hd, bool isOldKeptOnError = true) {
  const size_t first = sc.Lines.size() - sc.Listings;
  const std::vector<std::string> listings(sc.Lines.begin() + long(first), sc.Lines.end());
  DriveRun fresh = RunLines(r.After, listings, {"--ro", hd ? "hd0" : "fd0"}, hd);
  ASSERT_TRUE(fresh.T.AllFound) << fresh.T.Screen;
  for (size_t j = 0; j < listings.size(); j++) {
    const std::string& shown = r.T.Outputs[first + j];
    EXPECT_EQ(shown.find("Disk write error"), std::string::npos) << listings[j] << ":\n" << shown;
    if (shown.find("Error") != std::string::npos) continue;
    EXPECT_EQ(shown, fresh.T.Outputs[j]) << listings[j] << " differs from a fresh run on the disk";
  }
  if (!HavePeers()) return;
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/after.img";
  WriteFile(img, r.After);
  const std::string spec = VolumeSpec(img, hd ? uint64_t(kPartStart) * 512 : 0);
  const std::map<std::string, PeerEntry> root = Mdir(spec, "");
  for (const CopyLine& c : sc.Copies) {
    if (r.T.Outputs[c.Line].find(std::string(c.Source) + " Error") == std::string::npos) continue;
    auto at = root.find(c.RootName);
    bool there = at != root.end();
    if (there && at->second.IsDir && c.IntoDirectory) there = Mdir(spec, c.RootName).count(c.Source) != 0;
    EXPECT_FALSE(there) << sc.Lines[c.Line] << " reported " << c.Source << " failed, yet the copy is on the disk";
  }
  for (const ReplaceLine& c : sc.Replacements) {
    const std::string& out = r.T.Outputs[c.Line];
    bool failed = out.find(std::string(c.Source) + " Error") != std::string::npos;
    bool done = out.find(std::string(c.Source) + "\n") != std::string::npos;
    std::string text;
    if (c.MayBeGoneOnError && failed && root.count(c.Target) == 0) continue;
    bool mayBeGone = c.IsInOldClusters && failed && !isOldKeptOnError;
    if (mayBeGone && root.count(c.Target) == 0) continue;
    ASSERT_TRUE(Mtype(spec, c.Target, &text)) << sc.Lines[c.Line] << ": " << c.Target << " is gone:\n" << out;
    const Bytes now(text.begin(), text.end());
    if (c.MayBeGoneOnError && failed && now.empty()) continue;
    if (mayBeGone && now != c.Old) {
      EXPECT_TRUE(now.size() < c.New.size() && std::equal(now.begin(), now.end(), c.New.begin()))
          << sc.Lines[c.Line] << ": " << c.Target << " is neither the old file nor the new one's start\n"
          << out;
      continue;
    }
    EXPECT_TRUE(now == c.Old || now == c.New)
        << sc.Lines[c.Line] << ": " << c.Target << " is neither the old file nor the new one (" << now.size()
        << " bytes):\n"
        << out;
    if (failed) {
      EXPECT_TRUE(now == c.Old) << sc.Lines[c.Line] << " reported Error, yet " << c.Target << " changed";
    }
    if (done) {
      EXPECT_TRUE(now == c.New) << sc.Lines[c.Line] << " reported done, yet " << c.Target << " is the old file";
    }
  }
}

// The script sc with the mode's fault at every transfer N (or from the first to N).
void SweepScript(const Mode& m, const Script& sc) {
  ASSERT_TRUE(HaveTool("fsck.fat")) << "needs dosfstools (fsck.fat)";
  const std::vector<std::string>& kScript = sc.Lines;
  const bool hd = m.HardDisk;
  const Bytes base = BaseImage(hd, sc.Tight, sc.IsNearlyFull);

  // Where each command's transfers lie, from runs of growing prefixes of the script.
  std::vector<Counts> upTo;
  for (size_t k = 0; k <= kScript.size(); k++) {
    DriveRun r = RunDrive(sc, base, k, {}, hd);
    ASSERT_EQ(Healthy(r.T.Raw), "") << r.T.Screen;
    upTo.push_back(r.C);
  }
  DriveRun clean = RunDrive(sc, base, kScript.size(), {}, hd);
  ASSERT_TRUE(clean.T.AllFound) << clean.T.Screen;
  for (size_t i = 0; i < kScript.size(); i++)
    ASSERT_FALSE(Reported(clean.T.Outputs[i])) << kScript[i] << ":\n" << clean.T.Outputs[i];
  auto total = [&](const Counts& c) {
    bool reads = m.Function == 0x02 || m.Function == 0x42, writes = m.Function == 0x03 || m.Function == 0x43;
    return reads ? c.Reads : writes ? c.Writes : c.Reads + c.Writes;
  };
  const uint32_t n = total(upTo.back());
  ASSERT_GT(n, 0u);

  // The sectors of the FAT copies after the first: a write there that fails is reported and not
  // tried again (the first copy is the one every reader takes), so the copies then differ.
  const uint32_t start = hd ? kPartStart : 0;
  const uint8_t* bpb = base.data() + size_t(start) * 512;
  const uint32_t reserved = bpb[14] | bpb[15] << 8, perFAT = bpb[22] | bpb[23] << 8;
  auto isMirrorFAT = [&](uint32_t lba) {
    return lba >= start + reserved + perFAT && lba < start + reserved + bpb[16] * perFAT;
  };
  const bool writes = m.Function == 0x03 || m.Function == 0x43;
  ASSERT_TRUE(!writes || clean.WriteLBAs.size() == n);

  // A copy into the old file's clusters gives the old file up with the first write of its
  // directory sector (after the FAT that allocates what was written): the writes up to that one
  // number 1 to giveUp in a clean run. Refused there or before, or refused from the first write on
  // for a while, the copy fails and the old file stays; a refusal after it, or a failed read,
  // which cannot be placed among the writes, may leave no file.
  uint32_t giveUp = 0;
  const uint32_t rootStart = start + reserved + bpb[16] * perFAT, rootSectors = (bpb[17] | bpb[18] << 8) * 32u / 512u;
  for (const ReplaceLine& c : sc.Replacements) {
    if (!c.IsInOldClusters) continue;
    for (uint32_t w = upTo[c.Line].Writes; w < upTo[c.Line + 1].Writes && giveUp == 0; w++)
      if (clean.WriteLBAs[w] >= rootStart && clean.WriteLBAs[w] < rootStart + rootSectors) giveUp = w + 1;
    ASSERT_NE(giveUp, 0u) << "the copy never wrote its directory sector";
    // The free clusters are filled first: data reaches the disk before the old file is given up.
    bool isDataFirst = false;
    for (uint32_t w = upTo[c.Line].Writes; w + 1 < giveUp; w++)
      isDataFirst = isDataFirst || clean.WriteLBAs[w] >= rootStart + rootSectors;
    ASSERT_TRUE(isDataFirst) << "the old file was given up before the free clusters were used";
  }

  std::ostringstream lost;
  for (uint32_t i = 1; i <= n; i++) {
    // The command of the first failing call: up to it, the run is the clean one.
    const uint32_t first = m.FirstCalls ? 1 : i;
    size_t k = 0;
    while (k < kScript.size() && total(upTo[k + 1]) < first) k++;
    // Transfers before the first command (discovery) and after the last belong to no command.
    bool inCommand = total(upTo[0]) < first && k < kScript.size();
    char fault[64];
    std::snprintf(fault, sizeof fault, "%s:%x:%u:%u:%x", hd ? "hd0" : "fd0", m.Function, m.FirstCalls ? 0 : i - 1,
                  m.FirstCalls ? i * m.Count : m.Count, m.Status);
    DriveRun r = RunDrive(sc, base, kScript.size(), {"--fault", fault}, hd);
    SCOPED_TRACE(std::string(m.Name) + (m.FirstCalls ? " transfers 1 to " : " transfer ") + std::to_string(i) +
                 (inCommand ? " in " + kScript[k] : std::string(" outside the commands")));
    ASSERT_EQ(Healthy(r.T.Raw), "") << r.T.Screen;
    ASSERT_TRUE(r.T.AllFound) << "the shell did not go on:\n" << r.T.Screen;
    EXPECT_NE(r.T.Outputs.back().find("EXIT exits the program"), std::string::npos);
    bool absorbed = r.After == clean.After;
    if (inCommand && !absorbed) {
      EXPECT_TRUE(Reported(r.T.Outputs[k]))
          << "the disk differs from a clean run, yet " << kScript[k] << " reported nothing:\n"
          << r.T.Outputs[k];
    }
    ASSERT_EQ(r.After.size(), base.size());
    ExpectShownIsOnDisk(sc, r, hd, writes && (m.FirstCalls || i <= giveUp));
    if (hd) {
      size_t lo = size_t(kPartStart) * 512, hi = size_t(kPartStart + kVolSectors) * 512;
      EXPECT_TRUE(std::equal(r.After.begin(), r.After.begin() + lo, base.begin()) &&
                  std::equal(r.After.begin() + hi, r.After.end(), base.begin() + hi))
          << "written outside the partition";
    }
    if (r.After == base || absorbed) continue;
    ScratchDir Scratch;
    std::string dir = Scratch.Path(), img = dir + "/after.img";
    WriteFile(img, r.After);
    uint32_t count = hd ? kVolSectors : 0;
    FsckVerdict strict = Fsck(img, start, count);
    FsckVerdict lenient = Fsck(img, start, count, true);
    if (m.WritesStop || (writes && !m.FirstCalls && isMirrorFAT(clean.WriteLBAs[i - 1]))) {
      auto& p = lenient.Problems;
      for (const char* copies : {"FATs differ but appear to be intact.", "Using first FAT."})
        p.erase(std::remove(p.begin(), p.end(), std::string(copies)), p.end());
    }
    EXPECT_TRUE(lenient.Problems.empty()) << lenient.Output;
    if (!strict.Problems.empty() && lenient.Problems.empty())
      lost << " " << i << (inCommand ? " (" + kScript[k] + ")" : std::string());
  }
  // Which failures leave lost clusters (allowed, and listed for the record).
  ::testing::Test::RecordProperty("lost_clusters_after", lost.str());
  std::printf("[ %s ] %u transfers; lost clusters after:%s\n", m.Name, n,
              lost.str().empty() ? " none" : lost.str().c_str());
}

class Sweep : public ::testing::TestWithParam<Mode> {};

TEST_P(Sweep, EveryTransfer) { SweepScript(GetParam(), kChanges); }

// COPY over existing files, with every write refused in turn (or every write from one on): the
// old file or the new one, whole, as the line reported it.
TEST_P(Sweep, EveryTransferOfAReplacement) { SweepScript(GetParam(), kReplacements); }
TEST_P(Sweep, EveryTransferOfAReplacementInTheOldFilesClusters) { SweepScript(GetParam(), kTightReplacement); }

// COPY over a file in whose clusters alone the copy fits, every transfer refused in turn: the old
// file while the copy still fills the free clusters; after it gave the old file up, the new file,
// or none (or the new one's start, where the delete of the failed copy is refused too).
TEST_P(Sweep, EveryTransferOfAReplacementThatFillsTheFreeClustersFirst) {
  SweepScript(GetParam(), kReplacementInOldClusters);
}

INSTANTIATE_TEST_SUITE_P(Faults, Sweep,
                         ::testing::Values(Mode{"read", 0x02, 5, 0x04, false}, Mode{"write", 0x03, 5, 0x04, false},
                                           Mode{"media_change", 0xFF, 1, 0x06, false, true},
                                           // The disk stops writing at the Nth write for good.
                                           Mode{"writes_die", 0x03, 0xFFFF, 0x04, false, true},
                                           // Write-protected for the first N calls, then not.
                                           Mode{"writes_refused_then_accepted", 0x03, 5, 0x03, false, false, true},
                                           Mode{"hd_read", 0x42, 5, 0x04, true}, Mode{"hd_write", 0x43, 5, 0x04, true},
                                           Mode{"hd_writes_refused_then_accepted", 0x43, 5, 0x03, true, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Write-protected: reading works, every writing command reports its failure once, the listings
// after them are those before, and the image stays as it was; on a floppy and on a hard disk.
class WriteProtected : public ::testing::TestWithParam<bool> {};

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST_P(WriteProtected, EveryWritingCommandFails) {
  const bool hd = GetParam();
  const Bytes base = BaseImage(hd);
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/a.img";
  WriteFile(img, base);
  const size_t firstWrite = 3, lastWrite = 8;
  std::vector<std::string> lines = {"TYPE A:\\KEEP.TXT",
                                    "DIR A:\\",
                                    "DIR A:\\SUB",
                                    "COPY A:\\FILE.TXT A:\\NEW.TXT",
                                    "MD A:\\NEWDIR",
                                    "RD A:\\SUB\\DEEP",
                                    "DEL A:\\KEEP.TXT",
                                    "ATTRIB +R A:\\FILE.TXT",
                                    "COPY A:\\KEEP.TXT A:\\SUB",
                                    "DIR A:\\",
                                    "DIR A:\\SUB",
                                    "PWD"};
  std::string keys;
  for (auto& l : lines) keys += (l = OnDrive(l, hd)) + "\r";
  RunResult r = proof::Run(
      {KvDrivePath(), "--clock", "2024-05-17 12:34:56", hd ? "--hd0" : "--fd0", img, "--ro", hd ? "hd0" : "fd0"}, keys,
      20);
  ASSERT_EQ(Healthy(r), "") << r.Out;
  std::string screen;
  for (char c : r.Out)
    if (c != '\r') screen += c;
  std::vector<std::string> outs;
  size_t pos = 0;
  std::vector<size_t> at;
  for (auto& l : lines) {
    size_t p = screen.find(l + "\n", pos);
    ASSERT_NE(p, std::string::npos) << screen;
    at.push_back(p);
    pos = p + l.size() + 1;
  }
  for (size_t i = 0; i < at.size(); i++) {
    size_t b = at[i] + lines[i].size() + 1;
    outs.push_back(screen.substr(b, (i + 1 < at.size() ? at[i + 1] : screen.size()) - b));
  }
  EXPECT_NE(outs[0].find("        1 file(s)"), std::string::npos) << outs[0];
  EXPECT_NE(outs[2].find("DEEP"), std::string::npos) << outs[2];
  for (size_t i = 0; i < outs.size(); i++) {
    bool writes = i >= firstWrite && i <= lastWrite;
    if (writes) {
      EXPECT_TRUE(Reported(outs[i])) << lines[i] << ":\n" << outs[i];
    }
    EXPECT_LE(CountOf(outs[i], "Disk write error"), writes ? 1u : 0u) << lines[i] << ":\n" << outs[i];
  }
  EXPECT_EQ(outs[lastWrite + 1], outs[1]) << "the root's listing changed on a disk that took no write";
  EXPECT_EQ(outs[lastWrite + 2], outs[2]) << "SUB's listing changed on a disk that took no write";
  EXPECT_TRUE(ReadFile(img) == base) << "a write-protected image changed";
}

INSTANTIATE_TEST_SUITE_P(Drives, WriteProtected, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HardDisk" : "Floppy"; });

// kv_drive ends a session as korvane does: with the session's status (1 when a line reported an
// error), whether EXIT or the end of the keys ends it, so that a sweep judging a run by its status
// judges korvane's.
TEST(KvDrive, EndsWithTheSessionsStatusAsKorvaneDoes) {
  ScratchDir Scratch;
  const std::string img = Scratch.Path() + "/a.img";
  WriteFile(img, BaseImage());
  const struct {
    const char* Keys;
    int Status;
  } aCases[] = {{"DIR\rEXIT\r", 0}, {"DIR\r", 0}, {"DEL A:\\NOSUCH.TXT\rEXIT\r", 1}, {"DEL A:\\NOSUCH.TXT\r", 1}};
  for (const auto& c : aCases) {
    for (const std::string& Program : {KorvanePath(), KvDrivePath()}) {
      SCOPED_TRACE(Program + " " + c.Keys);
      RunResult r = proof::Run({Program, "--clock", "2024-05-17 12:34:56", "--fd0", img}, c.Keys, 20);
      ASSERT_EQ(Healthy(r), "") << r.Out;
      EXPECT_EQ(r.ExitCode, c.Status) << r.Out;
    }
  }
}

}  // namespace
