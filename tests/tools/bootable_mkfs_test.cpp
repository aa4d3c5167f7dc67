// bootable on floppies made by mkfs.fat: the disk keeps its BPB byte for byte and fsck.fat still
// accepts it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tools/bootsector_fixture.h"
#include "tools/run_program.h"

namespace {

struct MkfsCase {
  const char* Name;
  const char* DiskKiB;   // the floppy
  const char* ImageKiB;  // the disk whose boot sector becomes the image
};

void PrintTo(const MkfsCase& c, std::ostream* os) { *os << c.Name; }

class BootableMkfs : public ::testing::TestWithParam<MkfsCase> {};

TEST_P(BootableMkfs, KeepsTheBPBAndFsckAcceptsTheDisk) {
  const std::string Mkfs = kvtest::ToolPath("mkfs.fat"), Fsck = kvtest::ToolPath("fsck.fat");
  if (Mkfs.empty() || Fsck.empty()) GTEST_SKIP() << "mkfs.fat and fsck.fat (Debian package dosfstools) are needed";
  const MkfsCase& c = GetParam();
  kvtest::TempDir Dir;
  const std::string DiskPath = Dir.File("disk.img"), OtherPath = Dir.File("other.img");
  // The label is the same on both, since the image's label is installed and fsck.fat compares
  // it with the root directory's.
  ASSERT_EQ(
      kvtest::RunProgram(Mkfs, {"-C", "-F", "12", "-n", "KORVANE", "-i", "12345678", DiskPath, c.DiskKiB}).ExitCode, 0);
  ASSERT_EQ(
      kvtest::RunProgram(Mkfs, {"-C", "-F", "12", "-n", "KORVANE", "-i", "9ABCDEF0", OtherPath, c.ImageKiB}).ExitCode,
      0);
  std::string Image = kvtest::ReadFile(OtherPath).substr(0, 512);
  for (size_t i = 62; i < 510; ++i) Image[i] = static_cast<char>(0x90 + (i & 7));  // our own code
  kvtest::WriteFile(Dir.File("boot.bin"), Image);
  const std::string Before = kvtest::ReadFile(DiskPath);

  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("bootable"), {"boot.bin", "a:"}, {{"KORVANE_FD0", DiskPath}}, Dir.Path());
  ASSERT_EQ(r.ExitCode, 0);
  ASSERT_NE(r.Out.find("Writing changed boot sector...\n  OK.\n"), std::string::npos) << r.Out;

  const std::string After = kvtest::ReadFile(DiskPath);
  ASSERT_EQ(After.size(), Before.size());
  EXPECT_EQ(After.substr(11, 32), Before.substr(11, 32)) << "the BPB up to the serial number";
  EXPECT_EQ(After.substr(54, 8), Before.substr(54, 8));
  EXPECT_EQ(After.substr(0, 11), Image.substr(0, 11));
  EXPECT_EQ(After.substr(62, 450), Image.substr(62, 450));
  EXPECT_TRUE(After.substr(512) == Before.substr(512)) << "nothing but the boot sector changes";

  const kvtest::tRunResult Check = kvtest::RunProgram(Fsck, {"-n", DiskPath});
  EXPECT_EQ(Check.ExitCode, 0) << Check.Out << Check.Err;
}

const MkfsCase kMkfs[] = {
    {"Floppy360FromA144Image", "360", "1440"},
    {"Floppy1440FromA720Image", "1440", "720"},
};
INSTANTIATE_TEST_SUITE_P(Floppies, BootableMkfs, ::testing::ValuesIn(kMkfs),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
