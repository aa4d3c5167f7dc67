// The boot sector installer against the virtual PC in-process: injected disk faults, the exact
// int 13h calls it issues (registers, retries, the reset between them) and the disk afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bootsector_fixture.h"
#include "support/programs/run_program.h"
#include "vpc.h"
#include "bootable.h"

namespace {

using kvtest::InstalledSector;
using kvtest::MakeBootImage;
using kvtest::MakeFloppy;

const std::string kLoadOK = "Loading a boot sector file...\n  OK.\n";
const std::string kAlterOK = "Altering original boot sector...\n  OK.\n";

// Runs the installer in this process with a real file as its boot image and the virtual PC's
// memory as its disk. A test attaches a floppy and adds its faults first, then calls Run, and only
// then looks at DiskCalls and Disk. The machine is reset on both sides of each test, so no floppy
// or fault passes from one to the next.
class BootableVpc : public ::testing::Test {
 protected:
  void SetUp() override {
    korvane::vpc_Reset();
    char Name[] = "/tmp/kvboot-XXXXXX";
    // mkstemp creates the file and fills in the X's of Name in place, so Name is copied to
    // ImagePath_ only after this call. The descriptor is not needed, as WriteFile goes by path.
    const int Fd = mkstemp(Name);
    ASSERT_GE(Fd, 0);
    close(Fd);
    ImagePath_ = Name;
    kvtest::WriteFile(ImagePath_, MakeBootImage());
  }
  void TearDown() override {
    unlink(ImagePath_.c_str());
    korvane::vpc_Reset();
  }

  // Runs bootable on the image for Target; returns what it printed.
  std::string Run(const char* pTarget, int* pExitCode = nullptr) {
    std::FILE* Out = std::tmpfile();
    const char* Argv[] = {"bootable", ImagePath_.c_str(), pTarget, nullptr};
    // Clearing here makes the call counts cover this run alone.
    korvane::vpc_ClearCalls();
    // The null last argument means no prepare-drive callback: the test has already attached what
    // it needs.
    const int Code = korvane::bootable_Main(3, Argv, fileno(Out), nullptr);
    if (pExitCode != nullptr) *pExitCode = Code;
    std::string Text;
    // The installer wrote through the same descriptor, which leaves the file position at the end;
    // without the rewind the loop would read nothing.
    std::rewind(Out);
    // c is an int so that a byte of FFh stays distinct from EOF.
    for (int c; (c = std::fgetc(Out)) != EOF;) Text.push_back(static_cast<char>(c));
    std::fclose(Out);
    return Text;
  }

  // Keeps the order in which the calls were issued, resets included, so a test can index attempt,
  // reset and retry.
  std::vector<korvane::tVpcCall> DiskCalls() const {
    std::vector<korvane::tVpcCall> Calls;
    for (const auto& c : korvane::vpc_Calls()) {
      if (c.IntNo == 0x13) Calls.push_back(c);
    }
    return Calls;
  }

  std::string Disk(uint8_t Drive) const {
    const std::vector<uint8_t> b = korvane::vpc_ImageBytes(Drive);
    return std::string(b.begin(), b.end());
  }

