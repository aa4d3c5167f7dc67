// Test support: run korvane and the peers (mtools, dosfstools) as a user would, with a time limit
// (through the one launcher, support/programs/process.h), and cut a korvane transcript into the output of
// each command line.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/programs/process.h"
#include "support/programs/tempdir.h"

namespace proof {

using RunResult = kvtest::ProcessResult;
using kvtest::HaveTool;
using kvtest::ScratchDir;

// Shorthands of the launcher: a program with keys on its standard input, and a /bin/sh command
// with its standard error joined to its output.
inline RunResult Run(const std::vector<std::string>& argv, const std::string& input = "", int timeoutSeconds = 20) {
  kvtest::ProcessOptions o;
  o.Input = input;
  o.TimeoutSeconds = timeoutSeconds;
  return kvtest::RunProcess(argv, o);
}
inline RunResult Sh(const std::string& command, int timeoutSeconds = 60) {
  return kvtest::RunShell(command, timeoutSeconds);
}

std::string KorvanePath();  // the korvane binary of this build tree
std::string KvDrivePath();  // kv_drive: korvane with the virtual PC's test controls

// One korvane run: drive options, then command lines typed as keys.
struct Session {
  std::vector<std::string> Drives;  // e.g. {"--fd0", "a.img", "--hd0", "c.img"}
  std::vector<std::string> Lines;   // command lines, each followed by Enter
  std::string Clock = "2024-05-17 12:34:56";
  std::string Program;  // empty: korvane; else one that takes its options, such as kv_drive
  int TimeoutSeconds = 20;
};
struct Transcript {
  RunResult Raw;
  std::string Screen;                // the screen with carriage returns removed
  std::vector<std::string> Outputs;  // what each command line printed, in order
  bool AllFound = false;             // every command line's echo was found in order
};
Transcript RunKorvane(const Session& s);

// A run that ended as it should: exit 0 (every line succeeded) or 1 (a line reported an error),
// no signal, no time-out, no sanitizer report.
std::string Healthy(const RunResult& r);  // empty when healthy, else what went wrong

// What a run printed holds What.
inline bool Has(const std::string& Printed, const std::string& What) { return Printed.find(What) != std::string::npos; }

}  // namespace proof
