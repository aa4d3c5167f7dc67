/*
 * Runs a child program with its standard streams on pipes and turns what it printed into text that
 * tests compare. Run does the process work and alone enforces the time limit; Sh wraps it for
 * shell commands, and RunKorvane for a scripted session whose screen it cuts into one output per
 * typed line. Healthy then sums up a finished result as an empty string or a complaint.
 */
#include "robustness/support/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace proof {

RunResult Run(const std::vector<std::string>& argv, const std::string& input, int timeoutSeconds) {
  RunResult r;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0); dup2(out[1], 1); dup2(err[1], 2);
    // The child must drop its own copy of the input's write end, or it would never see the end of
    // its input.
    close(in[0]); close(in[1]); close(out[0]); close(out[1]); close(err[0]); close(err[1]);
    // The child leads its own process group, so that the kill at the deadline also reaches
    // processes it has started, such as the commands of a shell.
    setpgid(0, 0);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    // Reached only when execvp fails; 127 is the shell's status for a command not found, and _exit
    // skips the exit handlers and stdio buffers inherited from the test.
    _exit(127);
  }
  // With these write ends still open here, the reads below would never return 0 and the loop would
  // last until the deadline.
  close(in[0]); close(out[1]); close(err[1]);
  // A blocking write could deadlock: the child stuck on a full output pipe while this side waits
  // for it to read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  // A child may exit before reading all its input; the write then fails with EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  size_t sent = 0;
  if (input.empty()) { close(in[1]); in[1] = -1; }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) { r.TimedOut = true; kill(-pid, SIGKILL); break; }
    pollfd p[3] = {{out[0], short(outOpen ? POLLIN : 0), 0},
                   {err[0], short(errOpen ? POLLIN : 0), 0},
                   {in[1], short(in[1] >= 0 ? POLLOUT : 0), 0}};
    if (poll(p, 3, int(std::min<long long>(left, 1000))) < 0) continue;
    char buf[65536];
    if (p[0].revents) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) r.Out.append(buf, n); else outOpen = false;
    }
    if (p[1].revents) {
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n > 0) r.Err.append(buf, n); else errOpen = false;
    }
    if (in[1] >= 0 && p[2].revents) {
      ssize_t n = write(in[1], input.data() + sent, input.size() - sent);
      if (n > 0) sent += n;
      // A full pipe (EAGAIN) is tried again on a later round; another error means nobody reads, so
      // the rest counts as sent.
      if (n < 0 && errno != EAGAIN) sent = input.size();
      if (sent >= input.size()) { close(in[1]); in[1] = -1; }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]); close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && !r.TimedOut) r.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  return r;
}

RunResult Sh(const std::string& command, int timeoutSeconds) {
  return Run({"/bin/sh", "-c", command + " 2>&1"}, "", timeoutSeconds);
}

bool HaveTool(const std::string& name) {
  return Sh("command -v " + name + " >/dev/null").ExitCode == 0;
}

std::string KorvanePath() { return std::string(KV_BINARY_DIR) + "/bin/korvane"; }
std::string KvDrivePath() { return std::string(KV_BINARY_DIR) + "/bin/kv_drive"; }

std::string TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/kvproof.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> t(base.begin(), base.end());
  t.push_back(0);
  const char* d = mkdtemp(t.data());
  return d ? d : "/tmp";
}

Transcript RunKorvane(const Session& s) {
  std::vector<std::string> argv{s.Program.empty() ? KorvanePath() : s.Program, "--clock", s.Clock};
  argv.insert(argv.end(), s.Drives.begin(), s.Drives.end());
  std::string keys;
  for (size_t i = 0; i < s.Lines.size(); i++) {
    keys += s.Lines[i] + "\r";
    auto k = s.KeysAfter.find(i);
    if (k != s.KeysAfter.end()) keys += k->second;
  }
  Transcript t;
  t.Raw = Run(argv, keys, s.TimeoutSeconds);
  for (char c : t.Raw.Out)
    if (c != '\r') t.Screen += c;
  // No prompt: each line's echo ends with the line feed printed at Enter, and the command's
  // output runs until the next echo.
  size_t pos = 0;
  std::vector<size_t> starts, ends;
  t.AllFound = true;
  for (auto& l : s.Lines) {
    // For the screen "DIR\nabc\nEXIT\n" and the lines DIR and EXIT, starts are 0 and 8, ends 4 and
    // 13, and the outputs "abc\n" and "".
    size_t at = t.Screen.find(l + "\n", pos);
    if (at == std::string::npos) { t.AllFound = false; break; }
    starts.push_back(at);
    ends.push_back(at + l.size() + 1);
    pos = at + l.size() + 1;
  }
  for (size_t i = 0; i < ends.size(); i++) {
    size_t stop = i + 1 < starts.size() ? starts[i + 1] : t.Screen.size();
    // A command's own output may contain the next line's text; take the next echo only
    // after this output, which the sequential search above already ensures.
    t.Outputs.push_back(t.Screen.substr(ends[i], stop - ends[i]));
  }
  while (t.Outputs.size() < s.Lines.size()) t.Outputs.push_back("");
  return t;
}

// A piece ends at a line feed or at 191 characters, and every 23 pieces make a pause: 46 short
// lines give 2, while 400 characters without a line feed give 3 pieces and no pause.
size_t TypePauses(const std::string& content) {
  size_t pieces = 0, len = 0;
  for (char c : content) {
    len++;
    if (c == '\n' || len == 191) { pieces++; len = 0; }
  }
  if (len) pieces++;
  return pieces / 23;
}

std::string WithoutPauses(std::string out) {
  const std::string prompt = "press any key to continue...\n";
  for (size_t at; (at = out.find(prompt)) != std::string::npos;) out.erase(at, prompt.size());
  return out;
}

// The order matters: a run stopped at the deadline also carries the kill signal, and a sanitizer
// report says more than the exit code that comes with it.
std::string Healthy(const RunResult& r) {
  if (r.TimedOut) return "timed out (hang)";
  if (r.Signal) return "killed by signal " + std::to_string(r.Signal);
  if (r.Err.find("AddressSanitizer") != std::string::npos ||
      r.Err.find("runtime error:") != std::string::npos ||
      r.Err.find("LeakSanitizer") != std::string::npos)
    return "sanitizer report: " + r.Err.substr(0, 2000);
  if (r.ExitCode != 0) return "exit code " + std::to_string(r.ExitCode) + ": " + r.Err.substr(0, 500);
  return "";
}

}  // namespace proof
