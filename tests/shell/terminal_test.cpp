// korvane at a terminal (a pseudo-terminal here): Ctrl-C and Ctrl-D end the session as the end
// of input does, and the last line on the terminal is ended, so the user's own prompt starts on
// a line of its own; a line already ended gets no blank line after it. TYPE waits at its pause
// for the person at the terminal, takes one whole key there, and makes no system call for it but
// the read of the key and the screen's text before it. Names are shown in code page 437's glyphs
// and can be typed as shown; a character that code page lacks is one key that matches nothing.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "shell/terminal.h"
#include "support/shell/transcript.h"

namespace {

struct tTerminalRun {
  std::string Out;
  int Status = -1;
};

// Whether the program has put its terminal into raw mode, which it does at its first key read:
// keys typed before that are the terminal driver's to interpret.
bool IsRaw(int Master) {
  termios t;
  return tcgetattr(Master, &t) == 0 && !(t.c_lflag & ICANON);
}

// Runs korvane (no disk) on a pseudo-terminal, waits for the banner and the raw mode, types Keys
// at once and reads the terminal until the program has gone. Out is what came after the
// banner's line (which the terminal driver printed before the raw mode).
tTerminalRun RunAtTerminal(const std::string& Keys) {
  tTerminalRun r;
  int Master = -1;
  pid_t Pid = forkpty(&Master, nullptr, nullptr, nullptr);
  if (Pid < 0) return r;
  if (Pid == 0) {
    std::string Program = std::string(KV_BINARY_DIR) + "/bin/korvane";
    execl(Program.c_str(), Program.c_str(), "--clock", "2025-01-02 03:04:05", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool IsTyped = false;
  std::string All;
  for (int Waits = 0; Waits < 200;) {
    pollfd p = {Master, POLLIN, 0};
    if (poll(&p, 1, 50) == 0) {
      Waits++;
    } else {
      char aBuf[512];
      ssize_t n = read(Master, aBuf, sizeof aBuf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO once the program has closed the terminal
      All.append(aBuf, size_t(n));
    }
    if (!IsTyped && All.find("EXIT...") != std::string::npos && IsRaw(Master)) {
      IsTyped = true;
      if (write(Master, Keys.data(), Keys.size()) != ssize_t(Keys.size())) break;
    }
  }
  close(Master);
  size_t BannerEnd = All.find('\n', All.find("EXIT..."));
  if (BannerEnd != std::string::npos) r.Out = All.substr(BannerEnd + 1);
  int Status = 0;
  if (waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status)) r.Status = WEXITSTATUS(Status);
  return r;
}

TEST(Terminal, CtrlCAndCtrlDEndTheLastLine) {
  struct {
    const char* Name;
    std::string Keys;
    std::string Out;
    int Status;  // a line cut short was never run; PWD with no disk failed
  } aCases[] = {
      {"Ctrl-C after a part of a line", "DI\x03", "DI\r\n", 0},
      {"Ctrl-D after a part of a line", "PW\x04", "PW\r\n", 0},
      {"Ctrl-D after a whole command", "PWD\r\x04", "PWD\r\n\r\nPathname is too long\r\n", 1},
      {"Ctrl-C on an empty line", "\x03", "", 0},
  };
  for (auto& c : aCases) {
    tTerminalRun r = RunAtTerminal(c.Keys);
    EXPECT_EQ(r.Status, c.Status) << c.Name;
    EXPECT_EQ(r.Out, c.Out) << c.Name;
  }
}

}  // namespace

namespace {

std::string Lines(int First, int Last) {
  std::string s;
  char a[16];
  for (int i = First; i <= Last; ++i) {
    std::snprintf(a, sizeof a, "line %02d\r\n", i);
    s += a;
  }
  return s;
}

const char* const kPause = "press any key to continue...";

std::vector<std::string> KorvaneOn(const std::string& Image) {
  return {std::string(KV_BINARY_DIR) + "/bin/korvane", "--clock", kvshell::kClock, Image};
}

TEST(TerminalType, WaitsAtItsPauseAndTakesOneWholeKey) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(kvshell::MakeFloppy(Dir, "put L24.TXT \"$(seq -f 'line %02g' 1 24)\\n\""), "");
  kvshell::TerminalSession t(KorvaneOn("a.img"), Dir.Path());
  ASSERT_TRUE(t.WaitFor("EXIT...") && t.WaitForRawMode()) << t.All();
  t.Mark();
  ASSERT_TRUE(t.Type("TYPE L24.TXT\r"));
  ASSERT_TRUE(t.WaitFor(kPause)) << t.Since();
  t.Settle(300);
  EXPECT_EQ(t.Since(), "TYPE L24.TXT\r\nL24.TXT\r\n" + Lines(1, 23) + kPause) << "TYPE waits for a key";
  t.Mark();
  // a cursor key arrives as two codes: the pause takes both, and nothing reaches the next line
  ASSERT_TRUE(t.Type("\033[A"));
  ASSERT_TRUE(t.WaitFor("bytes\r\n"));
  ASSERT_TRUE(t.Type("PWD\r"));
  ASSERT_TRUE(t.WaitFor("A:\\\r\n"));
  EXPECT_EQ(t.Since(), "\r\n" + Lines(24, 24) + "\r\n        1 file(s)        192 bytes\r\nPWD\r\nA:\\\r\n");
  ASSERT_TRUE(t.Type("\x04"));
  EXPECT_EQ(t.Finish(), 0);
}

// The system calls in an strace log, by name.
std::map<std::string, int> CallsInLog(const std::string& Path) {
  std::map<std::string, int> Calls;
  std::ifstream f(Path);
  for (std::string Line; std::getline(f, Line);) {
    std::istringstream w(Line);
    std::string Pid, Call;
    w >> Pid >> Call;
    size_t Paren = Call.find('(');
    if (Paren != std::string::npos && Paren > 0) Calls[Call.substr(0, Paren)]++;
  }
  return Calls;
}

// TYPE at a terminal under strace of a file of Pieces pieces of 191 bytes (no line feed), so that
// each page of 23 reads one more block of the file; a key typed at each pause. The system calls
// the session made.
std::map<std::string, int> TypeUnderStrace(const kvshell::TempDir& Dir, int Pieces, std::string* pScreen) {
  std::string Name = "P" + std::to_string(Pieces) + ".TXT";
  std::string Log = Dir.File(Name + ".strace");
  std::vector<std::string> Argv = KorvaneOn("a.img");
  // the leak checker of a sanitizer build cannot run under a tracer
  Argv.insert(Argv.begin(), {kvtest::ToolPath("strace"), "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", Log});
  kvshell::TerminalSession t(Argv, Dir.Path());
  if (!t.WaitFor("EXIT...") || !t.WaitForRawMode()) return {};
  t.Type("TYPE " + Name + "\r");
  for (int i = 0; i < Pieces / 23; ++i) {
    t.Mark();
    if (!t.WaitFor(kPause)) return {};
    t.Type(" ");
  }
  if (!t.WaitFor("bytes\r\n")) return {};
  t.Type("\x04");
  if (t.Finish() != 0) return {};
  *pScreen = t.All();
  return CallsInLog(Log);
}

TEST(TerminalType, MakesNoSystemCallAtAPauseButTheKeysReadAndTheScreensWrite) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  if (!kvshell::HaveTool("strace")) GTEST_SKIP() << "needs strace (Debian package strace)";
  kvshell::TempDir Dir;
  ASSERT_EQ(kvshell::MakeFloppy(Dir, "putn P46.TXT 8786; putn P230.TXT 43930"), "");
  std::string Few, Many;
  std::map<std::string, int> Two = TypeUnderStrace(Dir, 46, &Few);
  std::map<std::string, int> Ten = TypeUnderStrace(Dir, 230, &Many);
  ASSERT_FALSE(Two.empty()) << Few;
  ASSERT_FALSE(Ten.empty()) << Many;
  // eight more pauses: eight more keys read, and the screen written before each of them
  std::map<std::string, int> Grown;
  for (const auto& c : Ten) {
    int d = c.second - (Two.count(c.first) ? Two[c.first] : 0);
    if (d != 0) Grown[c.first] = d;
  }
  std::map<std::string, int> Expected = {{"read", 8}, {"write", 8}};
  EXPECT_EQ(Grown, Expected);
}

// Replaces the 11 bytes of a short name in the image, for a name stored as DOS stores it and
// mtools does not.
bool RenameStored(const std::string& Image, const std::string& From, const std::string& To) {
  std::string Bytes = kvshell::ReadFile(Image);
  size_t At = Bytes.find(From);
  if (At == std::string::npos || From.size() != 11 || To.size() != 11) return false;
  Bytes.replace(At, 11, To);
  kvshell::WriteFile(Image, Bytes);
  return true;
}

TEST(TerminalNames, AreTypedAsTheScreenShowsThem) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  // mtools in code page 437 stores CAFÉ as CAF 90h and sigma, upper-cased, as capital sigma E4h;
  // a name whose first character is E5h (small sigma) is stored with 05h there, as DOS stores it
  ASSERT_EQ(kvshell::MakeFloppy(Dir, "printf 'DEFAULT_CODEPAGE=437\\n' > cp437.rc; export MTOOLSRC=$PWD/cp437.rc "
                                     "LANG=C.UTF-8; put 'CAF\u00C9.TXT' 'cafe\\n'; put '\u03C3NEW.TXT' 'Sigma\\n'; "
                                     "put XNEW.TXT 'sigma\\n'"),
            "");
  ASSERT_TRUE(RenameStored(Dir.File("a.img"), "XNEW    TXT", "\x05NEW    TXT"));
  kvshell::TerminalSession t(KorvaneOn("a.img"), Dir.Path());
  ASSERT_TRUE(t.WaitFor("EXIT...") && t.WaitForRawMode()) << t.All();
  t.Mark();
  ASSERT_TRUE(t.Type("DIR\r"));
  ASSERT_TRUE(t.WaitFor("bytes\r\n")) << t.Since();
  for (const char* pName : {"CAF\u00C9.TXT ", "\u03A3NEW.TXT ", "\u03C3NEW.TXT "})
    EXPECT_NE(t.Since().find(std::string("\r\n") + pName), std::string::npos) << t.Since();
  struct {
    const char* Keys;  // as a UTF-8 terminal sends them
    const char* Screen;
  } const aCases[] = {
      {"TYPE CAF\u00C9.TXT\r",
       "TYPE CAF\u00C9.TXT\r\nCAF\u00C9.TXT\r\ncafe\r\n\r\n        1 file(s)        5 bytes\r\n"},
      {"TYPE \u03A3NEW.TXT\r",
       "TYPE \u03A3NEW.TXT\r\n\u03A3NEW.TXT\r\nSigma\r\n\r\n        1 file(s)        6 bytes\r\n"},
      {"TYPE \u03C3NEW.TXT\r",
       "TYPE \u03C3NEW.TXT\r\n\u03C3NEW.TXT\r\nsigma\r\n\r\n        1 file(s)        6 bytes\r\n"},
      // L with stroke is not in code page 437: one key, which one backspace takes back
      {"TYPE CAF\u0141\x7f\u00C9.TXT\r",
       "TYPE CAF\u2192\b \b\u00C9.TXT\r\nCAF\u00C9.TXT\r\ncafe\r\n\r\n        1 file(s)        5 bytes\r\n"},
      {"TYPE CAF\u0141.TXT\r", "TYPE CAF\u2192.TXT\r\n        0 file(s)        0 bytes\r\n"},
  };
  for (const auto& c : aCases) {
    t.Mark();
    ASSERT_TRUE(t.Type(c.Keys));
    ASSERT_TRUE(t.WaitFor("bytes\r\n")) << t.Since();
    EXPECT_EQ(t.Since(), c.Screen);
  }
  ASSERT_TRUE(t.Type("\x04"));
  EXPECT_EQ(t.Finish(), 1) << "the name that matched nothing is an error of the session";
}

}  // namespace
