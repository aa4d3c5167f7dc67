// A program on a pseudo-terminal, driven as a person at a terminal drives it: wait until the
// screen shows something, then type. Standard input, output and error are the terminal.
#ifndef KORVANE_TESTS_SHELL_TERMINAL_H
#define KORVANE_TESTS_SHELL_TERMINAL_H

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace kvshell {

class TerminalSession {
 public:
  // Starts Argv (Argv[0] a path) in Cwd ("" for the test's own) on a new pseudo-terminal.
  explicit TerminalSession(const std::vector<std::string>& Argv, const std::string& Cwd = "") {
    pid_t Pid = forkpty(&Master_, nullptr, nullptr, nullptr);
    if (Pid < 0) return;
    if (Pid == 0) {
      if (!Cwd.empty() && chdir(Cwd.c_str()) != 0) _exit(126);
      std::vector<char*> a;
      for (const std::string& s : Argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    Pid_ = Pid;
  }
  ~TerminalSession() {
    if (Pid_ > 0) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
    if (Master_ >= 0) close(Master_);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads the terminal until what it showed after the last mark holds Text (true), or nothing
  // new came for Seconds, or the program has gone (false).
  bool WaitFor(const std::string& Text, int Seconds = 10) {
    auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (All_.find(Text, Mark_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > Until || !ReadSome(50)) {
        if (IsGone_ || std::chrono::steady_clock::now() > Until) return false;
      }
    }
    return true;
  }
  // Reads whatever comes within Ms milliseconds.
  void Settle(int Ms) {
    auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!IsGone_ && std::chrono::steady_clock::now() < Until) ReadSome(10);
  }
  // Waits until the program has put the terminal into raw mode (it does at its first key read):
  // keys typed before that are the terminal driver's to interpret.
  bool WaitForRawMode(int Seconds = 10) {
    auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    for (;;) {
      termios t;
      if (tcgetattr(Master_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
      if (std::chrono::steady_clock::now() > Until) return false;
      ReadSome(20);
    }
  }
  // What the terminal showed after the last mark; Mark moves the mark to its end.
  std::string Since() const { return All_.substr(Mark_); }
  void Mark() { Mark_ = All_.size(); }
  const std::string& All() const { return All_; }
  bool Type(const std::string& Keys) {
    return write(Master_, Keys.data(), Keys.size()) == static_cast<ssize_t>(Keys.size());
  }
  // Reads to the program's end; its exit status, -1 when it did not exit within Seconds.
  int Finish(int Seconds = 20) {
    auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!IsGone_ && std::chrono::steady_clock::now() < Until) ReadSome(50);
    int Status = 0;
    if (!IsGone_ || waitpid(Pid_, &Status, 0) != Pid_) return -1;
    Pid_ = -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

 private:
  // False when nothing came within Ms or the terminal has closed.
  bool ReadSome(int Ms) {
    if (IsGone_) return false;
    pollfd p = {Master_, POLLIN, 0};
    if (poll(&p, 1, Ms) <= 0) return false;
    char aBuf[4096];
    ssize_t n = read(Master_, aBuf, sizeof aBuf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {  // EIO once the program has closed the terminal
      IsGone_ = true;
      return false;
    }
    All_.append(aBuf, size_t(n));
    return true;
  }

  int Master_ = -1;
  pid_t Pid_ = -1;
  bool IsGone_ = false;
  std::string All_;
  size_t Mark_ = 0;
};

}  // namespace kvshell

#endif
