// Replays the shell fuzzer's kept inputs. tests/shellfuzz/kept/ holds inputs of faults that are
// mended: each must run without a finding. tests/shellfuzz/known/ holds one input per fault that
// is still open (CATEGORY.bin, or CATEGORY--WHICH.bin where one kind has two open causes): each
// runs in a child process, so that a crash or a hang among them cannot take the others down, and
// the test lists which still fail and which now pass (move those to kept/, where they guard the
// mend). The open ones do not fail the test; a base image that cannot be made or a kept input
// with a finding does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shellfuzz/oracle.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Load(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<fs::path> Inputs(const char* pFolder) {
  std::vector<fs::path> v;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "tests/shellfuzz" / pFolder, ec))
    if (e.is_regular_file() && e.path().extension() == ".bin") v.push_back(e.path());
  std::sort(v.begin(), v.end());
  return v;
}

class ShellFuzzReplay : public testing::Test {
 protected:
  void SetUp() override {
    std::string Problem = shellfuzz::BaseImagesProblem();
    if (!Problem.empty()) GTEST_SKIP() << Problem;
  }
};

TEST_F(ShellFuzzReplay, MendedFaultsStayMended) {
  for (const fs::path& p : Inputs("kept")) {
    std::vector<uint8_t> b = Load(p);
    shellfuzz::RunReport r = shellfuzz::RunInput(b.data(), b.size());
    EXPECT_TRUE(r.Ran) << p;
    EXPECT_TRUE(r.Findings.empty()) << p << "\n" << shellfuzz::Describe(r);
  }
}

// The first finding of the input in a child: "" when none; "crash" when the child died.
std::string FirstFindingInChild(const std::vector<uint8_t>& b) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return "no pipe";
  pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    alarm(120);
    shellfuzz::RunReport r = shellfuzz::RunInput(b.data(), b.size());
    std::string Out = r.Findings.empty() ? "" : r.Findings[0].Category;
    if (write(Pipe[1], Out.data(), Out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(Pipe[1]);
  std::string Out;
  char a[256];
  ssize_t n;
  while ((n = read(Pipe[0], a, sizeof a)) > 0) Out.append(a, size_t(n));
  close(Pipe[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return "crash";
  return Out;
}

TEST_F(ShellFuzzReplay, OpenFaultsAreListed) {
  std::string Still, Passing;
  for (const fs::path& p : Inputs("known")) {
    std::string Category = p.stem().string();
    Category = Category.substr(0, Category.find("--"));
    for (char& c : Category)
      if (c == '.') c = ':';
    std::string Got = FirstFindingInChild(Load(p));
    if (Got.empty())
      Passing += "  " + p.filename().string() + "\n";
    else
      Still += "  " + p.filename().string() + (Got == Category ? "" : " (now: " + Got + ")") + "\n";
  }
  std::printf("[ shell fuzzer ] open faults that still fail:\n%s", Still.empty() ? "  none\n" : Still.c_str());
  std::printf("[ shell fuzzer ] open faults that now pass (move them to kept/):\n%s",
              Passing.empty() ? "  none\n" : Passing.c_str());
  RecordProperty("still_failing", Still);
  RecordProperty("now_passing", Passing);
}

// The oracle itself: a script that exercises every command on a sound disk finds nothing, and
// the same input gives the same screen twice.
TEST_F(ShellFuzzReplay, CleanRunIsQuietAndRepeatable) {
  std::vector<uint8_t> In = {0, 0, 0, 0, 0};
  const uint8_t Steps[][4] = {
      {0, 0, 0, 0},  {7, 0, 0, 0},   {2, 1, 0, 0},   {5, 10, 0, 0}, {6, 3, 1, 0},  {10, 5, 0, 0},
      {14, 0, 0, 0}, {12, 1, 12, 0}, {13, 1, 12, 0}, {15, 1, 0, 0}, {16, 1, 0, 0}, {0, 0, 0, 0},
  };
  for (auto& s : Steps) In.insert(In.end(), s, s + 4);
  shellfuzz::RunReport a = shellfuzz::RunInput(In.data(), In.size());
  ASSERT_TRUE(a.Ran);
  EXPECT_TRUE(a.Findings.empty()) << shellfuzz::Describe(a);
  shellfuzz::RunReport b = shellfuzz::RunInput(In.data(), In.size());
  EXPECT_EQ(a.Screen, b.Screen);
  EXPECT_EQ(a.Script, b.Script);
}

}  // namespace
