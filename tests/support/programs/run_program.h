// Runs a built program of the toolkit as a user does: arguments, working directory and
// environment in; standard output, standard error and exit status out, as exact bytes. Also a
// scratch directory that removes itself, and whole-file helpers.
#ifndef KORVANE_TESTS_TOOLS_RUN_PROGRAM_H
#define KORVANE_TESTS_TOOLS_RUN_PROGRAM_H

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/programs/process.h"
#include "support/programs/tempdir.h"

namespace kvtest {

struct tRunResult {
  std::string Out;
  std::string Err;
  int ExitCode = -1;  // 128 + signal number when the program was killed
};

inline std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::ostringstream Bytes;
  Bytes << f.rdbuf();  // in one piece: disk images are tens of MB
  return std::move(Bytes).str();
}

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A scratch directory per test.
using TempDir = ScratchDir;

// The child gets the test's environment without any KORVANE_ variable, plus Env, and an empty
// standard input (the one launcher, support/programs/process.h).
inline tRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                             const std::vector<std::pair<std::string, std::string>>& Env = {},
                             const std::string& Cwd = "") {
  std::vector<std::string> Argv{Program};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  ProcessOptions Options;
  Options.Env = Env;
  Options.Cwd = Cwd;
  Options.WithoutKorvaneEnv = true;
  ProcessResult p = RunProcess(Argv, Options);
  return {p.Out, p.Err, p.Status()};
}

}  // namespace kvtest

#endif
