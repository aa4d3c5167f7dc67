// The pc tier under a real DOS: KORVANE.EXE started from drive A: of DOSBox, with the floppy image
// and a hard-disk image made by mkdisk.sh mounted for DOSBox's BIOS (imgmount), driven headless
// (Xvfb, keys by xdotool). After EXIT the batch file keeps the screen (SCRDUMP.COM) and the exit
// code (0 when every command line succeeded, 1 when one failed); the images must be clean for
// fsck.fat and hold what the shell copied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/peers/fattools.h"

namespace {

using kvtest::RunCommand;

const std::string kPcBin = KV_PC_BIN;
const std::string kScrDump = KV_SCRDUMP;
const std::string kMkDisk = std::string(KV_SOURCE_DIR) + "/examples/boot/mkdisk.sh";
const std::string kSession = std::string(KV_SOURCE_DIR) + "/tests/pc/scripts/dosbox_session.sh";

// Single quotes keep the shell from splitting or expanding a path, so s itself must hold no single
// quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Bytes come back unchanged, CR included, because the tests compare against "\r\n". A file that
// cannot be opened gives "", so a missing result shows up as a failed comparison.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The screen dump as lines without their trailing blanks and CR.
std::string ScreenText(const std::string& dump) {
  std::string out, line;
  std::istringstream in(dump);
  while (std::getline(in, line)) {
    size_t end = line.find_last_not_of(" \r");
    // Each line ends in a bare "\n", so one expected string can span several screen lines: "DIR
    // \r" becomes "DIR\n".
    out += (end == std::string::npos ? "" : line.substr(0, end + 1)) + "\n";
  }
  return out;
}

// The DOSBox configuration whose autoexec mounts out as D:, the floppy fd as A: and the hard disk
// hd for the BIOS, runs KORVANE from A: and writes its ERRORLEVEL to D:\RC.TXT and the screen to
// D:\SCREEN.TXT.
void WriteDosBoxConf(const std::string& Path, const std::string& out, const std::string& fd, const std::string& hd) {
  std::ofstream(Path) << "[sdl]\nfullscreen=false\noutput=surface\n"
                      << "[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=normal\ncycles=max\n"
                      << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                      << "[autoexec]\n@echo off\n"
                      << "mount d " << out << "\n"
                      << "imgmount a " << fd << " -t floppy\n"
                      << "imgmount 2 " << hd << " -t hdd -fs none -size 512,32,64,16\n"
                      << "echo ready > d:\\ready.txt\n"
                      << "a:\nKORVANE\n"
                      << "if errorlevel 2 goto two\n"
                      << "if errorlevel 1 goto one\n"
                      << "echo exit code 0 > d:\\rc.txt\ngoto dump\n"
                      << ":one\necho exit code 1 > d:\\rc.txt\ngoto dump\n"
                      << ":two\necho exit code 2 or more > d:\\rc.txt\n"
                      << ":dump\nd:\\scrdump > d:\\screen.txt\n"
                      << "exit\n";
}

#define KV_REQUIRE_DOSBOX()                                                       \
  for (const char* tool : {"dosbox", "xvfb-run", "xdotool", "mkfs.fat", "mcopy"}) \
    if (!kvtest::HaveTool(tool)) GTEST_SKIP() << tool << " missing (Debian dosbox, xvfb, xdotool, dosfstools, mtools)"

TEST(DosBox, ShellRunsUnderDosAndReturnsWithExitCodeZero) {
  KV_REQUIRE_DOSBOX();
  ASSERT_EQ(access((kPcBin + "/KORVANE.EXE").c_str(), R_OK), 0) << "the pc tree was not built";
  kvtest::TempDir tmp;
  std::string fd = tmp.File("fd.img"), hd = tmp.File("hd.img"), out = tmp.File("out"), log;
  std::ofstream(tmp.File("HELLO.TXT")) << "Hello from A:.\r\n";
  ASSERT_EQ(RunCommand("mkfs.fat -C -F 12 " + Quote(fd) + " 1440 && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(fd) + " " +
                           Quote(kPcBin + "/KORVANE.EXE") + " " + Quote(tmp.File("HELLO.TXT")) + " ::",
                       &log),
            0)
      << log;
  // 16 MB: 16 cylinders of 64 heads and 32 sectors for DOSBox's BIOS.
  ASSERT_EQ(RunCommand(Quote(kMkDisk) + " -s 16 -b " + Quote(kPcBin) + " " + Quote(hd), &log), 0) << log;
  ASSERT_EQ(RunCommand("mkdir " + Quote(out) + " && cp " + Quote(kScrDump) + " " + Quote(out)), 0);

  WriteDosBoxConf(tmp.File("dosbox.conf"), out, fd, hd);
  std::ofstream(tmp.File("keys")) << "DIR\nDIR C:\nCOPY HELLO.TXT C:\\DOCS\nTYPE C:\\DOCS\\HELLO.TXT\nEXIT\n";
  ASSERT_EQ(RunCommand("timeout 120 xvfb-run -a " + Quote(kSession) + " " + Quote(tmp.File("dosbox.conf")) + " " +
                           Quote(tmp.File("keys")) + " " + Quote(out + "/READY.TXT"),
                       &log),
            0)
      << log;

  EXPECT_EQ(Slurp(out + "/RC.TXT"), "exit code 0\r\n");
  std::string screen = ScreenText(Slurp(out + "/SCREEN.TXT"));
  for (const char* shown :
       {"Korvane. Type HELP or EXIT...\nDIR\n", "HELLO.TXT             16 ", "DIR C:\n", "DOCS          <DIR>      ",
        "COPY HELLO.TXT C:\\DOCS\nHELLO.TXT\n        1 file(s)        16 bytes\n",
        "TYPE C:\\DOCS\\HELLO.TXT\nHELLO.TXT\nHello from A:.\n", "\nEXIT\n"})
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << " not in\n" << screen;

  std::string part = tmp.File("part.img");
  ASSERT_EQ(RunCommand("dd if=" + Quote(hd) + " of=" + Quote(part) + " bs=512 skip=2048 status=none"), 0);
  EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(part), &log), 0) << log;
  EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(fd), &log), 0) << log;
  std::string copied;
  EXPECT_EQ(kvtest::Mtools("mtype", part, 0, "::DOCS/HELLO.TXT", &copied), 0);
  EXPECT_EQ(copied, "Hello from A:.\r\n");
}

