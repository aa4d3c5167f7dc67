// The shell on a failing disk: a change that cannot be written back is reported, a directory
// that cannot be read to its end is an error rather than a short listing, and a copy cut short
// by a bad sector fails and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "support/shell/inprocess.h"

#include "fcpy.h"
#include "mtchiter.h"
#include "stdio/errno.h"
#include "stdio/stat.h"

namespace korvane {
namespace {

using kvshell::Crlf;

const std::string kBanner = "Korvane. Type HELP or EXIT...\n";
const std::string kHeading = "Name                Size YYYY-MM-DD HH:MM:SS RWX\n";
const std::string kNoFiles = "        0 file(s)        0 bytes\n";
// The root of a floppy holding HELLO.TXT alone, as DIR lists it.
const std::string kHelloRoot = "TESTVOL                0 2015-03-14 09:26:52 ---\n"
                               "HELLO.TXT              6 2024-05-01 12:00:00 rw-\n"
                               "        2 file(s)        6 bytes\n";

class DiskFaults : public kvshell::InProcess {
 protected:
  // Every write transfer of A: fails as on a write-protected disk.
  void FailAllWrites() { AddForBoth(0x03, 0x43, Forever(0x03)); }
  // Every read, or every write, of one sector of A: fails.
  void FailReadsOf(uint32_t LBA) { AddForBoth(0x02, 0x42, Forever(0x04, LBA)); }
  void FailWritesOf(uint32_t LBA) { AddForBoth(0x03, 0x43, Forever(0x04, LBA)); }

