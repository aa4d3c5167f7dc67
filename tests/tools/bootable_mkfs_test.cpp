// bootable on disks made by mkfs.fat: the disk keeps its whole BPB byte for byte (on FAT32 the
// root cluster, FSInfo and backup boot sector fields too) and fsck.fat still accepts it; a boot
// sector laid out for the other kind of volume is refused before anything is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tools/bootsector_fixture.h"
#include "support/programs/run_program.h"

namespace {

struct MkfsCase {
  const char* Name;
  std::vector<std::string> Disk;   // mkfs.fat's arguments before the path, then the KiB
  std::vector<std::string> Image;  // the disk whose boot sector becomes the image
  const char* DiskKiB;
  const char* ImageKiB;
  size_t CodeStart;  // where the image's own code begins
};

void PrintTo(const MkfsCase& c, std::ostream* os) { *os << c.Name; }

class BootableMkfs : public ::testing::TestWithParam<MkfsCase> {};

std::string Mkfs() { return kvtest::ToolPath("mkfs.fat"); }

void Format(const std::string& Path, std::vector<std::string> Args, const char* KiB) {
  Args.insert(Args.begin(), "-C");
  Args.push_back(Path);
  Args.push_back(KiB);
  const kvtest::tRunResult r = kvtest::RunProgram(Mkfs(), Args);
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
}

// The boot sector of a disk formatted as given, with our own code from CodeStart on.
std::string ImageFrom(const kvtest::TempDir& Dir, const std::vector<std::string>& Args, const char* KiB,
                      size_t CodeStart) {
  Format(Dir.File("other.img"), Args, KiB);
  std::string Image = kvtest::ReadFile(Dir.File("other.img")).substr(0, 512);
  for (size_t i = CodeStart; i < 510; ++i) Image[i] = static_cast<char>(0x90 + (i & 7));
  return Image;
}

TEST_P(BootableMkfs, KeepsTheBPBAndFsckAcceptsTheDisk) {
  const std::string Fsck = kvtest::ToolPath("fsck.fat");
  if (Mkfs().empty() || Fsck.empty()) GTEST_SKIP() << "mkfs.fat and fsck.fat (Debian package dosfstools) are needed";
  const MkfsCase& c = GetParam();
  kvtest::TempDir Dir;
  const std::string DiskPath = Dir.File("disk.img");
  Format(DiskPath, c.Disk, c.DiskKiB);
  const std::string Image = ImageFrom(Dir, c.Image, c.ImageKiB, c.CodeStart);
  kvtest::WriteFile(Dir.File("boot.bin"), Image);
  const std::string Before = kvtest::ReadFile(DiskPath);

  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("bootable"), {"boot.bin", "a:"}, {{"KORVANE_FD0", DiskPath}}, Dir.Path());
  ASSERT_NE(r.Out.find("Writing changed boot sector...\n  OK.\n"), std::string::npos) << r.Out;

  const std::string After = kvtest::ReadFile(DiskPath);
  ASSERT_EQ(After.size(), Before.size());
  if (c.CodeStart == 90) {
    EXPECT_EQ(After.substr(11, 79), Before.substr(11, 79)) << "the disk's whole FAT32 BPB";
  } else {
    EXPECT_EQ(After.substr(11, 32), Before.substr(11, 32)) << "the disk's BPB up to its serial";
    EXPECT_EQ(After.substr(43, 11), Image.substr(43, 11)) << "the image's label";
    EXPECT_EQ(After.substr(54, 8), Before.substr(54, 8)) << "the disk's type text";
  }
  EXPECT_EQ(After.substr(0, 11), Image.substr(0, 11));
  EXPECT_EQ(After.substr(c.CodeStart, 512 - c.CodeStart), Image.substr(c.CodeStart, 512 - c.CodeStart));
  EXPECT_TRUE(After.substr(512) == Before.substr(512)) << "nothing but the boot sector changes";

  const kvtest::tRunResult Check = kvtest::RunProgram(Fsck, {"-n", DiskPath});
  EXPECT_EQ(Check.ExitCode, 0) << Check.Out << Check.Err;
}

// On FAT12/16 the label comes with the image, so the image carries the disk's label and fsck.fat
// finds it equal to the root directory's; on FAT32 the disk keeps its own.
const MkfsCase kMkfs[] = {
    {"Floppy360FromA144Image", {"-F", "12", "-n", "KORVANE"}, {"-F", "12", "-n", "KORVANE"}, "360", "1440", 62},
    {"Floppy1440FromA720Image", {"-F", "12", "-n", "KORVANE"}, {"-F", "12", "-n", "KORVANE"}, "1440", "720", 62},
    {"FAT16FromAnotherFAT16",
     {"-F", "16", "-n", "KORVANE"},
     {"-F", "16", "-s", "1", "-n", "KORVANE"},
     "20000",
     "8000",
     62},
    {"FAT32WithItsBackupAt12",
     {"-F", "32", "-s", "1", "-b", "12", "-n", "KORVANE"},
     {"-F", "32", "-s", "1"},
     "66000",
     "40000",
     90},
};
INSTANTIATE_TEST_SUITE_P(Disks, BootableMkfs, ::testing::ValuesIn(kMkfs),
                         [](const auto& info) { return std::string(info.param.Name); });

// A boot sector made for FAT12/16 on a FAT32 volume, and the reverse: the layouts differ, so the
// type texts sit in different places; the texts the disk and the image carry there are shown,
// and the disk stays as it was.
TEST(BootableMkfsMismatch, ABootSectorOfTheOtherLayoutIsRefused) {
  if (Mkfs().empty()) GTEST_SKIP() << "mkfs.fat (Debian package dosfstools) is needed";
  const struct {
    const char* What;
    std::vector<std::string> Disk, Image;
    const char *DiskKiB, *ImageKiB;
    size_t CodeStart;
    const char *DiskType, *ImageType;
  } Cases[] = {
      {"FAT16 code on FAT32",
       {"-F", "32", "-s", "1", "-b", "12"},
       {"-F", "16"},
       "66000",
       "20000",
       62,
       "FAT32   ",
       "FAT16   "},
      {"FAT32 code on FAT16", {"-F", "16"}, {"-F", "32", "-s", "1"}, "20000", "40000", 90, "FAT16   ", "FAT32   "},
      {"FAT32 code on FAT12", {"-F", "12"}, {"-F", "32", "-s", "1"}, "1440", "40000", 90, "FAT12   ", "FAT32   "},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    kvtest::TempDir Dir;
    const std::string DiskPath = Dir.File("disk.img");
    Format(DiskPath, c.Disk, c.DiskKiB);
    kvtest::WriteFile(Dir.File("boot.bin"), ImageFrom(Dir, c.Image, c.ImageKiB, c.CodeStart));
    const std::string Before = kvtest::ReadFile(DiskPath);
    const kvtest::tRunResult r = kvtest::RunProgram(kvtest::BuiltProgram("bootable"), {"boot.bin", "a:"},
                                                    {{"KORVANE_FD0", DiskPath}}, Dir.Path());
    EXPECT_NE(r.Out.find(std::string("Altering original boot sector...\n  FAT types don't match.\n") +
                         "    Original FAT type: " + c.DiskType + "\n    New      FAT type: " + c.ImageType +
                         "\n  Failed.\n"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(r.Out.find("Writing"), std::string::npos) << r.Out;
    EXPECT_TRUE(kvtest::ReadFile(DiskPath) == Before) << "the disk changed";
  }
}

}  // namespace