  std::string ImagePath_;
};

// The ASSERT needs a function returning void, and a failure leaves only this helper, not the test
// that called it.
void AttachFloppy(uint8_t Drive, const std::string& Bytes, bool ReadOnly = false) {
  ASSERT_EQ(korvane::vpc_AttachMemory(Drive, Bytes.data(), Bytes.size(), ReadOnly), korvane::va_OK);
}

// Every transfer names one sector at cylinder 0, head 0, sector 1 of Drive, in the buffer ES:BX.
void ExpectTransfer(const korvane::tVpcCall& c, uint8_t Function, uint8_t Drive) {
  EXPECT_EQ(c.In.h.ah, Function);
  EXPECT_EQ(c.In.h.al, 1);
  EXPECT_EQ(c.In.h.ch, 0);
  EXPECT_EQ(c.In.h.cl, 1);
  EXPECT_EQ(c.In.h.dh, 0);
  EXPECT_EQ(c.In.h.dl, Drive);
  // Sectors count from 1 within a track, so cylinder 0, head 0, sector 1 is LBA 0.
  EXPECT_EQ(c.LBA, 0u);
  // Real-mode addressing: ES 1000h with BX 0200h gives 10200h.
  EXPECT_EQ(c.Buffer, c.SegIn.es * 16 + c.In.x.bx);
}

// The reset takes the failed call's registers, with AH 00h and DL 0 whatever the drive.
void ExpectResetAfter(const korvane::tVpcCall& Reset, const korvane::tVpcCall& Failed) {
  EXPECT_EQ(Reset.In.h.ah, 0x00);
  EXPECT_EQ(Reset.In.h.dl, 0);
  // Compared with the registers the failed call returned, not those it was given, since the BIOS
  // may change them; only AH and DL are loaded anew.
  EXPECT_EQ(Reset.In.h.al, Failed.Out.h.al);
  EXPECT_EQ(Reset.In.h.ch, Failed.Out.h.ch);
  EXPECT_EQ(Reset.In.h.cl, Failed.Out.h.cl);
  EXPECT_EQ(Reset.In.h.dh, Failed.Out.h.dh);
}

TEST_F(BootableVpc, ReadsOnceAndWritesOnceWhenAllGoesWell) {
  const std::string Floppy = MakeFloppy();
  AttachFloppy(1, Floppy);
  int Code = -1;
  EXPECT_EQ(Run("B:", &Code), kLoadOK + "Reading original boot sector...\n  OK.\n" + kAlterOK +
                                  "Writing changed boot sector...\n  OK.\n");
  EXPECT_EQ(Code, 0);
  const auto Calls = DiskCalls();
  ASSERT_EQ(Calls.size(), 2u);
  ExpectTransfer(Calls[0], 0x02, 1);
  ExpectTransfer(Calls[1], 0x03, 1);
  std::string Want = Floppy;
  // Only the first 512 bytes may differ, so comparing the whole disk also catches a write anywhere
  // else.
  Want.replace(0, 512, InstalledSector(MakeBootImage(), Floppy));
  EXPECT_TRUE(Disk(1) == Want);
}

TEST_F(BootableVpc, FirstReadFailingOnceIsRetriedAfterAReset) {
  const std::string Floppy = MakeFloppy();
  AttachFloppy(0, Floppy);
  // One failure only, so the second read succeeds; status 80h is the 128 in the expected text.
  korvane::vpc_AddDiskFault(0, korvane::tVpcDiskFault{0x02, korvane::VPC_ANY_LBA, 0, 1, 0x80});
  EXPECT_EQ(Run("A:"), kLoadOK +
                           "Reading original boot sector...\n  An error occured. Error code: 128\n"
                           "    trying again...\n  OK.\n" +
                           kAlterOK + "Writing changed boot sector...\n  OK.\n");
  const auto Calls = DiskCalls();
  // Read, reset, read again, write.
  ASSERT_EQ(Calls.size(), 4u);
  ExpectTransfer(Calls[0], 0x02, 0);
  EXPECT_EQ(Calls[0].Out.x.cflag, 1);
  ExpectResetAfter(Calls[1], Calls[0]);
  ExpectTransfer(Calls[2], 0x02, 0);
  ExpectTransfer(Calls[3], 0x03, 0);
  EXPECT_EQ(Disk(0).substr(0, 512), InstalledSector(MakeBootImage(), Floppy));
}

TEST_F(BootableVpc, ResetBeforeTheSecondAttemptOnBNamesDriveZero) {
  AttachFloppy(1, MakeFloppy());
  korvane::vpc_AddDiskFault(1, korvane::tVpcDiskFault{0x02, korvane::VPC_ANY_LBA, 0, 1, 0x06});
  Run("B:");
  const auto Calls = DiskCalls();
  // Stops here if there are too few calls, as the lines below index up to Calls[2].
  ASSERT_GE(Calls.size(), 3u);
  ExpectTransfer(Calls[0], 0x02, 1);
  ExpectResetAfter(Calls[1], Calls[0]);
  // DL must be 1 again, although the reset in between set it to 0.
  ExpectTransfer(Calls[2], 0x02, 1);
}

struct FaultCase {
  const char* Name;
  uint8_t Function;  // the transfer that fails
  uint16_t Count;    // how many times in a row
  uint8_t Status;
  bool ReadOnly;  // the disk is write-protected instead
  std::string Expected;
  size_t Calls;   // int 13h calls issued, resets included
  size_t Writes;  // function 03h calls
  // Decides both the expected exit code and whether the expected disk has the new sector.
  bool Installed;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

// BootableVpc already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BootableFaults : public BootableVpc, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BootableFaults, ReportsEachAttemptAndNeverWritesMoreThanTwice) {
  const FaultCase& c = GetParam();
  const std::string Floppy = MakeFloppy();
  AttachFloppy(0, Floppy, c.ReadOnly);
  // The write-protected case has a Count of 0 and adds no fault; its error comes from the
  // read-only floppy.
  if (c.Count > 0)
    korvane::vpc_AddDiskFault(0, korvane::tVpcDiskFault{c.Function, korvane::VPC_ANY_LBA, 0, c.Count, c.Status});
  int Code = -1;
  EXPECT_EQ(Run("A:", &Code), c.Expected);
  EXPECT_EQ(Code, c.Installed ? 0 : 1);
  EXPECT_EQ(DiskCalls().size(), c.Calls);
  EXPECT_EQ(korvane::vpc_CountCalls(0x13, 0x03), c.Writes);
  std::string Want = Floppy;
  if (c.Installed) Want.replace(0, 512, InstalledSector(MakeBootImage(), Floppy));
  EXPECT_TRUE(Disk(0) == Want);
}

// A step's heading is printed once; a retry adds only kAgain and its own result.
const std::string kRead = "Reading original boot sector...\n";
const std::string kWrite = "Writing changed boot sector...\n";
const std::string kAgain = "    trying again...\n";

// Calls follows from the sequence. A read failing twice is read, reset, read: 3 calls and no
// write. A write failing once is read, write, reset, write: 4 calls, 2 of them writes. With three
// read failures queued the third is never met, because the installer gives up after two attempts.
// Status AAh must print as 170; taken as a signed byte it would be -86.
const FaultCase kFaults[] = {
    {"ReadFailsTwice", 0x02, 2, 0x04, false,
     kLoadOK + kRead + "  An error occured. Error code: 4\n" + kAgain +
         "  An error occured. Error code: 4\n  Failed.\n",
     3, 0, false},
    {"ReadFailsThreeTimesStillTwoAttempts", 0x02, 3, 0x80, false,
     kLoadOK + kRead + "  An error occured. Error code: 128\n" + kAgain +
         "  An error occured. Error code: 128\n  Failed.\n",
     3, 0, false},
    {"WriteFailsOnce", 0x03, 1, 0x80, false,
     kLoadOK + kRead + "  OK.\n" + kAlterOK + kWrite + "  An error occured. Error code: 128\n" + kAgain + "  OK.\n", 4,
     2, true},
    {"WriteFailsTwice", 0x03, 2, 0x80, false,
     kLoadOK + kRead + "  OK.\n" + kAlterOK + kWrite + "  An error occured. Error code: 128\n" + kAgain +
         "  An error occured. Error code: 128\n  Failed.\n",
     4, 2, false},
    {"WriteProtected", 0, 0, 0, true,
     kLoadOK + kRead + "  OK.\n" + kAlterOK + kWrite + "  An error occured. Error code: 3\n" + kAgain +
         "  An error occured. Error code: 3\n  Failed.\n",
     4, 2, false},
    {"StatusAbove127PrintedUnsigned", 0x02, 1, 0xAA, false,
     kLoadOK + kRead + "  An error occured. Error code: 170\n" + kAgain + "  OK.\n" + kAlterOK + kWrite + "  OK.\n", 4,
     1, true},
};
// The names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Faults, BootableFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BootableVpc, TypeMismatchNeverReachesTheWrite) {
  AttachFloppy(0, MakeFloppy());
  // Replaces the matching image from SetUp; the floppy is FAT12.
  kvtest::WriteFile(ImagePath_, MakeBootImage("FAT16   "));
  Run("A:");
  EXPECT_EQ(korvane::vpc_CountCalls(0x13, 0x03), 0u);
  // The single call is the read: a mismatch is not a disk error, so there is no reset or retry.
  EXPECT_EQ(korvane::vpc_CountCalls(0x13), 1u);
}

