// examples/boot/mkdisk.sh as a user meets it before anything boots: what it says it overwrites,
// what it refuses (a target that is neither an image file nor a block device, a FAT type it does
// not make, a KORVANE.EXE too large for the boot sector), and that it leaves a refused target as
// it was. The disks it makes are booted in the pc tier.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/fattools.h"

namespace {

using kvtest::RunCommand;

const std::string kMkDisk = std::string(KV_SOURCE_DIR) + "/examples/boot/mkdisk.sh";
const std::string kPcBin = KV_PC_BIN;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(MkDisk, SaysWhatItMakesAndWhatItOverwrites) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  kvtest::TempDir tmp;
  std::string img = tmp.File("disk.img"), out;
  std::string cmd = Quote(kMkDisk) + " -s 16 -b " + Quote(kPcBin) + " " + Quote(img);
  ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
  EXPECT_NE(out.find("making the image " + img + ", a 16 MB disk"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
  EXPECT_NE(out.find("overwriting the image " + img + " with a new 16 MB disk"), std::string::npos) << out;
  struct stat st;
  ASSERT_EQ(stat(img.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16 * 1048576);
}

TEST(MkDisk, RefusesWhatItCannotMakeAndWritesNothing) {
  kvtest::TempDir tmp;
  std::string bigBin = tmp.File("bin");
  ASSERT_EQ(RunCommand("mkdir " + Quote(bigBin) + " && cp " + Quote(kPcBin) + "/mbr.bin " + Quote(kPcBin) +
                       "/bootfat16.bin " + Quote(kPcBin) + "/bootfat32.bin " + Quote(bigBin) +
                       " && truncate -s 131073 " + Quote(bigBin + "/KORVANE.EXE")),
            0);
  std::string kept = tmp.File("kept.img");
  std::ofstream(kept) << "an image that must stay as it is";
  const struct {
    const char* what;
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"a character device", "-b " + Quote(kPcBin) + " /dev/null", 1, "neither a regular file nor a block device"},
      {"a directory", "-b " + Quote(kPcBin) + " " + Quote(tmp.Path()), 1, "neither a regular file nor a block device"},
      {"FAT12", "-F 12 -b " + Quote(kPcBin) + " " + Quote(kept), 2, "-F takes 16 or 32"},
      {"a size that is no number", "-s 1M -b " + Quote(kPcBin) + " " + Quote(kept), 2, "-s takes a size in MB"},
      {"a KORVANE.EXE above 128 KB", "-b " + Quote(bigBin) + " " + Quote(kept), 1, "loads files up to 128 KB"},
      {"a disk too small for the partition", "-s 4 -b " + Quote(kPcBin) + " " + Quote(tmp.File("small.img")), 1,
       "too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(RunCommand(Quote(kMkDisk) + " " + c.args, &out), c.status) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    std::ifstream in(kept);
    std::string held((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(held, "an image that must stay as it is");
  }
  struct stat st;
  EXPECT_NE(stat(tmp.File("small.img").c_str(), &st), 0) << "the refused image was made";
}

}  // namespace
