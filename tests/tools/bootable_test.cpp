// bootable as a user runs it: arguments and KORVANE_FD0/KORVANE_FD1 in; the exact bytes of
// standard output, the exit code and the floppy images afterwards out.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "tools/bootsector_fixture.h"
#include "support/programs/run_program.h"

namespace {

using kvtest::InstalledSector;
using kvtest::MakeBootImage;
using kvtest::MakeFloppy;

// Holds two raw bytes above 7Fh, so the output is compared as bytes and not as UTF-8 text.
const std::string kUsage = "Usage: BOOTABLE.EXE <boot_sector_file> <target_disk:> <\xC4\xD9\n";
const std::string kInvalid = "Invalid target disk. It must be either A: or B:.\n";
const std::string kLoadOK = "Loading a boot sector file...\n  OK.\n";
const std::string kReadOK = "Reading original boot sector...\n  OK.\n";
const std::string kAlter = "Altering original boot sector...\n";
const std::string kSuccess = kLoadOK + kReadOK + kAlter + "  OK.\nWriting changed boot sector...\n  OK.\n";

// The text stops at the failed alteration, so a run that went on to announce a write would not
// match it.
std::string Mismatch(const std::string& Original, const std::string& New) {
  return kLoadOK + kReadOK + kAlter + "  FAT types don't match.\n    Original FAT type: " + Original +
         "\n    New      FAT type: " + New + "\n  Failed.\n";
}

// The second floppy differs from the first in its serial and label.
std::string MakeFloppyB() {
  // Offsets 39-42 hold the serial and 43-53 the label, which ends just before the type text at 54.
  // The differing serial exposes a run that takes its sector from the wrong drive, because the
  // installed sector keeps the disk's serial.
  std::string d = MakeFloppy();
  kvtest::Put(d, 39, "\xA1\xB2\xC3\xD4");
  kvtest::Put(d, 43, "SECOND DISK");
  return d;
}

// Names the one image that may change; the test compares the other with its original in every
// case.
enum tOutcome { UNCHANGED, INSTALLED_ON_A, INSTALLED_ON_B };

struct InstallCase {
  const char* Name;
  std::vector<std::string> Args;  // boot.bin is the image file in the working directory
  bool HasImage;
  std::string Image;
  std::string Expected;
  tOutcome Outcome;
  int ExitCode;  // 0 installed, 1 a step failed, 2 a wrong command line
};

// GoogleTest prints the parameter through this, which keeps the raw sector bytes of Image out of
// its messages.
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.Name; }

class BootableRun : public ::testing::TestWithParam<InstallCase> {};

TEST_P(BootableRun, PrintsAndWritesExactly) {
  const InstallCase& c = GetParam();
  kvtest::TempDir Dir;
  const std::string A = MakeFloppy(), B = MakeFloppyB();
  kvtest::WriteFile(Dir.File("a.img"), A);
  kvtest::WriteFile(Dir.File("b.img"), B);
  if (c.HasImage) kvtest::WriteFile(Dir.File("boot.bin"), c.Image);

  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("bootable"), c.Args,
                         {{"KORVANE_FD0", Dir.File("a.img")}, {"KORVANE_FD1", Dir.File("b.img")}}, Dir.Path());
  EXPECT_EQ(r.Out, c.Expected);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.ExitCode, c.ExitCode);

  std::string WantA = A, WantB = B;
  if (c.Outcome == INSTALLED_ON_A) WantA.replace(0, 512, InstalledSector(c.Image, A));
  if (c.Outcome == INSTALLED_ON_B) WantB.replace(0, 512, InstalledSector(c.Image, B));
  EXPECT_TRUE(kvtest::ReadFile(Dir.File("a.img")) == WantA) << "drive A: image";
  EXPECT_TRUE(kvtest::ReadFile(Dir.File("b.img")) == WantB) << "drive B: image";
}

// Must stay above the case tables: objects of one source file are initialized in the order they
// are defined, and the tables copy this string.
const std::string kImage = MakeBootImage();

