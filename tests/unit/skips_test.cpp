// What a skipped test becomes (support/gtest_main.cpp): outside CI a skip, logged with its reason
// for ctest's summary; in CI (CI set, or KORVANE_TESTS_STRICT as .ci/run sets it) a failure that
// names the reason, with no skip for ctest to see.
#include <gtest/gtest.h>

#include <string>

#include "support/programs/process.h"
#include "support/programs/tempdir.h"
#include "support/programs/run_program.h"

namespace {

TEST(Skips, LoggedOutsideCIAndFailuresInCI) {
  const struct {
    const char* Name;
    std::vector<std::string> Env;  // given to env(1) after CI and KORVANE_TESTS_STRICT are unset
    bool IsFailure;
  } aCases[] = {
      {"no CI", {}, false},      {"CI=false", {"CI=false"}, false},
      {"CI=0", {"CI=0"}, false}, {"CI=true", {"CI=true"}, true},
      {"CI=1", {"CI=1"}, true},  {"KORVANE_TESTS_STRICT=1", {"KORVANE_TESTS_STRICT=1"}, true},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.Name);
    kvtest::ScratchDir Dir;
    const std::string Log = Dir.Path() + "/skipped.txt";
    std::vector<std::string> Argv{"env", "-u", "CI", "-u", "KORVANE_TESTS_STRICT", "KORVANE_SKIP_LOG=" + Log};
    Argv.insert(Argv.end(), c.Env.begin(), c.Env.end());
    Argv.push_back(std::string(KV_BINARY_DIR) + "/tests/skip_probe");
    const kvtest::ProcessResult r = kvtest::RunProcess(Argv);
    const std::string Reason = "needs nosuchtool (Debian package nosuchpackage)";
    if (c.IsFailure) {
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_NE(
          r.Out.find("[  FAILED  ] Probe.NeedsAMissingPeer was skipped, and in CI a skip is a failure: " + Reason),
          std::string::npos)
          << r.Out;
      EXPECT_EQ(r.Out.find("[  SKIPPED ]"), std::string::npos) << "ctest would count it as skipped:\n" << r.Out;
      EXPECT_EQ(kvtest::ReadFile(Log), "");
    } else {
      EXPECT_EQ(r.ExitCode, 0);
      EXPECT_NE(r.Out.find("[  SKIPPED ] Probe.NeedsAMissingPeer"), std::string::npos) << r.Out;
      EXPECT_EQ(kvtest::ReadFile(Log), "  Probe.NeedsAMissingPeer: " + Reason + "\n");
    }
  }
}

// After ctest's summary the log is printed whole (tests/skips.cmake, ctest's post-test command);
// with no log, nothing is.
TEST(Skips, TheLogIsPrintedAfterTheSummary) {
  kvtest::ScratchDir Dir;
  const std::string Log = Dir.Path() + "/skipped.txt";
  const std::vector<std::string> Print{"cmake", "-DLOG=" + Log, "-P",
                                       std::string(KV_SOURCE_DIR) + "/tests/skips.cmake"};
  kvtest::ProcessResult None = kvtest::RunProcess(Print);
  EXPECT_EQ(None.ExitCode, 0);
  EXPECT_EQ(None.Out + None.Err, "");
  kvtest::WriteFile(Log, "  Probe.NeedsAMissingPeer: needs nosuchtool (Debian package nosuchpackage)\n");
  kvtest::ProcessResult Some = kvtest::RunProcess(Print);
  EXPECT_EQ(Some.ExitCode, 0);
  EXPECT_EQ(Some.Out + Some.Err, "Skipped tests and why (in CI each of them fails):\n"
                                 "  Probe.NeedsAMissingPeer: needs nosuchtool (Debian package nosuchpackage)\n\n");
}

}  // namespace
