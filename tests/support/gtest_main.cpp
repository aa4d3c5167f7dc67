// The main of every test program: GoogleTest, plus a listener that keeps a skipped test from
// passing unnoticed. A test skips when a peer it needs (mkfs.fat, mtools, sfdisk, QEMU ...) is
// missing. Outside CI the skip and its reason are added to the build's skip log, which ctest
// prints after its summary (tests/skips.cmake), so the default output says what did not run and
// why. In CI, where every peer is installed and a skip can only mean a broken install, the skip
// fails the test: CI set to anything but "false" or "0", or KORVANE_TESTS_STRICT (which .ci/run
// sets), turns it on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsSet(const char* pName) {
  const char* p = std::getenv(pName);
  return p != nullptr && *p != '\0' && std::strcmp(p, "0") != 0 && std::strcmp(p, "false") != 0;
}

bool IsSkipAFailure() { return IsSet("CI") || IsSet("KORVANE_TESTS_STRICT"); }

// KORVANE_SKIP_LOG moves the log (for the test of this listener); else the build tree's.
std::string SkipLogPath() {
  const char* p = std::getenv("KORVANE_SKIP_LOG");
  return p != nullptr && *p != '\0' ? p : KV_SKIP_LOG;
}

// One whole line per write, so that tests running side by side do not mix their lines.
void AppendLine(const std::string& Path, const std::string& Line) {
  const int Fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (Fd < 0) return;
  [[maybe_unused]] const ssize_t Ignored = write(Fd, Line.data(), Line.size());
  close(Fd);
}

std::string Reason(const testing::TestPartResult& Result) {
  std::string Text = Result.message();
  for (char& c : Text)
    if (c == '\n') c = ' ';
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text.empty() ? "no reason given" : Text;
}

// The name is taken when the test starts: asking GoogleTest for the current test while it reports
// a result would wait on its own lock.
class SkipListener : public testing::EmptyTestEventListener {
  std::string Name_ = "a test suite's set-up";

  void OnTestStart(const testing::TestInfo& Test) override {
    Name_ = std::string(Test.test_suite_name()) + "." + Test.name();
  }
  void OnTestEnd(const testing::TestInfo&) override { Name_ = "a test suite's tear-down"; }
  void OnTestPartResult(const testing::TestPartResult& Result) override {
    if (!Result.skipped()) return;
    const std::string& Name = Name_;
    if (IsSkipAFailure()) {
      // Ends the program before GoogleTest prints the skip, so that ctest sees a failure.
      std::printf("[  FAILED  ] %s was skipped, and in CI a skip is a failure: %s\n", Name.c_str(),
                  Reason(Result).c_str());
      std::fflush(stdout);
      std::_Exit(1);
    }
    AppendLine(SkipLogPath(), "  " + Name + ": " + Reason(Result) + "\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SkipListener);
  return RUN_ALL_TESTS();
}