const InstallCase kArguments[] = {
    {"NoArguments", {}, true, kImage, kUsage, UNCHANGED, 2},
    {"OneArgument", {"boot.bin"}, true, kImage, kUsage, UNCHANGED, 2},
    {"ThreeArguments", {"boot.bin", "A:", "B:"}, true, kImage, kUsage, UNCHANGED, 2},
    {"TargetWithoutColon", {"boot.bin", "A"}, true, kImage, kInvalid, UNCHANGED, 2},
    {"TargetC", {"boot.bin", "C:"}, true, kImage, kInvalid, UNCHANGED, 2},
    {"TargetWithBackslash", {"boot.bin", "A:\\"}, true, kImage, kInvalid, UNCHANGED, 2},
    {"TargetEmpty", {"boot.bin", ""}, true, kImage, kInvalid, UNCHANGED, 2},
    {"TargetColonFirst", {"boot.bin", ":A"}, true, kImage, kInvalid, UNCHANGED, 2},
    {"ImageMissing",
     {"missing.bin", "A:"},
     false,
     "",
     "Loading a boot sector file...\n  Couldn't open a file.\n",
     UNCHANGED,
     1},
    {"ImageIsADirectory",
     {".", "A:"},
     false,
     "",
     "Loading a boot sector file...\n  Couldn't open a file.\n",
     UNCHANGED,
     1},
};
INSTANTIATE_TEST_SUITE_P(Arguments, BootableRun, ::testing::ValuesIn(kArguments),
                         [](const auto& info) { return std::string(info.param.Name); });

const InstallCase kImages[] = {
    {"Image512OnA", {"boot.bin", "A:"}, true, kImage, kSuccess, INSTALLED_ON_A, 0},
    {"LowerCaseTarget", {"boot.bin", "a:"}, true, kImage, kSuccess, INSTALLED_ON_A, 0},
    {"Image512OnB", {"boot.bin", "B:"}, true, kImage, kSuccess, INSTALLED_ON_B, 0},
    {"LowerCaseB", {"boot.bin", "b:"}, true, kImage, kSuccess, INSTALLED_ON_B, 0},
    // Only the first 512 bytes count (InstalledSector takes the same 512).
    {"Image600", {"boot.bin", "A:"}, true, kImage + std::string(88, '\x99'), kSuccess, INSTALLED_ON_A, 0},
    // A short image leaves zeros, and they are written: no end marker any more.
    {"Image300", {"boot.bin", "A:"}, true, kImage.substr(0, 300), kSuccess, INSTALLED_ON_A, 0},
    // Zeros in the type text fail the type check; nothing is written.
    {"Image61",
     {"boot.bin", "A:"},
     true,
     kImage.substr(0, 61),
     Mismatch("FAT12   ", std::string("FAT12  \0", 8)),
     UNCHANGED,
     1},
    {"Image0", {"boot.bin", "A:"}, true, "", Mismatch("FAT12   ", std::string(8, '\0')), UNCHANGED, 1},
    {"TypeMismatch",
     {"boot.bin", "A:"},
     true,
     MakeBootImage("FAT16   "),
     Mismatch("FAT12   ", "FAT16   "),
     UNCHANGED,
     1},
    {"TypeMismatchInLastByte",
     {"boot.bin", "B:"},
     true,
     MakeBootImage("FAT12  x"),
     Mismatch("FAT12   ", "FAT12  x"),
     UNCHANGED,
     1},
};
INSTANTIATE_TEST_SUITE_P(Images, BootableRun, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.Name); });

// The extra 1 is the newline.
TEST(Bootable, UsageLineIsFiftySevenCharacters) { EXPECT_EQ(kUsage.size(), 57u + 1u); }

// At a terminal the Enter key at the end of the usage line is drawn in UTF-8, as the virtual PC's
// screen draws code page 437; a pipe or file gets the bytes themselves (the cases above).
TEST(Bootable, UsageLineAtATerminalIsUtf8) {
  int Master = -1;
  const std::string Program = kvtest::BuiltProgram("bootable");
  const pid_t Pid = forkpty(&Master, nullptr, nullptr, nullptr);
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string Out;
  for (;;) {
    pollfd p = {Master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char aBuf[256];
    const ssize_t n = read(Master, aBuf, sizeof aBuf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program has gone
    Out.append(aBuf, static_cast<size_t>(n));
  }
  close(Master);
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  EXPECT_EQ(Out, "Usage: BOOTABLE.EXE <boot_sector_file> <target_disk:> <\xE2\x94\x80\xE2\x94\x98\r\n");
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 2);
}

TEST(Bootable, WrittenSectorKeepsTheDisksBPBAndSerialWithTheImagesLabel) {
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("a.img"), MakeFloppy());
  kvtest::WriteFile(Dir.File("boot.bin"), kImage.substr(0, 300));
  const kvtest::tRunResult r = kvtest::RunProgram(kvtest::BuiltProgram("bootable"), {"boot.bin", "A:"},
                                                  {{"KORVANE_FD0", Dir.File("a.img")}}, Dir.Path());
  ASSERT_EQ(r.Out, kSuccess);
  const std::string Sector = kvtest::ReadFile(Dir.File("a.img")).substr(0, 512);
  EXPECT_EQ(Sector.substr(0, 11), std::string("\xEB\x58\x90"
                                              "IMAGEOEM"));
  EXPECT_EQ(Sector.substr(11, 2), kvtest::Le16(512));
  EXPECT_EQ(Sector.substr(19, 2), kvtest::Le16(320));
  EXPECT_EQ(Sector.substr(39, 4), "\x12\x34\x56\x78");
  EXPECT_EQ(Sector.substr(43, 11), "IMAGE LABEL");
  EXPECT_EQ(Sector.substr(54, 8), "FAT12   ");
  EXPECT_EQ(Sector.substr(300), std::string(212, '\0'));
}