// A session with a failed line (a DEL that finds no file) returns 1 to DOS, although the lines
// after it succeeded.
TEST(DosBox, ShellReturnsOneToDosWhenALineFailed) {
  KV_REQUIRE_DOSBOX();
  ASSERT_EQ(access((kPcBin + "/KORVANE.EXE").c_str(), R_OK), 0) << "the pc tree was not built";
  kvtest::TempDir tmp;
  std::string fd = tmp.File("fd.img"), hd = tmp.File("hd.img"), out = tmp.File("out"), log;
  ASSERT_EQ(RunCommand("mkfs.fat -C -F 12 " + Quote(fd) + " 1440 && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(fd) + " " +
                           Quote(kPcBin + "/KORVANE.EXE") + " ::",
                       &log),
            0)
      << log;
  ASSERT_EQ(RunCommand(Quote(kMkDisk) + " -s 16 -b " + Quote(kPcBin) + " " + Quote(hd), &log), 0) << log;
  ASSERT_EQ(RunCommand("mkdir " + Quote(out) + " && cp " + Quote(kScrDump) + " " + Quote(out)), 0);
  WriteDosBoxConf(tmp.File("dosbox.conf"), out, fd, hd);
  std::ofstream(tmp.File("keys")) << "DEL NOSUCH.TXT\nDIR\nEXIT\n";
  ASSERT_EQ(RunCommand("timeout 120 xvfb-run -a " + Quote(kSession) + " " + Quote(tmp.File("dosbox.conf")) + " " +
                           Quote(tmp.File("keys")) + " " + Quote(out + "/READY.TXT"),
                       &log),
            0)
      << log;
  EXPECT_EQ(Slurp(out + "/RC.TXT"), "exit code 1\r\n");
  std::string screen = ScreenText(Slurp(out + "/SCREEN.TXT"));
  EXPECT_NE(screen.find("DEL NOSUCH.TXT\n        0 file(s)        0 bytes\nDIR\n"), std::string::npos) << screen;
}

}  // namespace
