// Runs the system inside the test process over the virtual PC: a floppy image made by mkfs.fat
// and mtools is attached from memory (optionally write-protected, with injected faults), the C
// library is brought up afresh, and the shell can be driven with fed keys.
#ifndef KORVANE_TESTS_SHELL_INPROCESS_H
#define KORVANE_TESTS_SHELL_INPROCESS_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/shell/transcript.h"
#include "vpc.h"

#include "shell/korvane.h"
#include "startup/startup.h"
#include "stdio/errno.h"
#include "stdio/mystdio.h"
#include "stdio/stdio.h"

namespace kvshell {

// Each test starts from a machine with nothing attached and a C library that was never brought
// up; the frozen clock is kClock.
class InProcess : public testing::Test {
 protected:
  void SetUp() override {
    korvane::vpc_Reset();
    korvane::tVpcClock Moment;
    ASSERT_TRUE(korvane::vpc_ParseClock(kClock, &Moment));
    korvane::vpc_FreezeClock(Moment);
    ForgetLibraryState();
  }
  void TearDown() override {
    if (korvane::stdio_IsFATFSInit) korvane::stdio_DoneFATFS();
    ForgetLibraryState();
    korvane::vpc_Reset();
  }

  // Makes a floppy with the fixture script and attaches it as A:.
  void AttachFloppy(const std::string& Script, bool ReadOnly = false) {
    ASSERT_TRUE(HaveImageTools()) << "needs dosfstools and mtools";
    ASSERT_EQ(MakeFloppy(Dir_, Script), "");
    std::string Bytes = ReadFile(Dir_.File("a.img"));
    ASSERT_EQ(korvane::vpc_AttachMemory(0, Bytes.data(), Bytes.size(), ReadOnly), korvane::va_OK);
    korvane::FATBootDiskHint = 0;
  }

  // Writes the image as the virtual PC holds it now to a.img, for fsck.fat and mtools.
  void SaveFloppy() {
    std::vector<uint8_t> Bytes = korvane::vpc_ImageBytes(0);
    WriteFile(Dir_.File("a.img"), std::string(Bytes.begin(), Bytes.end()));
  }
  tShellResult Mtools(const std::string& Command) {
    SaveFloppy();
    return Sh("cd " + Dir_.Path() + " && export MTOOLS_SKIP_CHECK=1 && " + Command);
  }

  // Types Keys into korvane::main (they must end the session with EXIT) and returns the screen.
  std::string RunShell(const std::string& Keys) {
    korvane::vpc_ClearScreenText();
    korvane::vpc_FeedKeys(Keys);
    korvane::main();
    return korvane::vpc_ScreenText();
  }

  // The volume-relative sector numbers of the floppy as mkfs.fat laid it out, read from its
  // boot sector.
  uint32_t RootDirLBA() {
    std::vector<uint8_t> b = korvane::vpc_ImageBytes(0);
    uint16_t Reserved = static_cast<uint16_t>(b[14] | (b[15] << 8));
    uint16_t PerFAT = static_cast<uint16_t>(b[22] | (b[23] << 8));
    return Reserved + b[16] * PerFAT;
  }
  uint32_t DataLBA() {
    std::vector<uint8_t> b = korvane::vpc_ImageBytes(0);
    uint16_t RootEntries = static_cast<uint16_t>(b[17] | (b[18] << 8));
    return RootDirLBA() + RootEntries * 32 / 512;
  }
  uint8_t SectorsPerCluster() { return korvane::vpc_ImageBytes(0)[13]; }

  TempDir Dir_;

 private:
  static void ForgetLibraryState() {
    korvane::stdio_IsFATFSInit = 0;
    std::memset(&korvane::stdio_FATFS, 0, sizeof korvane::stdio_FATFS);
    korvane::stdio_pLastFile = nullptr;
    korvane::errno = 0;
  }
};

}  // namespace kvshell

#endif
