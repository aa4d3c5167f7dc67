// Cost in proportion to the work: the disk transfers korvane makes (counted exactly by the
// virtual PC through kv_drive) for TYPE and COPY of a file twice as long, and for DIR of a
// directory twice as large, at most double, within 15%. The times are the benchmarks' business
// (bench/bench.py); transfers are exact, so they can be a test.
#include <gtest/gtest.h>

#include <fstream>

#include "robustness/support/fatimage.h"
#include "robustness/support/peers.h"
#include "robustness/support/runner.h"

using namespace proof;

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
    Sh("mkfs.fat -F 16 -s 1 --offset=" + std::to_string(kStart) + " " + d.Img + " " +
       std::to_string(kSectors / 2));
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
    return d;
  }();
  return d;
}

// Transfers (reads + writes) of one command line, less those of starting and stopping.
uint32_t Transfers(const std::string& line, const std::string& keys = "") {
  const Disk& d = TheDisk();
  auto run = [&](const std::string& input) {
    std::string img = d.Dir + "/work.img", counts = d.Dir + "/counts";
    std::filesystem::copy_file(d.Img, img, std::filesystem::copy_options::overwrite_existing);
    RunResult r = Run({std::string(KV_BINARY_DIR) + "/bin/kv_drive", "--clock",
                       "2024-05-17 12:34:56", "--hd0", img, "--counts", counts},
                      input, 60);
    EXPECT_EQ(Healthy(r), "");
    std::ifstream in(counts);
    std::string name, k;
    uint32_t reads = 0, writes = 0;
    in >> name >> k >> reads >> k >> writes;
    return reads + writes;
  };
  uint32_t base = run("");
  uint32_t all = run(line + "\r" + keys);
  return all - base;
}

std::string Pauses(uint32_t bytes) { return std::string(bytes / 191 / 23, ' '); }

TEST(LinearCost, TypeCopyAndDirAtMostDoubleWhenTheWorkDoubles) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  struct Pair {
    const char* What;
    uint32_t Small, Large;
  };
  const Pair pairs[] = {
      {"TYPE", Transfers("TYPE C:\\F256K.TXT", Pauses(256 * 1024)),
       Transfers("TYPE C:\\F512K.TXT", Pauses(512 * 1024))},
      {"COPY", Transfers("COPY C:\\F2048K.TXT C:\\COPY.TXT"),
       Transfers("COPY C:\\F4096K.TXT C:\\COPY.TXT")},
      {"DIR", Transfers("DIR C:\\D400"), Transfers("DIR C:\\D800")},
  };
  for (const Pair& p : pairs) {
    EXPECT_GT(p.Small, 0u) << p.What;
    EXPECT_LE(p.Large, p.Small * 2 * 115 / 100)
        << p.What << ": " << p.Small << " transfers, then " << p.Large << " for twice the work";
  }
}

}  // namespace
