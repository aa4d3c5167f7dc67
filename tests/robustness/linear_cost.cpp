// Cost in proportion to the work: the disk transfers korvane makes (counted exactly by the
// virtual PC through kv_drive) for TYPE and COPY of a file twice as long, for DIR of a directory
// twice as large and for DEL of twice the files, at most double, within 15%; and the int 13h
// calls of a COPY of a contiguous file, which moves whole runs of sectors per call. The times are the benchmarks'
// business (bench/bench.py); transfers and calls are exact, so they can be a test.
#include <gtest/gtest.h>

#include <fstream>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

// A 16 MiB FAT16 partition of 512-byte clusters: a file of 4 MiB has a chain of 32 FAT
// sectors, far more than the FAT windows hold, so a walk of the whole chain per new cluster
// shows in the transfers.
constexpr uint32_t kStart = 2048, kSectors = 32768;

struct Disk {
  std::string Dir, Img;
};

const Disk& TheDisk() {
  static Disk d = [] {
    static ScratchDir Scratch;
    Disk d{Scratch.Path(), ""};
    d.Img = d.Dir + "/hd0.img";
    Sh("truncate -s " + std::to_string(uint64_t(kStart + kSectors) * 512) + " " + d.Img);
    Sh("mkfs.fat -F 16 -s 1 --offset=" + std::to_string(kStart) + " " + d.Img + " " + std::to_string(kSectors / 2));
    Bytes mbr = ReadFile(d.Img);
    mbr.resize(512);
    SetPartition(mbr.data(), 0, 0x06, kStart, kSectors, 0x80);
    SetSignature(mbr.data());
    if (std::FILE* f = std::fopen(d.Img.c_str(), "r+b")) {
      std::fwrite(mbr.data(), 1, 512, f);
      std::fclose(f);
    }
    std::string spec = VolumeSpec(d.Img, uint64_t(kStart) * 512);
    for (int kb : {256, 512, 2048, 4096}) {
      std::string host = d.Dir + "/F" + std::to_string(kb) + "K.TXT";
      Bytes b(size_t(kb) * 1024, 'k');
      for (size_t i = 190; i < b.size(); i += 191) b[i] = '\n';
      WriteFile(host, b);
      Mcopy(spec, host, "/F" + std::to_string(kb) + "K.TXT");
    }
    for (int n : {400, 800}) {
      std::string sub = d.Dir + "/D" + std::to_string(n);
      std::filesystem::create_directory(sub);
      for (int i = 0; i < n; i++) WriteFile(sub + "/E" + std::to_string(10000 + i) + ".TXT", {});
      Sh("MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + spec + "' '" + sub + "' ::/");
    }
    // Files of one cluster each, so that the directory's clusters lie far apart among theirs.
    for (int n : {2000, 4000}) {
      std::string sub = d.Dir + "/X" + std::to_string(n);
      std::filesystem::create_directory(sub);
      for (int i = 0; i < n; i++) WriteFile(sub + "/E" + std::to_string(10000 + i) + ".TXT", {'x'});
      Sh("MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + spec + "' '" + sub + "' ::/");
    }
    return d;
  }();
  return d;
}

// What the virtual PC counted for the first drive of a kv_drive run.
struct Counts {
  uint32_t Reads = 0, Writes = 0, SectorsRead = 0, SectorsWritten = 0, Calls = 0;
};

// One kv_drive run over a copy of Img given as Drive ("--hd0", "--fd0"), with Input as keys;
// the log of its int 13h calls in *pLog when asked for.
Counts RunCounted(const std::string& Img, const std::string& Drive, const std::string& Input,
                  std::vector<std::string>* pLog = nullptr) {
  ScratchDir Scratch;
  std::string Dir = Scratch.Path(), Work = Dir + "/work.img", CountsPath = Dir + "/counts", LogPath = Dir + "/log";
  std::filesystem::copy_file(Img, Work, std::filesystem::copy_options::overwrite_existing);
  RunResult r = Run({std::string(KV_BINARY_DIR) + "/bin/kv_drive", "--clock", "2024-05-17 12:34:56", Drive, Work,
                     "--counts", CountsPath, "--log", LogPath},
                    Input, 60);
  EXPECT_EQ(Healthy(r), "");
  std::ifstream in(CountsPath);
  std::string Name, k;
  Counts c;
  in >> Name >> k >> c.Reads >> k >> c.Writes >> k >> c.SectorsRead >> k >> c.SectorsWritten >> k >> c.Calls;
  if (pLog != nullptr) {
    std::ifstream l(LogPath);
    for (std::string Line; std::getline(l, Line);) pLog->push_back(Line);
  }
  return c;
}

// Transfers (reads + writes) of one command line, less those of starting and stopping.
uint32_t Transfers(const std::string& line) {
  const Disk& d = TheDisk();
  Counts base = RunCounted(d.Img, "--hd0", "");
  Counts all = RunCounted(d.Img, "--hd0", line + "\r");
  return all.Reads + all.Writes - base.Reads - base.Writes;
}

TEST(LinearCost, TypeCopyAndDirAtMostDoubleWhenTheWorkDoubles) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  struct Pair {
    const char* What;
    uint32_t Small, Large;
  };
  const Pair pairs[] = {
      {"TYPE", Transfers("TYPE C:\\F256K.TXT"), Transfers("TYPE C:\\F512K.TXT")},
      {"COPY", Transfers("COPY C:\\F2048K.TXT C:\\COPY.TXT"), Transfers("COPY C:\\F4096K.TXT C:\\COPY.TXT")},
      {"DIR", Transfers("DIR C:\\D400"), Transfers("DIR C:\\D800")},
  };
  for (const Pair& p : pairs) {
    EXPECT_GT(p.Small, 0u) << p.What;
    EXPECT_LE(p.Large, p.Small * 2 * 115 / 100)
        << p.What << ": " << p.Small << " transfers, then " << p.Large << " for twice the work";
  }
}

// DEL of every file of a directory twice as large reads at most twice the sectors, within 15%:
// stepping back over one of the directory's cluster boundaries (to the long-name parts before an
// entry) costs the links from the directory's start, not a scan of the FAT up to the cluster.
TEST(LinearCost, DelReadsAtMostDoubleWhenTheFilesDouble) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  const Disk& d = TheDisk();
  Counts base = RunCounted(d.Img, "--hd0", "");
  Counts Small = RunCounted(d.Img, "--hd0", "DEL C:\\X2000\\*.*\r");
  Counts Large = RunCounted(d.Img, "--hd0", "DEL C:\\X4000\\*.*\r");
  uint32_t SmallReads = Small.Reads - base.Reads, LargeReads = Large.Reads - base.Reads;
  EXPECT_GT(SmallReads, 0u);
  EXPECT_LE(LargeReads, SmallReads * 2 * 115 / 100) << SmallReads << " reads, then " << LargeReads;
  // Each directory sector that held the files is written, once for all the entries it holds,
  // and the FAT after it.
  EXPECT_GE(Large.Writes - base.Writes, 4000u / 16) << "the deletions reach the disk";
  EXPECT_LE(Large.Writes - base.Writes, 4000u / 16 + 40) << "a directory sector written more than once";
}

