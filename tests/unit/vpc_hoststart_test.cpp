// The host interface of korvane, run as a program (a stand-in takes the shell's place): options
// and environment to drives, the boot drive hint, the frozen clock, errors with status 2, and the
// shutdown at the end of input or after main returns.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct tRun {
  int Status = -1;
  std::string Out, Err;
};

std::string ReadAll(int Fd) {
  std::string s;
  char Buf[4096];
  for (ssize_t n; (n = read(Fd, Buf, sizeof Buf)) > 0;) s.append(Buf, size_t(n));
  return s;
}

// Runs the stand-in with Args, Input on standard input, and the environment without KORVANE_
// variables plus Env.
tRun RunStandIn(const std::vector<std::string>& Args, const std::string& Input,
                const std::vector<std::string>& Env = {}) {
  char InName[] = "/tmp/vpc_inXXXXXX", OutName[] = "/tmp/vpc_outXXXXXX", ErrName[] = "/tmp/vpc_errXXXXXX";
  int In = mkstemp(InName), Out = mkstemp(OutName), Err = mkstemp(ErrName);
  EXPECT_EQ(write(In, Input.data(), Input.size()), ssize_t(Input.size()));
  lseek(In, 0, SEEK_SET);
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(In, 0), dup2(Out, 1), dup2(Err, 2);
    std::vector<std::string> EnvStrings;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "KORVANE_", 8) != 0) EnvStrings.push_back(*e);
    EnvStrings.insert(EnvStrings.end(), Env.begin(), Env.end());
    std::vector<char*> Argv{const_cast<char*>(KV_STANDIN)}, Envp;
    for (const std::string& a : Args) Argv.push_back(const_cast<char*>(a.c_str()));
    for (std::string& e : EnvStrings) Envp.push_back(e.data());
    Argv.push_back(nullptr);
    Envp.push_back(nullptr);
    execve(KV_STANDIN, Argv.data(), Envp.data());
    _exit(127);
  }
  tRun r;
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  r.Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
  lseek(Out, 0, SEEK_SET);
  lseek(Err, 0, SEEK_SET);
  r.Out = ReadAll(Out);
  r.Err = ReadAll(Err);
  close(In), close(Out), close(Err);
  unlink(InName), unlink(OutName), unlink(ErrName);
  return r;
}

struct tImage {
  explicit tImage(size_t Size) {
    char Name[] = "/tmp/vpc_imgXXXXXX";
    int Fd = mkstemp(Name);
    Path = Name;
    EXPECT_EQ(ftruncate(Fd, off_t(Size)), 0);
    close(Fd);
  }
  ~tImage() { unlink(Path.c_str()); }
  std::string Path;
};

const size_t k144 = 1474560, k360 = 368640, kHd = 2 * 16 * 63 * 512;