TEST_F(BootableVpc, FailingStandardOutputStopsBeforeTheDisk) {
  AttachFloppy(0, MakeFloppy());
  // /dev/full opens normally but fails each write with ENOSPC, whose number comes back as the exit
  // code. Run is bypassed because it supplies its own output file.
  const int Full = open("/dev/full", O_WRONLY);
  if (Full < 0) GTEST_SKIP() << "/dev/full is not available";
  const char* Argv[] = {"bootable", ImagePath_.c_str(), "A:", nullptr};
  korvane::vpc_ClearCalls();
  EXPECT_EQ(korvane::bootable_Main(3, Argv, Full, nullptr), 28);  // ENOSPC
  close(Full);
  EXPECT_EQ(korvane::vpc_CountCalls(0x13), 0u);
}

TEST_F(BootableVpc, PrepareDriveIsToldTheTargetBeforeTheDiskIsRead) {
  // Static because the callback is a lambda without captures and could not reach an ordinary
  // local. It is set to -1 separately, since a static keeps its value if the test is repeated in
  // one process.
  static int Seen;
  Seen = -1;
  const char* Argv[] = {"bootable", ImagePath_.c_str(), "b:", nullptr};
  std::FILE* Out = std::tmpfile();
  // The drive is empty until this callback attaches a floppy to it.
  korvane::bootable_Main(3, Argv, fileno(Out), [](uint8_t Drive) {
    Seen = Drive;
    const std::string Floppy = MakeFloppy();
    korvane::vpc_AttachMemory(Drive, Floppy.data(), Floppy.size());
  });
  std::fclose(Out);
  EXPECT_EQ(Seen, 1);
  // A write follows only a successful read, so one write shows that the callback ran before the
  // disk was read.
  EXPECT_EQ(korvane::vpc_CountCalls(0x13, 0x03), 1u);
}

}  // namespace
