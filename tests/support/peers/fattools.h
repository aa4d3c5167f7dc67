// Runs the peers that make and fill real FAT images: mkfs.fat (dosfstools) and mcopy/mmd/mdir
// (mtools). Tests call KV_REQUIRE_TOOL first, which skips the test with a message when the
// program is missing. Files go to a fresh temporary directory per TempDir object, removed at its
// end.
#ifndef KV_TESTS_SUPPORT_FATTOOLS_H
#define KV_TESTS_SUPPORT_FATTOOLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/programs/process.h"
#include "support/programs/tempdir.h"

namespace kvtest {

#define KV_REQUIRE_TOOL(name, package)                                                                    \
  do {                                                                                                    \
    if (!::kvtest::HaveTool(name)) GTEST_SKIP() << name " is not installed (Debian package " package ")"; \
  } while (0)

// A scratch directory per test (support/programs/tempdir.h).
using TempDir = ScratchDir;

// Runs a shell command; returns its exit status and, when pOutput is given, its standard output
// and error together (the one launcher, support/programs/process.h).
int RunCommand(const std::string& Command, std::string* pOutput = nullptr);

// Creates (or extends) the file to SizeBytes, keeping what it holds.
bool SizeFile(const std::string& Path, uint64_t SizeBytes);
// mkfs.fat on Path, at sector Offset, for a filesystem of Sectors sectors, with extra options
// (e.g. "-F 16 -i 1234ABCD"). 0 on success.
int MkfsFat(const std::string& Path, uint32_t Offset, uint32_t Sectors, const std::string& Options);
// mtools on the filesystem at byte offset Offset x 512 of Path, e.g. Mtools("mcopy", img, 0, "-i? x ::X").
// Arguments are passed after "-i <Path>@@<offset>".
int Mtools(const std::string& Program, const std::string& Path, uint32_t Offset, const std::string& Args,
           std::string* pOutput = nullptr);

}  // namespace kvtest

#endif
