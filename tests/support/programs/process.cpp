/*
 * Starts a child with its standard streams on pipes and serves them from one poll loop until both
 * outputs close or the deadline passes, then reaps it. All streams have to keep moving: a parent
 * stuck writing input while the child is stuck writing output would stop both. RunShell goes
 * through RunProcess, which finds bare program names with ToolPath.
 */
#include "support/programs/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace kvtest {

namespace {

// One read of what a child wrote to a pipe, added to its text; the pipe's end (or a failed read)
// closes it.
void ReadSome(int Fd, std::string* pText, bool* pOpen) {
  char Buf[65536];
  ssize_t n = read(Fd, Buf, sizeof Buf);
  if (n > 0)
    pText->append(Buf, size_t(n));
  else
    *pOpen = false;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& Argv, const ProcessOptions& Options) {
  ProcessResult r;
  if (Argv.empty()) return r;
  std::vector<std::string> EnvStrings;
  for (char** e = environ; *e != nullptr; ++e)
    if (!Options.WithoutKorvaneEnv || std::strncmp(*e, "KORVANE_", 8) != 0) EnvStrings.push_back(*e);
  for (const auto& kv : Options.Env) EnvStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> Envp, Args;
  // These pointers refer into EnvStrings, so no string may be added from here on: growth could
  // move them.
  for (auto& s : EnvStrings) Envp.push_back(s.data());
  Envp.push_back(nullptr);
  std::vector<std::string> ArgStrings = Argv;
  for (auto& s : ArgStrings) Args.push_back(s.data());
  Args.push_back(nullptr);
  // execve does no PATH search, so a bare name is resolved here; one not found is tried as it
  // stands and normally ends in status 127.
  std::string Program = Argv[0].find('/') == std::string::npos ? ToolPath(Argv[0]) : Argv[0];
  if (Program.empty()) Program = Argv[0];

  int In[2], Out[2], Err[2];
  if (pipe(In) || pipe(Out) || pipe(Err)) return r;
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(In[0], 0);
    dup2(Out[1], 1);
    dup2(Err[1], 2);
    // The originals must go too: a child still holding In[1] would never see the end of its input.
    for (int Fd : {In[0], In[1], Out[0], Out[1], Err[0], Err[1]}) close(Fd);
    // The new group's number is the child's pid, which kill(-Pid) relies on at a time-out.
    setpgid(0, 0);
    if (!Options.Cwd.empty() && chdir(Options.Cwd.c_str()) != 0) _exit(126);
    execve(Program.c_str(), Args.data(), Envp.data());
    _exit(127);
  }
  // If the parent kept the write ends open, its reads would never reach the end of the output.
  close(In[0]);
  close(Out[1]);
  close(Err[1]);
  fcntl(In[1], F_SETFL, O_NONBLOCK);
  // A write to a child that has gone then fails with EPIPE instead of ending the test program; the
  // setting is process-wide and stays.
  signal(SIGPIPE, SIG_IGN);
  size_t Sent = 0;
  if (Options.Input.empty()) {
    close(In[1]);
    In[1] = -1;
  }
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Options.TimeoutSeconds);
  bool OutOpen = true, ErrOpen = true;
  while (OutOpen || ErrOpen) {
    auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    if (Left <= 0) {
      r.TimedOut = true;
      kill(-Pid, SIGKILL);
      break;
    }
    pollfd p[3] = {{Out[0], short(OutOpen ? POLLIN : 0), 0},
                   {Err[0], short(ErrOpen ? POLLIN : 0), 0},
                   {In[1], short(In[1] >= 0 ? POLLOUT : 0), 0}};
    if (poll(p, 3, int(std::min<long long>(Left, 1000))) < 0) continue;
    // Any event counts, since a hang-up can come without POLLIN; the read then returns 0 and
    // closes the stream.
    if (p[0].revents) ReadSome(Out[0], &r.Out, &OutOpen);
    if (p[1].revents) ReadSome(Err[0], &r.Err, &ErrOpen);
    if (In[1] >= 0 && p[2].revents) {
      ssize_t n = write(In[1], Options.Input.data() + Sent, Options.Input.size() - Sent);
      if (n > 0) Sent += size_t(n);
      // An error such as EPIPE counts the rest as sent, so the pipe is closed below; after EAGAIN
      // the same bytes are tried again.
      if (n < 0 && errno != EAGAIN) Sent = Options.Input.size();
      if (Sent >= Options.Input.size()) {
        close(In[1]);
        In[1] = -1;
      }
    }
  }
  if (In[1] >= 0) close(In[1]);
  close(Out[0]);
  close(Err[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  // A timed-out run keeps -1; if SIGKILL ended it, Signal is 9 and Status() gives 137.
  if (WIFEXITED(Status) && !r.TimedOut) r.ExitCode = WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) r.Signal = WTERMSIG(Status);
  return r;
}

ProcessResult RunShell(const std::string& Command, int TimeoutSeconds) {
  ProcessOptions o;
  o.TimeoutSeconds = TimeoutSeconds;
  return RunProcess({"/bin/sh", "-c", Command + " 2>&1"}, o);
}

std::string ToolPath(const std::string& Name) {
  std::string Path = getenv("PATH") ? getenv("PATH") : "";
  // Added last, so a program on PATH wins over one in these folders.
  Path += ":/sbin:/usr/sbin:/usr/local/sbin";
  std::stringstream ss(Path);
  std::string Dir;
  while (std::getline(ss, Dir, ':')) {
    if (Dir.empty()) continue;
    std::string Candidate = Dir + "/" + Name;
    if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
  }
  return "";
}

bool HaveTool(const std::string& Name) { return !ToolPath(Name).empty(); }

std::string BuiltProgram(const std::string& Name) { return std::string(KV_BINARY_DIR) + "/bin/" + Name; }

}  // namespace kvtest
