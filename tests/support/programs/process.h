// Runs other programs for the tests: the toolkit's own, the peers (mkfs.fat, fsck.fat, mtools,
// QEMU's image tools) and /bin/sh scripts. One launcher: arguments, standard input, working
// directory and environment in; standard output, standard error, exit status, the signal that
// ended it and whether the time limit did, out. The child runs in a process group of its own, so
// that a time-out ends it and everything it started. Tools are found on PATH and in the sbin
// folders, where Debian keeps dosfstools.
#ifndef KV_TESTS_SUPPORT_PROCESS_H
#define KV_TESTS_SUPPORT_PROCESS_H

#include <string>
#include <utility>
#include <vector>

namespace kvtest {

struct ProcessResult {
  int ExitCode = -1;  // the exit status; -1 when a signal or the time limit ended it
  int Signal = 0;     // the signal that ended it, 0 when it exited
  bool TimedOut = false;
  std::string Out;  // standard output
  std::string Err;  // standard error
  // The shell's form of the status: 128 + signal for a killed program.
  int Status() const { return Signal ? 128 + Signal : ExitCode; }
};

struct ProcessOptions {
  std::string Input;  // standard input, then its end
  int TimeoutSeconds = 60;
  std::string Cwd;                                       // "" = the test's own
  std::vector<std::pair<std::string, std::string>> Env;  // added to the test's environment
  bool WithoutKorvaneEnv = false;                        // drop every KORVANE_ variable first
};

// Argv[0] is looked up on PATH when it has no slash.
ProcessResult RunProcess(const std::vector<std::string>& Argv, const ProcessOptions& Options = {});
// /bin/sh -c Command, its standard error joined to standard output (in Out).
ProcessResult RunShell(const std::string& Command, int TimeoutSeconds = 60);

// Full path of a program on PATH or in /sbin, /usr/sbin, /usr/local/sbin; "" when missing.
std::string ToolPath(const std::string& Name);
bool HaveTool(const std::string& Name);

// A program of this build tree (KV_BINARY_DIR/bin/Name).
std::string BuiltProgram(const std::string& Name);

}  // namespace kvtest

#endif
