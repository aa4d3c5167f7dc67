// Runs a built program of the toolkit as a user does: arguments, working directory and
// environment in; standard output, standard error and exit status out, as exact bytes. Also a
// scratch directory that removes itself, and whole-file helpers.
#ifndef KORVANE_TESTS_TOOLS_RUN_PROGRAM_H
#define KORVANE_TESTS_TOOLS_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/tempdir.h"
#include <utility>
#include <vector>

extern char** environ;

namespace kvtest {

struct tRunResult {
  std::string Out;
  std::string Err;
  int ExitCode = -1;  // 128 + signal number when the program was killed
};

inline std::string ToolPath(const char* pName) { return std::string(KV_BINARY_DIR) + "/bin/" + pName; }

inline std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A scratch directory per test.
using TempDir = ScratchDir;

// The child gets the test's environment without any KORVANE_ variable, plus Env.
inline tRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                             const std::vector<std::pair<std::string, std::string>>& Env = {},
                             const std::string& Cwd = "") {
  tRunResult r;
  char OutName[] = "/tmp/kvrun-out-XXXXXX";
  char ErrName[] = "/tmp/kvrun-err-XXXXXX";
  const int OutFd = mkstemp(OutName);
  const int ErrFd = mkstemp(ErrName);
  if (OutFd < 0 || ErrFd < 0) return r;

  std::vector<std::string> EnvStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "KORVANE_", 8) != 0) EnvStrings.push_back(*e);
  }
  for (const auto& kv : Env) EnvStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> Envp, Argv;
  for (auto& s : EnvStrings) Envp.push_back(s.data());
  Envp.push_back(nullptr);
  std::vector<std::string> ArgStrings{Program};
  ArgStrings.insert(ArgStrings.end(), Args.begin(), Args.end());
  for (auto& s : ArgStrings) Argv.push_back(s.data());
  Argv.push_back(nullptr);

  const pid_t Pid = fork();
  if (Pid == 0) {
    const int NullFd = open("/dev/null", O_RDONLY);
    dup2(NullFd, 0);
    dup2(OutFd, 1);
    dup2(ErrFd, 2);
    if (!Cwd.empty() && chdir(Cwd.c_str()) != 0) _exit(126);
    execve(Program.c_str(), Argv.data(), Envp.data());
    _exit(127);
  }
  int Status = 0;
  if (Pid > 0 && waitpid(Pid, &Status, 0) == Pid) {
    r.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  }
  close(OutFd);
  close(ErrFd);
  r.Out = ReadFile(OutName);
  r.Err = ReadFile(ErrName);
  unlink(OutName);
  unlink(ErrName);
  return r;
}

}  // namespace kvtest

#endif
