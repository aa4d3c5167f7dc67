// Floppies exchanged between two command lines. Two floppies written with dd from one image
// share their volume serial and layout, so no test of the boot sector tells them apart; after
// the idle time korvane must read again what it had cached of the first one, or it writes the
// first one's FAT and directory onto the second. A hard disk whose medium is reported changed
// while the shell waits is read again before the next line, which then works on what it holds.
#include <gtest/gtest.h>

#include <string>

#include "support/shell/inprocess.h"
#include "time/time.h"

namespace korvane {
namespace {

class Exchange : public kvshell::InProcess {
 protected:
  // Runs Lines; while the shell waits for the first key of line SwapBefore, the floppy in A: is
  // replaced by Other and the clock moves on by Seconds.
  std::string RunWithExchange(const std::vector<std::string>& Lines, size_t SwapBefore, const std::string& Other,
                              uint16_t Seconds) {
    size_t KeysBefore = 0;
    for (size_t i = 0; i < SwapBefore; ++i) KeysBefore += Lines[i].size() + 1;
    std::string Keys;
    for (const std::string& l : Lines) Keys += l + "\r";
    Keys += "EXIT\r";
    size_t KeyWaits = 0;
    vpc_SetInterceptor([&](int16_t IntNo, REGS&, SREGS&) {
      if (IntNo == 0x16 && KeyWaits++ == KeysBefore) {
        EXPECT_EQ(vpc_AttachMemory(0, Other.data(), Other.size()), va_OK);
        vpc_FreezeClock({2024, 5, 17, 12, 34, uint16_t(6 + Seconds)});
      }
      return false;
    });
    vpc_FreezeClock({2024, 5, 17, 12, 34, 6});
    std::string Screen = RunShell(Keys);
    vpc_SetInterceptor(nullptr);
    return Screen;
  }
};

// The second floppy, a dd copy of the first, was changed elsewhere: it has NEW.TXT and no
// OLD.TXT. After more than 2 seconds, the COPY must build on its FAT and root, not the first's.
TEST_F(Exchange, SameSerialAfterTheIdleTimeIsReadAgain) {
  AttachFloppy("put OLD.TXT 'old\\n'; putn X.TXT 3000");
  std::string Second = Mtools("cp a.img b.img && printf 'new\\n' > new && mcopy -i b.img new ::NEW.TXT && "
                              "mdel -i b.img ::OLD.TXT")
                                   .Status == 0
                           ? kvshell::ReadFile(Dir_.File("b.img"))
                           : "";
  ASSERT_FALSE(Second.empty());
  std::string Screen = RunWithExchange({"DIR A:\\", "COPY A:\\X.TXT A:\\Y.TXT", "DIR A:\\"}, 1, Second, 5);
  EXPECT_NE(Screen.find("X.TXT"), std::string::npos) << Screen;
  SaveFloppy();
  kvshell::tShellResult Dir = Mtools("mdir -b -i a.img ::");
  EXPECT_NE(Dir.Out.find("NEW.TXT"), std::string::npos) << Dir.Out;
  EXPECT_NE(Dir.Out.find("Y.TXT"), std::string::npos) << Dir.Out;
  EXPECT_EQ(Dir.Out.find("OLD.TXT"), std::string::npos) << Dir.Out;
  kvshell::tShellResult Type = Mtools("mtype -i a.img ::NEW.TXT");
  EXPECT_EQ(Type.Out, "new\n");
  kvshell::tShellResult Fsck = Mtools("fsck.fat -n a.img");
  EXPECT_EQ(Fsck.Status, 0) << Fsck.Out;
  // the last DIR shows what the disk holds
  size_t LastDir = Screen.rfind("DIR A:\\");
  ASSERT_NE(LastDir, std::string::npos);
  EXPECT_NE(Screen.find("NEW.TXT", LastDir), std::string::npos) << Screen;
  EXPECT_EQ(Screen.find("OLD.TXT", LastDir), std::string::npos) << Screen;
}

// A floppy with the same serial but another layout (mkfs.fat --invariant gives every floppy one
// serial) is another disk: it is mounted afresh, and the COPY lands by its own FAT and root.
TEST_F(Exchange, SameSerialOtherLayoutIsANewDisk) {
  AttachFloppy("put OLD.TXT 'old\\n'; putn X.TXT 3000");
  kvshell::tShellResult Made = Mtools("mkfs.fat -C -F 12 -n TESTVOL --invariant b.img 720 >/dev/null && "
                                      "yes 0123456789 | tr -d '\\n' | head -c 5000 > x5 && mcopy -i b.img x5 ::X.TXT");
  ASSERT_EQ(Made.Status, 0) << Made.Out;
  std::string Second = kvshell::ReadFile(Dir_.File("b.img"));
  ASSERT_EQ(Second.substr(39, 4), kvshell::ReadFile(Dir_.File("a.img")).substr(39, 4)) << "one serial";
  std::string Screen = RunWithExchange({"DIR A:\\", "COPY A:\\X.TXT A:\\Y.TXT"}, 1, Second, 5);
  SaveFloppy();
  kvshell::tShellResult Dir = Mtools("mdir -b -i a.img ::");
  EXPECT_NE(Dir.Out.find("Y.TXT"), std::string::npos) << Dir.Out << Screen;
  EXPECT_EQ(Dir.Out.find("OLD.TXT"), std::string::npos) << Dir.Out;
  kvshell::tShellResult Size = Mtools("mtype -i a.img ::Y.TXT | wc -c");
  EXPECT_EQ(Size.Out, "5000\n");
  kvshell::tShellResult Fsck = Mtools("fsck.fat -n a.img");
  EXPECT_EQ(Fsck.Status, 0) << Fsck.Out;
}

// The idle test asks the clock at every floppy transfer and cache hit; the clock is read once per
// command line (and at the bring-up), however many sectors the line moves.
TEST_F(Exchange, TheClockIsReadOncePerCommandLine) {
  AttachFloppy("putn X.TXT 6000; putn Y.TXT 100");
  vpc_ClearCalls();
  time(nullptr);
  size_t OneReading = vpc_CountCalls(0x1A);
  ASSERT_GT(OneReading, 0u);
  vpc_ClearCalls();
  vpc_ClearDiskCounters();
  std::string Screen = RunShell("TYPE A:\\X.TXT\rDIR A:\\\rCOPY A:\\Y.TXT A:\\Z.TXT\rEXIT\r");
  size_t Copy = Screen.find("COPY A:\\Y.TXT");
  ASSERT_NE(Copy, std::string::npos) << Screen;
  EXPECT_NE(Screen.find("        1 file(s)", Copy), std::string::npos) << Screen;
  // bring-up, TYPE, DIR, COPY (which also dates the new entry: one more), EXIT
  EXPECT_LE(vpc_CountCalls(0x1A), 6 * OneReading);
  EXPECT_GE(vpc_DiskCounters(0).SectorsRead, 14u);  // the 12 sectors of X.TXT and more
}

// While the shell waits for a line, the partition's medium is replaced by a copy that another
// program changed (NEW.TXT added) and the drive reports the change. The lines after it work on
// the new medium as on any sound disk, in a subdirectory too, and the disk ends as the screen
// says, with the other program's file kept.
TEST_F(Exchange, HardDiskReportedChangedIsReadAgainBeforeTheNextLine) {
  ASSERT_TRUE(kvshell::HaveImageTools() && kvshell::HaveTool("sfdisk")) << "needs dosfstools, mtools and sfdisk";
  kvshell::tShellResult Made = kvshell::Sh(
      "cd " + Dir_.Path() +
      " && export MTOOLS_SKIP_CHECK=1 && truncate -s 16M a.img && echo 'start=2048, type=6' | sfdisk -q a.img && "
      "mkfs.fat -F 16 --offset 2048 --invariant a.img 15360 >/dev/null && printf 'hello\\n' > f && "
      "mmd -i a.img@@1M ::SUB && mcopy -i a.img@@1M f ::SUB/IN.TXT && mcopy -i a.img@@1M f ::HELLO.TXT && "
      "mattrib -i a.img@@1M +r ::SUB/IN.TXT && cp a.img b.img && mcopy -i b.img@@1M f ::NEW.TXT");
  ASSERT_EQ(Made.Status, 0) << Made.Out;
  std::string First = kvshell::ReadFile(Dir_.File("a.img")), Second = kvshell::ReadFile(Dir_.File("b.img"));
  ASSERT_EQ(vpc_AttachMemory(0x80, First.data(), First.size()), va_OK);
  FATBootDiskHint = 2;
  const std::vector<std::string> Lines = {"DIR C:\\SUB", "CD \\",         "C:", "ATTRIB -R C:\\SUB\\IN.TXT",
                                          "MD \\NEWDIR", "DEL HELLO.TXT", "DIR"};
  size_t KeysBefore = Lines[0].size() + 1, KeyWaits = 0;
  std::string Keys;
  for (const std::string& l : Lines) Keys += l + "\r";
  vpc_SetInterceptor([&](int16_t IntNo, REGS&, SREGS&) {
    if (IntNo == 0x16 && KeyWaits++ == KeysBefore) {
      EXPECT_EQ(vpc_AttachMemory(0x80, Second.data(), Second.size()), va_OK);
      vpc_SignalMediaChange(0x80);
    }
    return false;
  });
  std::string Screen = RunShell(Keys + "EXIT\r");
  vpc_SetInterceptor(nullptr);
  size_t Changed = Screen.find("CD \\");
  ASSERT_NE(Changed, std::string::npos) << Screen;
  EXPECT_EQ(Screen.find("rror", Changed), std::string::npos) << Screen;
  size_t Attrib = Screen.find("ATTRIB -R");
  EXPECT_NE(Screen.find("IN.TXT\r\n        1 file(s)", Attrib), std::string::npos) << Screen;
  size_t Listing = Screen.rfind("DIR\r\n");
  ASSERT_NE(Listing, std::string::npos) << Screen;
  for (const char* Name : {"NEW.TXT", "NEWDIR", "SUB"})
    EXPECT_NE(Screen.find(Name, Listing), std::string::npos) << Name;
  EXPECT_EQ(Screen.find("HELLO.TXT", Listing), std::string::npos) << Screen;

  std::vector<uint8_t> Now = vpc_ImageBytes(0x80);
  kvshell::WriteFile(Dir_.File("a.img"), std::string(Now.begin(), Now.end()));
  kvshell::tShellResult Peer = kvshell::Sh("cd " + Dir_.Path() +
                                           " && export MTOOLS_SKIP_CHECK=1 && mdir -b -i a.img@@1M :: && "
                                           "mattrib -i a.img@@1M ::SUB/IN.TXT");
  EXPECT_EQ(Peer.Out, "::/SUB/\n::/NEW.TXT\n::/NEWDIR/\n  A          ::/SUB/IN.TXT\n");
  kvshell::tShellResult Fsck =
      kvshell::Sh("cd " + Dir_.Path() + " && dd if=a.img of=v.img bs=512 skip=2048 2>/dev/null && fsck.fat -n v.img");
  EXPECT_EQ(Fsck.Status, 0) << Fsck.Out;
}

}  // namespace
}  // namespace korvane