// A file that gives fewer bytes than its size promises stops the run before the disk is read.
// Files of the kernel's sysfs report a size of a page and hold a few bytes.
TEST(Bootable, ImageShorterThanItsSizeIsAnError) {
  const std::string Short = "/sys/devices/system/cpu/online";
  struct stat St;
  if (stat(Short.c_str(), &St) != 0 || St.st_size <= static_cast<off_t>(kvtest::ReadFile(Short).size()))
    GTEST_SKIP() << Short << " is missing or gives as many bytes as its size";
  kvtest::TempDir Dir;
  const std::string A = MakeFloppy();
  kvtest::WriteFile(Dir.File("a.img"), A);
  const kvtest::tRunResult r = kvtest::RunProgram(kvtest::BuiltProgram("bootable"), {Short, "A:"},
                                                  {{"KORVANE_FD0", Dir.File("a.img")}}, Dir.Path());
  EXPECT_EQ(r.Out, "Loading a boot sector file...\n  An error occured.\n");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(kvtest::ReadFile(Dir.File("a.img")) == A);
}

TEST(Bootable, EmptyDriveFailsBothAttemptsWithTheBiosStatus) {
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("boot.bin"), kImage);
  const std::string NotReady = "  An error occured. Error code: 170\n";
  const std::string Expected =
      kLoadOK + "Reading original boot sector...\n" + NotReady + "    trying again...\n" + NotReady + "  Failed.\n";

  const kvtest::tRunResult NoVariable =
      kvtest::RunProgram(kvtest::BuiltProgram("bootable"), {"boot.bin", "A:"}, {}, Dir.Path());
  EXPECT_EQ(NoVariable.Out, Expected);
  EXPECT_EQ(NoVariable.ExitCode, 1);
  // The screen is the BIOS's; standard error says what is missing.
  EXPECT_EQ(NoVariable.Err, "bootable: no image for A: (set KORVANE_FD0 to a floppy image or device)\n");

  // A variable naming no image is reported on standard error; the drive stays empty.
  const kvtest::tRunResult BadImage = kvtest::RunProgram(kvtest::BuiltProgram("bootable"), {"boot.bin", "B:"},
                                                         {{"KORVANE_FD1", Dir.File("none.img")}}, Dir.Path());
  EXPECT_EQ(BadImage.Out, Expected);
  EXPECT_EQ(BadImage.Err, "bootable: cannot use KORVANE_FD1=" + Dir.File("none.img") + "\n");
  EXPECT_EQ(BadImage.ExitCode, 1);
}

TEST(Bootable, ClosedStandardOutputEndsTheRunWithItsErrorNumber) {
  kvtest::TempDir Dir;
  const std::string A = MakeFloppy();
  kvtest::WriteFile(Dir.File("a.img"), A);
  kvtest::WriteFile(Dir.File("boot.bin"), kImage);
  // Every write to /dev/full fails with ENOSPC. The shell saves the program's exit code in rc.txt,
  // since its own status is that of the final echo; this is why RunShell is expected to return 0
  // below. The image name is relative and resolves after the cd.
  const std::string Command = "cd '" + Dir.Path() + "' && KORVANE_FD0=a.img '" + kvtest::BuiltProgram("bootable") +
                              "' boot.bin A: >/dev/full 2>err.txt; echo $? >rc.txt";
  ASSERT_EQ(kvtest::RunShell(Command).ExitCode, 0);
  EXPECT_EQ(kvtest::ReadFile(Dir.File("rc.txt")), "28\n");  // ENOSPC
  EXPECT_NE(kvtest::ReadFile(Dir.File("err.txt")).find("writing to standard output"), std::string::npos);
  // The run stopped at its first failed message, so the floppy was left alone.
  EXPECT_TRUE(kvtest::ReadFile(Dir.File("a.img")) == A);
}

}  // namespace
