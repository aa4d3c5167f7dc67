// korvane at a terminal (a pseudo-terminal here): Ctrl-C and Ctrl-D end the session as the end
// of input does, and the last line on the terminal is ended, so the user's own prompt starts on
// a line of its own; a line already ended gets no blank line after it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