TEST(HostStart, HelpPrintsUsageAndStartsNothing) {
  // --help opens no image, so images beside it that cannot be opened do not hide the usage
  for (const std::vector<std::string>& Args : {std::vector<std::string>{"--help"}, {"/nonexistent/a.img", "--help"}}) {
    tRun r = RunStandIn(Args, "", {"KORVANE_HD0=/nonexistent/env.img"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("Usage: korvane [--fd0 IMAGE]"), std::string::npos);
    EXPECT_NE(r.Out.find("KORVANE_FD0"), std::string::npos);
    EXPECT_NE(r.Out.find("  --version "), std::string::npos);
    EXPECT_NE(r.Out.find("Exit status: 0 when every command line succeeded, 1 when any reported an error"),
              std::string::npos);
    EXPECT_EQ(r.Out.find("loaded="), std::string::npos);
    EXPECT_EQ(r.Err, "");
  }
}

TEST(HostStart, BadArgumentsAreNamedAndExitWithStatus2) {
  tImage Odd(1000), Empty(0), Huge((size_t(1) << 41) + 512);
  struct {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    const char* Named;
  } const kCases[] = {
      {{"--bogus"}, {}, "--bogus"},
      {{"--hd0"}, {}, "--hd0"},
      {{"--hd0", "/nonexistent/disk.img"}, {}, "/nonexistent/disk.img"},
      {{"/nonexistent/pos.img"}, {}, "/nonexistent/pos.img"},
      {{"--fd0", Odd.Path}, {}, Odd.Path.c_str()},
      {{"--fd0", Odd.Path}, {}, "(not a whole number of 512-byte sectors)"},
      {{Empty.Path}, {}, "(empty)"},
      {{"--hd0", Huge.Path}, {}, "(larger than 2 TiB"},
      {{"--boot", "C"}, {}, "--boot"},
      {{"--boot", "1:"}, {}, "--boot"},
      {{"--clock", "2024-02-30 10:00:00"}, {}, "--clock"},
      {{"--clock"}, {}, "--clock"},
      {{}, {"KORVANE_HD2=/nonexistent/env.img"}, "/nonexistent/env.img"},
      // an option where the image should be: the image was left out
      {{"--fd0", "--boot", "A:"}, {}, "option --fd0 needs an image"},
      {{"--hd1", "--"}, {}, "option --hd1 needs an image"},
  };
  for (const auto& c : kCases) {
    tRun r = RunStandIn(c.Args, "", c.Env);
    EXPECT_EQ(r.Status, 2) << c.Named;
    EXPECT_NE(r.Err.find(c.Named), std::string::npos) << c.Named << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << c.Named;
  }
}

// Two drives over one file would each cache its FAT and directories, and one drive's write-back
// would undo the other's changes: the same file under two drives is refused, however it is named.
TEST(HostStart, OneImageForTwoDrivesIsRefused) {
  tImage F(k144), Hd(kHd), Other(kHd);
  std::string Link = Hd.Path + ".lnk";
  ASSERT_EQ(symlink(Hd.Path.c_str(), Link.c_str()), 0);
  struct {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    const char* Named;
  } const kCases[] = {
      {{"--fd0", F.Path, "--fd1", F.Path}, {}, "fd0 and fd1"},
      {{Hd.Path, Other.Path, Hd.Path}, {}, "hd0 and hd2"},
      {{"--hd2", Link}, {"KORVANE_HD0=" + Hd.Path}, "hd0 and hd2"},
      {{"--hd0", Hd.Path, "--hd1", "/tmp/../" + Hd.Path}, {}, "hd0 and hd1"},
  };
  for (const auto& c : kCases) {
    tRun r = RunStandIn(c.Args, "", c.Env);
    EXPECT_EQ(r.Status, 2) << c.Named;
    EXPECT_NE(r.Err.find("is given for two drives, " + std::string(c.Named)), std::string::npos)
        << c.Named << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << c.Named;
  }
  unlink(Link.c_str());
  // distinct files of one size stay fine
  tRun r = RunStandIn({Hd.Path, Other.Path}, "");
  EXPECT_EQ(r.Status, 0) << r.Err;
}

TEST(HostStart, TooManyPositionalFloppiesAreRefused) {
  tImage A(k144), B(k144), C(k360);
  tRun r = RunStandIn({A.Path, B.Path, C.Path}, "");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(C.Path), std::string::npos);
}

TEST(HostStart, PositionalImagesGoToFloppiesOrHardDisksBySize) {
  tImage F1(k144), Hd(kHd), F2(k360);
  tRun r = RunStandIn({"--boot", "c:", "--clock", "2024-02-29 23:59:30", F1.Path, Hd.Path, F2.Path}, "");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("loaded=0 hint=2\r\n"), std::string::npos) << r.Out;
  // drive:type/sectors per track
  EXPECT_NE(r.Out.find("0:2/18 1:2/9 80:3/63 81:0/0 82:0/0 83:0/0"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("clock=2024-02-29 23:59:30"), std::string::npos) << r.Out;
}

TEST(HostStart, OptionsWinOverTheEnvironmentWhichFillsTheRest) {
  tImage Opt(k360), Env(k144), EnvHd(kHd), Pos(kHd);
  tRun r = RunStandIn({"--fd1", Opt.Path, Pos.Path}, "",
                      {"KORVANE_FD1=" + Env.Path, "KORVANE_FD0=" + Env.Path, "KORVANE_HD0=/nonexistent/hd0",
                       "KORVANE_HD3=" + EnvHd.Path});
  // hd0 is taken by the positional image, so KORVANE_HD0 (which would fail) is never opened
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("0:2/18 1:2/9 80:3/63 81:0/0 82:0/0 83:3/63"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("hint=65535"), std::string::npos) << r.Out;
}

