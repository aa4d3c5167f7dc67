// Drives the korvane binary as a user does: a small floppy image made with mkfs.fat and mtools,
// keys on standard input, a frozen clock, and the whole screen (standard output) back as bytes.
#ifndef KORVANE_TESTS_SHELL_TRANSCRIPT_H
#define KORVANE_TESTS_SHELL_TRANSCRIPT_H

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/programs/process.h"
#include "support/programs/tempdir.h"

namespace kvshell {

// The moment every transcript runs at; files korvane writes get it (in even seconds).
inline const char* kClock = "2025-01-02 03:04:05";

inline std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// The screen as the test writes it (\n) turned into what the shell prints (CR LF).
inline std::string Crlf(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

struct tShellResult {
  int Status = -1;  // exit code; -1 when killed or timed out
  std::string Out;
};

// Runs a /bin/sh command, standard error joined to standard output (the one launcher,
// support/programs/process.h).
inline tShellResult Sh(const std::string& Command) {
  kvtest::ProcessResult p = kvtest::RunShell(Command);
  return {p.ExitCode, p.Out};
}

using kvtest::HaveTool;

inline bool HaveImageTools() { return HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("fsck.fat"); }

// A scratch directory per test.
struct TempDir : kvtest::ScratchDir {
  TempDir() : kvtest::ScratchDir("kvshell") {}
};

// What every fixture script can use, run in the test's directory with the image a.img:
//   put NAME TEXT   a file with TEXT (printf %b escapes), time 2024-05-01 12:00:00
//   putn NAME N     a file of N bytes "0123456789" repeated, same time
// mmd, mattrib, ... work on a.img through MTOOLSRC-free -i options; directories made by mmd get
// the same time through SOURCE_DATE_EPOCH.
inline const char* kFixturePrelude =
    "set -e; export TZ=UTC SOURCE_DATE_EPOCH=1714564800 MTOOLS_SKIP_CHECK=1; "
    "put() { printf '%b' \"$2\" > f.tmp; touch -d '2024-05-01 12:00:00' f.tmp; "
    "mcopy -m -i a.img f.tmp \"::$1\"; rm f.tmp; }; "
    "putn() { yes 0123456789 | tr -d '\\n' | head -c \"$2\" > f.tmp; "
    "touch -d '2024-05-01 12:00:00' f.tmp; mcopy -m -i a.img f.tmp \"::$1\"; rm f.tmp; }; ";

// A 360 KB FAT12 floppy (a standard format, so that BPB and drive agree on the geometry) labelled TESTVOL, filled by Script (see kFixturePrelude). Returns the
// shell's output when making it failed, else an empty string.
inline std::string MakeFloppy(const TempDir& Dir, const std::string& Script) {
  tShellResult r = Sh("cd " + Dir.Path() + " && " + kFixturePrelude +
                      "mkfs.fat -C -F 12 -n TESTVOL --invariant a.img 360 >/dev/null; " + Script);
  return r.Status == 0 ? "" : "fixture failed: " + r.Out;
}

// Runs korvane on the given drive options (words, in the test's directory) with Keys on standard
// input; its screen is Out, and its standard error is kept in the file "stderr".
inline tShellResult RunKorvane(const TempDir& Dir, const std::string& DriveOptions, const std::string& Keys) {
  std::vector<std::string> Argv{std::string(KV_BINARY_DIR) + "/bin/korvane", "--clock", kClock};
  std::istringstream Words(DriveOptions);
  for (std::string w; Words >> w;) Argv.push_back(w);
  kvtest::ProcessOptions Options;
  Options.Input = Keys;
  Options.TimeoutSeconds = 30;
  Options.Cwd = Dir.Path();
  kvtest::ProcessResult p = kvtest::RunProcess(Argv, Options);
  WriteFile(Dir.File("stderr"), p.Err);
  return {p.ExitCode, p.Out};
}

// fsck.fat -n over the image: empty when it finds nothing wrong, else its report.
inline std::string FsckProblems(const TempDir& Dir) {
  tShellResult r = Sh("cd " + Dir.Path() + " && fsck.fat -n a.img");
  std::string Kept;
  size_t Start = 0;
  while (Start < r.Out.size()) {
    size_t End = r.Out.find('\n', Start);
    if (End == std::string::npos) End = r.Out.size();
    std::string Line = r.Out.substr(Start, End - Start);
    Start = End + 1;
    if (Line == "  Auto-deleting." || Line == "Leaving filesystem unchanged." || Line.empty()) continue;
    Kept += Line + "\n";
  }
  size_t Lines = 0;
  for (char c : Kept) Lines += c == '\n';
  // A clean check prints its version line and the summary line, nothing else.
  return r.Status == 0 && Lines == 2 ? "" : r.Out;
}

}  // namespace kvshell

#endif
