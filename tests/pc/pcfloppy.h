// The pc tier's common steps: a shell command run through the one launcher, and a bootable
// floppy made as a user makes it (examples/boot/mkfloppy.sh: mkfs.fat, mcopy, then our boot sector
// installed by bootable) with the program to boot on it. KV_REQUIRE_PC_TOOLS skips a test on a
// machine without QEMU or the image tools, and fails it when the pc tree lacks the file it needs.
// A test that includes this defines KV_PC_BIN and KV_BOOTABLE (tests/pc/pc.cmake).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "pc/qemu.h"
#include "support/programs/process.h"

namespace kvpc {

inline const std::string kPcBin = KV_PC_BIN;
inline const std::string kBootable = KV_BOOTABLE;
inline const std::string kMkFloppy = std::string(KV_SOURCE_DIR) + "/examples/boot/mkfloppy.sh";

inline bool Exists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its exit status, and its standard output in *pOut.
inline int RunCmd(const std::string& cmd, std::string* pOut = nullptr) {
  kvtest::ProcessOptions o;
  o.TimeoutSeconds = 300;
  kvtest::ProcessResult r = kvtest::RunProcess({"/bin/sh", "-c", cmd}, o);
  if (pOut) *pOut = r.Out;
  return r.ExitCode;
}

// Makes img a bootable floppy holding exe; "" when it worked, else what went wrong.
inline std::string MakeFloppy(const std::string& img, const std::string& exe) {
  std::string cmd = Quote(kMkFloppy) + " " + Quote(img) + " " + Quote(exe) + " " + Quote(kPcBin + "/bootsect.bin");
  if (Exists(kBootable)) cmd += " " + Quote(kBootable);
  std::string out;
  if (RunCmd(cmd + " 2>&1", &out) != 0) return "mkfloppy.sh failed: " + out;
  return "";
}

}  // namespace kvpc

// NeededFile: a file of the pc tree's bin folder that the test boots, such as "KVCROSS.EXE".
#define KV_REQUIRE_PC_TOOLS(NeededFile)                                                                  \
  do {                                                                                                   \
    if (kvtest::FindQemu().empty()) GTEST_SKIP() << "qemu-system-i386 missing (Debian qemu-system-x86)"; \
    if (kvpc::RunCmd("command -v mkfs.fat mcopy >/dev/null") != 0)                                       \
      GTEST_SKIP() << "mkfs.fat or mcopy missing (Debian dosfstools, mtools)";                           \
    ASSERT_TRUE(kvpc::Exists(kvpc::kPcBin + "/" NeededFile))                                             \
        << "the pc tree was not built; see " << kvpc::kPcBin << "/../build.log";                         \
  } while (0)