TEST(HostStart, EndOfInputShutsDownLikeExit) {
  tRun r = RunStandIn({}, "a\x1b[A");
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("key 97\r\nkey 0\r\nkey 72\r\ndone\r\nhandler\r\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("main returns"), std::string::npos);
  EXPECT_EQ(r.Out.find("key 3"), std::string::npos);  // nothing injected
}

TEST(HostStart, ReturnFromMainRunsTheExitHandlersAndExitsWithItsResult) {
  tRun r = RunStandIn({}, "xq");
  EXPECT_EQ(r.Status, 7);
  EXPECT_NE(r.Out.find("key 120\r\nmain returns\r\nhandler\r\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("done"), std::string::npos);
}

// A hosted start: DOS resets its disks before main, and the program ends through DOS's terminate
// after the exit handlers, with the session's status (main's result, or the shutdown's at the
// end of input).
TEST(HostStart, DiskResetAtStartAndTerminateThroughDOS) {
  const struct {
    const char* pInput;
    int Status;
    const char* pTerminate;
  } aCases[] = {{"xq", 7, "int 21h ax=4C07\n"}, {"x", 0, "int 21h ax=4C00\n"}};
  for (const auto& c : aCases) {
    const char* pInput = c.pInput;
    tRun r = RunStandIn({}, pInput);
    EXPECT_EQ(r.Status, c.Status) << pInput;
    EXPECT_NE(r.Out.find("dos resets=1\r\n"), std::string::npos) << pInput << ": " << r.Out;
    EXPECT_NE(r.Out.find("handler\r\n"), std::string::npos) << pInput << ": " << r.Out;
    EXPECT_EQ(r.Err, c.pTerminate) << pInput;
  }
}

// Runs the stand-in at a terminal (a pseudo-terminal), types each piece of Keys with a pause
// after it, and gives back all it showed; *pIsCleanExit tells whether it exited with 0.
std::string RunStandInAtTerminal(const std::vector<std::string>& Keys, bool* pIsCleanExit) {
  int Master = -1;
  pid_t Pid = forkpty(&Master, nullptr, nullptr, nullptr);
  if (Pid < 0) return "forkpty failed";
  if (Pid == 0) {
    char* Argv[] = {const_cast<char*>(KV_STANDIN), nullptr};
    execv(KV_STANDIN, Argv);
    _exit(127);
  }
  std::string Out;
  auto Collect = [&](int Ms) {
    char Buf[4096];
    struct pollfd p = {Master, POLLIN, 0};
    while (poll(&p, 1, Ms) > 0) {
      ssize_t n = read(Master, Buf, sizeof Buf);
      if (n <= 0) return;
      Out.append(Buf, size_t(n));
    }
  };
  Collect(300);  // the stand-in is waiting for a key, its terminal in raw mode
  for (const std::string& k : Keys) {
    if (write(Master, k.data(), k.size()) != ssize_t(k.size())) Out += "[write failed]";
    Collect(200);
  }
  Collect(500);
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  close(Master);
  *pIsCleanExit = WIFEXITED(WaitStatus) && WEXITSTATUS(WaitStatus) == 0;
  return Out;
}

// At a terminal: raw mode (no echo of the typed bytes), a lone Esc told from a sequence by the
// pause after it, and Ctrl-C ending the input like the end of a file.
TEST(HostStart, TerminalKeysAndCtrlC) {
  for (const char* pEnd : {"\x03", "\x04"}) {
    bool IsCleanExit = false;
    std::string Out = RunStandInAtTerminal({"a", "\x1b", "\x1b[A", pEnd}, &IsCleanExit);
    EXPECT_TRUE(IsCleanExit) << pEnd[0];
    EXPECT_NE(Out.find("key 97\r\nkey 27\r\nkey 0\r\nkey 72\r\ndone\r\nhandler\r\n"), std::string::npos) << Out;
    EXPECT_EQ(Out.find("\x1b[A"), std::string::npos) << "typed bytes echoed: " << Out;
  }
}

// The screen draws what a PC's screen draws: at a terminal every byte but bell, backspace, tab,
// line feed and carriage return becomes its code page 437 glyph in UTF-8, so shown text can never
// send control sequences to the terminal; a pipe gets the bytes as they are.
TEST(HostStart, TerminalGetsGlyphsAndAPipeTheBytes) {
  tRun Piped = RunStandIn({}, "eq");
  EXPECT_NE(Piped.Out.find("bytes \x1b[31m\x01\xe9\t.\r\n"), std::string::npos) << Piped.Out;
  bool IsCleanExit = false;
  std::string Out = RunStandInAtTerminal({"eq"}, &IsCleanExit);
  // Esc is drawn as a left arrow, 01h as a smiling face, E9h as theta.
  EXPECT_NE(Out.find("bytes \u2190[31m\u263A\u0398\t."), std::string::npos) << Out;
  EXPECT_EQ(Out.find("\x1b[31m"), std::string::npos) << Out;
}

}  // namespace