// COPY of a contiguous 2 MB file on a hard disk: whole runs of sectors per int 13h call, at most
// 600 calls per MB (a sector per call took over 8000), and every sector of the file read once and
// written once.
TEST(TransferRuns, ContiguousCopyOnAHardDiskTakesFewCallsPerMB) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  const Disk& d = TheDisk();
  Counts base = RunCounted(d.Img, "--hd0", "");
  Counts copy = RunCounted(d.Img, "--hd0", "COPY C:\\F2048K.TXT C:\\COPY.TXT\r");
  // Beside the data: the FAT sectors of both chains (16 each) at most three times over, and a
  // few sectors of the directory.
  const uint32_t Sectors = 2048 * 2, Metadata = 3 * 2 * 16 + 16;
  EXPECT_LE(copy.Calls - base.Calls, 2u * 600u) << "int 13h calls for 2 MB";
  EXPECT_GE(copy.SectorsRead - base.SectorsRead, Sectors);
  EXPECT_LE(copy.SectorsRead - base.SectorsRead, Sectors + Metadata);
  EXPECT_GE(copy.SectorsWritten - base.SectorsWritten, Sectors);
  EXPECT_LE(copy.SectorsWritten - base.SectorsWritten, Sectors + Metadata);
}

// COPY of a contiguous file on a floppy, by CHS: a call never runs past the end of its track
// (the virtual PC would refuse it), and the file's sectors go in one call per piece of a request
// that lies on one track: COPY's 4096-byte requests, each cut once more where a track ends.
TEST(TransferRuns, ContiguousCopyOnAFloppyTakesOneCallPerTrackRun) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  ScratchDir Scratch;
  std::string Dir = Scratch.Path(), Img = Dir + "/fd.img", Host = Dir + "/BIG.DAT";
  Sh("mkfs.fat -C " + Img + " 1440");
  const uint32_t FileBytes = 300 * 1024, Sectors = FileBytes / 512;
  WriteFile(Host, Bytes(FileBytes, 'f'));
  ASSERT_TRUE(Mcopy(VolumeSpec(Img), Host, "/BIG.DAT"));
  std::vector<std::string> Log;
  Counts base = RunCounted(Img, "--fd0", "");
  Counts copy = RunCounted(Img, "--fd0", "COPY A:\\BIG.DAT A:\\COPY.DAT\r", &Log);
  // Pieces: a request of 8 sectors lies on one track or is cut in two, and a track of 18
  // sectors cuts at most one request.
  const uint32_t Requests = Sectors / 8, Tracks = Sectors / 18 + 2;
  uint32_t ReadCalls = copy.Reads - base.Reads, WriteCalls = copy.Writes - base.Writes;
  EXPECT_LE(ReadCalls, Requests + Tracks + 16) << "reads of the file, its directory and FAT";
  EXPECT_LE(WriteCalls, Requests + Tracks + 16) << "writes of the copy, its directory and FATs";
  for (const std::string& Line : Log) EXPECT_EQ(Line.find("status 04"), std::string::npos) << Line;
}

}  // namespace