 private:
  static tVpcDiskFault Forever(uint8_t Status) {
    tVpcDiskFault Fault;
    Fault.Count = VPC_FOREVER;
    Fault.Status = Status;
    return Fault;
  }
  static tVpcDiskFault Forever(uint8_t Status, uint32_t LBA) {
    tVpcDiskFault Fault = Forever(Status);
    Fault.LBA = LBA;
    return Fault;
  }
  // The fault for both BIOS functions that move sectors that way: by cylinder, head and sector,
  // and by LBA.
  static void AddForBoth(uint8_t CHSFunction, uint8_t LBAFunction, tVpcDiskFault Fault) {
    for (uint8_t Function : {CHSFunction, LBAFunction}) {
      Fault.Function = Function;
      vpc_AddDiskFault(0, Fault);
    }
  }
};

// On a write-protected disk every change is an Error on the line of the file it belongs to,
// whatever the command: the change is written through before the line is printed (an attribute,
// the entry of an empty copy, a deletion), and the refusal is also reported once after the
// command. The disk is unchanged and DIR shows it as it is.
struct RefusedChange {
  const char* pLine;
  const char* pScreen;  // the command's own lines, before the summary
};

class RefusedChanges : public DiskFaults, public ::testing::WithParamInterface<RefusedChange> {};

TEST_P(RefusedChanges, AreAnErrorOnTheFilesLine) {
  const std::string kRoot = "TESTVOL                0 2015-03-14 09:26:52 ---\n"
                            "EMPTY.TXT              0 2024-05-01 12:00:00 rw-\n"
                            "HELLO.TXT              6 2024-05-01 12:00:00 rw-\n"
                            "        3 file(s)        6 bytes\n";
  AttachFloppy("put EMPTY.TXT ''; put HELLO.TXT 'Hello\\n'", /*ReadOnly=*/true);
  std::vector<uint8_t> Before = vpc_ImageBytes(0);
  const std::string Line = GetParam().pLine;
  const std::string Own = GetParam().pScreen;
  EXPECT_EQ(RunShell(Line + "\nDIR\nEXIT\n"), Crlf(kBanner + Line + "\n" + Own + (Own == "Error\n" ? "" : kNoFiles) +
                                                   "Disk write error\nDIR\n" + kHeading + kRoot + "EXIT\n"));
  EXPECT_TRUE(vpc_ImageBytes(0) == Before);
}

INSTANTIATE_TEST_SUITE_P(WriteProtected, RefusedChanges,
                         ::testing::Values(RefusedChange{"ATTRIB +R HELLO.TXT", "HELLO.TXT Error\n"},
                                           RefusedChange{"COPY EMPTY.TXT X.TXT", "EMPTY.TXT Error\n"},
                                           RefusedChange{"COPY HELLO.TXT X.TXT", "HELLO.TXT Error\n"},
                                           RefusedChange{"DEL HELLO.TXT", "HELLO.TXT Error\n"},
                                           RefusedChange{"MD NEW", "Error\n"}));

TEST_F(DiskFaults, WritesThatSucceedPrintNothingExtra) {
  AttachFloppy("put HELLO.TXT 'Hello\\n'");
  EXPECT_EQ(RunShell("ATTRIB +R HELLO.TXT\nEXIT\n"),
            Crlf(kBanner + "ATTRIB +R HELLO.TXT\nHELLO.TXT\n        1 file(s)        6 bytes\n" + "EXIT\n"));
  EXPECT_EQ(Mtools("mattrib -i a.img ::HELLO.TXT").Out, "  A    R     ::/HELLO.TXT\n");
}

TEST_F(DiskFaults, CopyWhoseLastSectorCannotBeWrittenFails) {
  AttachFloppy("put HELLO.TXT 'Hello\\n'");
  FailAllWrites();
  // The six bytes reach the disk only when the copy is closed: that failure fails the copy.
  EXPECT_EQ(RunShell("COPY HELLO.TXT X.TXT\nEXIT\n"),
            Crlf(kBanner + "COPY HELLO.TXT X.TXT\nHELLO.TXT Error\n" + kNoFiles + "Disk write error\nEXIT\n"));
}

// Writes refused for a while (a write-protect tab moved back): every refused change is reported
// once, after its line, and is gone from what the shell shows, so that DIR keeps showing the
// disk; when the disk takes writes again, none of the refused changes reaches it.
TEST_F(DiskFaults, RefusedChangesAreNeitherShownNorWrittenLater) {
  AttachFloppy("put HELLO.TXT 'Hello\\n'");
  FailAllWrites();
  const std::string Listing = "DIR\n" + kHeading + kHelloRoot;
  EXPECT_EQ(RunShell("COPY HELLO.TXT H2.TXT\nDIR\nATTRIB +R HELLO.TXT\nDIR\nMD NEW\nDIR\nDEL H2.TXT\nEXIT\n"),
            Crlf(kBanner + "COPY HELLO.TXT H2.TXT\nHELLO.TXT Error\n" + kNoFiles + "Disk write error\n" + Listing +
                 "ATTRIB +R HELLO.TXT\nHELLO.TXT Error\n" + kNoFiles + "Disk write error\n" + Listing +
                 "MD NEW\nError\nDisk write error\n" + Listing + "DEL H2.TXT\n" + kNoFiles + "EXIT\n"));
  vpc_ClearDiskFaults(0);
  // The same engine, its caches kept, now over a disk that takes writes.
  EXPECT_EQ(
      RunShell("DIR\nCOPY HELLO.TXT H3.TXT\nEXIT\n"),
      Crlf(kBanner + Listing + "COPY HELLO.TXT H3.TXT\nHELLO.TXT\n" + "        1 file(s)        6 bytes\nEXIT\n"));
  EXPECT_EQ(Mtools("mdir -b -/ -i a.img ::").Out, "::/HELLO.TXT\n::/H3.TXT\n");
  EXPECT_EQ(Mtools("mattrib -i a.img ::HELLO.TXT").Out, "  A          ::/HELLO.TXT\n");
  EXPECT_EQ(kvshell::FsckProblems(Dir_), "");
}

// One sector of the second FAT copy cannot be written. The first copy is the one every reader
// takes: the copy is made and kept, the failed mirror is reported once and holds nothing back.
TEST_F(DiskFaults, AnUnwritableMirrorFATLosesNoFile) {
  AttachFloppy("put HELLO.TXT 'Hello\\n'");
  std::vector<uint8_t> Boot = vpc_ImageBytes(0);
  const uint32_t MirrorLBA = (Boot[14] | Boot[15] << 8) + (Boot[22] | Boot[23] << 8);
  FailWritesOf(MirrorLBA);
  EXPECT_EQ(RunShell("COPY HELLO.TXT H2.TXT\nPWD\nEXIT\n"),
            Crlf(kBanner + "COPY HELLO.TXT H2.TXT\nHELLO.TXT\n        1 file(s)        6 bytes\n" +
                 "Disk write error\nPWD\nA:\\\nEXIT\n"));
  EXPECT_EQ(Mtools("mtype -i a.img ::H2.TXT").Out, "Hello\n");
}

// 20 files fill the first root sector (with the label) and part of the second.
const char* const kManyFiles = "for i in $(seq 10 29); do put F$i.TXT x; done";

TEST_F(DiskFaults, ListingThatBreaksOffIsAnError) {
  AttachFloppy(kManyFiles);
  FailReadsOf(RootDirLBA() + 1);
  std::string Screen = RunShell("DIR\nDEL *.TXT\nEXIT\n");
  std::string Rows;
  for (int i = 10; i <= 24; ++i) Rows += "F" + std::to_string(i) + ".TXT                1 2024-05-01 12:00:00 rw-\n";
  const std::string Label = "TESTVOL                0 2015-03-14 09:26:52 ---\n";
  std::string Deleted;
  for (int i = 10; i <= 24; ++i) Deleted += "F" + std::to_string(i) + ".TXT\n";
  EXPECT_EQ(Screen,
            Crlf(kBanner + "DIR\n" + kHeading + Label + Rows + "Error\n" + "       16 file(s)        15 bytes\n" +
                 "DEL *.TXT\n" + Deleted + "Error\n" + "       15 file(s)        15 bytes\n" + "EXIT\n"));
}

// The removals of one directory sector share its write, and their lines wait for it: when the
// root's first sector cannot be written, its fifteen files are reported failed and stay whole,
// while those of the second sector are gone and their clusters free.
TEST_F(DiskFaults, DelOfASectorThatCannotBeWrittenKeepsItsFiles) {
  AttachFloppy(kManyFiles);
  FailWritesOf(RootDirLBA());
  std::string Screen = RunShell("DEL *.TXT\nDIR\nEXIT\n");
  std::string Lines, Rows;
  for (int i = 10; i <= 24; ++i) Lines += "F" + std::to_string(i) + ".TXT Error\n";
  for (int i = 25; i <= 29; ++i) Lines += "F" + std::to_string(i) + ".TXT\n";
  for (int i = 10; i <= 24; ++i) Rows += "F" + std::to_string(i) + ".TXT                1 2024-05-01 12:00:00 rw-\n";
  const std::string Label = "TESTVOL                0 2015-03-14 09:26:52 ---\n";
  EXPECT_EQ(Screen, Crlf(kBanner + "DEL *.TXT\n" + Lines + "        5 file(s)        5 bytes\n" + "Disk write error\n" +
                         "DIR\n" + kHeading + Label + Rows + "       16 file(s)        15 bytes\n" + "EXIT\n"));
  EXPECT_EQ(Mtools("mtype -i a.img ::F10.TXT").Out, "x");
  EXPECT_EQ(kvshell::FsckProblems(Dir_), "");
}

// SUB, in cluster 2 at the start of the data area, holds IN.TXT.
const char* const kSubDir = "mmd -i a.img ::SUB; put SUB/IN.TXT 'in\\n'";

// A directory that cannot be read is reported, never taken for a name that is no directory:
// DIR of it does not list the entry of that name in its parent instead of its contents.
TEST_F(DiskFaults, UnreadableDirectoryIsAnErrorNotAPattern) {
  AttachFloppy(kSubDir);
  FailReadsOf(RootDirLBA());
  ASSERT_EQ(stdio_InitFATFS(), 1);
  EXPECT_EQ(IsItDir("SUB"), -1);
  EXPECT_EQ(IsItDir("A:\\"), 1);
  stdio_DoneFATFS();
  vpc_ClearDiskFaults(0);
  FailReadsOf(DataLBA());
  EXPECT_EQ(RunShell("DIR SUB\nDIR\nEXIT\n"),
            Crlf(kBanner + "DIR SUB\n" + kHeading + "Error\n" + kNoFiles + "DIR\n" + kHeading +
                 "TESTVOL                0 2015-03-14 09:26:52 ---\n" +
                 "SUB           <DIR>      2024-05-01 12:00:00 r-x\n        2 file(s)        0 bytes\n" + "EXIT\n"));
  vpc_ClearDiskFaults(0);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const struct {
    const char* pPath;
    int16_t Res;
  } aCases[] = {{"SUB", 1}, {"A:\\", 1}, {"SUB\\IN.TXT", 0}, {"NOSUCH", 0}, {"SUB\\NOSUCH", 0}, {"SUB\\IN.TXT\\X", 0}};
  for (const auto& c : aCases) EXPECT_EQ(IsItDir(c.pPath), c.Res) << c.pPath;
}

// SUB's "." names the root: the names SUB lists cannot be looked up where they are, so their
// status is not known, and DIR says so instead of showing a status made up of zeros.
TEST_F(DiskFaults, ListingWhoseStatusCannotBeReadIsAnError) {
  AttachFloppy(std::string(kSubDir) +
               "; printf '\\000\\000' | dd of=a.img bs=1 seek=$((12 * 512 + 26)) conv=notrunc 2>/dev/null");
  ASSERT_EQ(DataLBA(), 12u);
  std::string Screen = RunShell("CD SUB\nDIR\nEXIT\n");
  EXPECT_EQ(Screen.find("1970-01-01"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("Error"), std::string::npos) << Screen;
}

int Seen;
void CountMatch(char*, char*, struct stat*) { ++Seen; }

TEST_F(DiskFaults, IteratorResults) {
  AttachFloppy(kManyFiles);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  Seen = 0;
  EXPECT_EQ(MatchIterator("A:\\*.TXT", 192, CountMatch), 0);
  EXPECT_EQ(Seen, 20);
  Seen = 0;
  EXPECT_EQ(MatchIterator("A:\\f1?.txt", 192, CountMatch), 0);  // case does not matter
  EXPECT_EQ(Seen, 10);
  EXPECT_EQ(MatchIterator("A:\\", 192, CountMatch), 1);
  EXPECT_EQ(MatchIterator("A:\\NOSUCH\\*.*", 192, CountMatch), -1);
  EXPECT_EQ(MatchIterator(std::string(180, 'X').c_str(), 192, CountMatch), -1);  // no room
  EXPECT_EQ(Seen, 10);
}

TEST_F(DiskFaults, IteratorTellsAReadErrorFromTheEnd) {
  AttachFloppy(kManyFiles);
  FailReadsOf(RootDirLBA() + 1);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  Seen = 0;
  EXPECT_EQ(MatchIterator("A:\\*.TXT", 192, CountMatch), -1);
  EXPECT_EQ(Seen, 15);
}

// A file of three clusters whose middle one cannot be read.
const char* const kBigFile =
    "putn BIG.TXT 6000; mattrib -i a.img +r ::BIG.TXT; mmd -i a.img ::OUT; put OUT/KEEP.TXT 'keep\\n'";

TEST_F(DiskFaults, CopyCutShortFailsAndLeavesNoOutput) {
  AttachFloppy(kBigFile);
  // Data sectors of BIG.TXT: its first cluster is 2, right at the start of the data area, and
  // it runs on contiguously; the sector after the first 4096 bytes lies beyond the first read.
  FailReadsOf(DataLBA() + 9);
  EXPECT_EQ(
      RunShell("COPY BIG.TXT OUT\nDIR OUT\nEXIT\n"),
      Crlf(kBanner + "COPY BIG.TXT OUT\nBIG.TXT Error\n" + kNoFiles + "DIR OUT\n" + kHeading +
           ".             <DIR>      2024-05-01 12:00:00 r-x\n" + "..            <DIR>      1980-01-01 00:00:00 r-x\n" +
           "KEEP.TXT               5 2024-05-01 12:00:00 rw-\n" + "        3 file(s)        5 bytes\n" + "EXIT\n"));
  vpc_ClearDiskFaults(0);
  EXPECT_EQ(Mtools("mdir -b -/ -i a.img ::").Out, "::/BIG.TXT\n::/OUT/\n::/OUT/KEEP.TXT\n");
  EXPECT_EQ(kvshell::FsckProblems(Dir_), "");
}

// A copy over an existing file is written beside it: cut short by a bad sector of its source, it
// fails and the file it would have replaced is still there, whole.
TEST_F(DiskFaults, CopyCutShortKeepsTheFileItWouldReplace) {
  AttachFloppy(kBigFile);
  FailReadsOf(DataLBA() + 9);
  EXPECT_EQ(RunShell("COPY BIG.TXT OUT\\KEEP.TXT\nEXIT\n"),
            Crlf(kBanner + "COPY BIG.TXT OUT\\KEEP.TXT\nBIG.TXT Error\n" + kNoFiles + "EXIT\n"));
  vpc_ClearDiskFaults(0);
  EXPECT_EQ(Mtools("mtype -i a.img ::OUT/KEEP.TXT").Out, "keep\n");
  EXPECT_EQ(kvshell::FsckProblems(Dir_), "");
}

// The first sector of the first FAT copy cannot be written. A copy needs it: COPY says Error for
// each file, new or written over an existing one, and the disk holds what it held.
TEST_F(DiskFaults, ACopyWhoseFATCannotBeWrittenFailsAndChangesNothing) {
  AttachFloppy("put HELLO.TXT 'Hello\\n'; put OLD.TXT 'old\\n'");
  std::vector<uint8_t> Boot = vpc_ImageBytes(0);
  const uint32_t FAT1LBA = Boot[14] | Boot[15] << 8;
  FailWritesOf(FAT1LBA);
  EXPECT_EQ(RunShell("COPY HELLO.TXT OLD.TXT\nCOPY HELLO.TXT NEW.TXT\nEXIT\n"),
            Crlf(kBanner + "COPY HELLO.TXT OLD.TXT\nHELLO.TXT Error\n" + kNoFiles + "Disk write error\n" +
                 "COPY HELLO.TXT NEW.TXT\nHELLO.TXT Error\n" + kNoFiles + "Disk write error\nEXIT\n"));
  vpc_ClearDiskFaults(0);
  EXPECT_EQ(Mtools("mdir -b -/ -i a.img ::").Out, "::/HELLO.TXT\n::/OLD.TXT\n");
  EXPECT_EQ(Mtools("mtype -i a.img ::OLD.TXT").Out, "old\n");
  EXPECT_EQ(kvshell::FsckProblems(Dir_), "");
}

TEST_F(DiskFaults, TypeReportsAReadErrorAndCountsTheFile) {
  AttachFloppy("putn DIGITS.TXT 1000");
  FailReadsOf(DataLBA() + 1);
  // The read that crosses into the bad sector fails as a whole, so the text stops one byte
  // before it.
  std::string Digits;
  for (int i = 0; i < 511; ++i) Digits += static_cast<char>('0' + i % 10);
  EXPECT_EQ(RunShell("TYPE DIGITS.TXT\nEXIT\n"), Crlf(kBanner + "TYPE DIGITS.TXT\nDIGITS.TXT\n" + Digits +
                                                      "\nError\n\n" + "        1 file(s)        1000 bytes\nEXIT\n"));
}

TEST_F(DiskFaults, UnreadableSourceCostsNoExistingFile) {
  AttachFloppy(kBigFile);
  FailReadsOf(DataLBA());  // the first sector of BIG.TXT: its open fails
  EXPECT_EQ(RunShell("COPY BIG.TXT OUT\\KEEP.TXT\nEXIT\n"),
            Crlf(kBanner + "COPY BIG.TXT OUT\\KEEP.TXT\nBIG.TXT Error\n" + kNoFiles + "EXIT\n"));
  vpc_ClearDiskFaults(0);
  EXPECT_EQ(Mtools("mtype -i a.img ::OUT/KEEP.TXT").Out, "keep\n");
}

TEST_F(DiskFaults, FcpyResults) {
  AttachFloppy(kBigFile);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  errno = 0;
  EXPECT_EQ(fcpy("A:\\BIG.TXT", "A:\\OUT\\C.TXT", nullptr, 0), -1);
  EXPECT_EQ(errno, ENOMEM);
  char aBuf[100];
  // A caller's small buffer takes many rounds; the copy is complete, read-only and dated.
  EXPECT_EQ(fcpy("A:\\BIG.TXT", "A:\\OUT\\C.TXT", aBuf, sizeof aBuf), 0);
  struct stat Src, Dst;
  ASSERT_EQ(stat("A:\\BIG.TXT", &Src), 0);
  ASSERT_EQ(stat("A:\\OUT\\C.TXT", &Dst), 0);
  EXPECT_EQ(Dst.st_size, 6000u);
  EXPECT_EQ(Dst.st_mode, 0x8100);
  EXPECT_EQ(Dst.st_mtime, Src.st_mtime);
  // A source that cannot be opened creates no output and leaves an existing one alone.
  EXPECT_EQ(fcpy("A:\\NOSUCH.TXT", "A:\\OUT\\D.TXT", nullptr, 4096), -1);
  EXPECT_EQ(stat("A:\\OUT\\D.TXT", &Dst), -1);
  EXPECT_EQ(fcpy("A:\\NOSUCH.TXT", "A:\\OUT\\KEEP.TXT", nullptr, 4096), -1);
  ASSERT_EQ(stat("A:\\OUT\\KEEP.TXT", &Dst), 0);
  EXPECT_EQ(Dst.st_size, 5u);
  EXPECT_EQ(stdio_DoneFATFS(), 1);
  EXPECT_EQ(Mtools("mtype -i a.img ::OUT/C.TXT > c && mtype -i a.img ::BIG.TXT > b && cmp b c && "
                   "wc -c < c")
                .Out,
            "6000\n");
}

}  // namespace
}  // namespace korvane
