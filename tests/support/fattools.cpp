/*
 * Runs the external FAT tools through the shell on image files. MkfsFat and Mtools take offsets in
 * 512-byte sectors, find the program with ToolPath and hand a command line to RunCommand, so a
 * test should ask HaveTool first. Paths are put in single quotes and must not contain one, while
 * Options and Args go in unquoted and may hold several words.
 */
#include "support/fattools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kvtest {

std::string ToolPath(const std::string& Name) {
  std::string Path = getenv("PATH") ? getenv("PATH") : "";
  // The sbin directories are often absent from a user's PATH; they come last, so PATH wins.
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

TempDir::TempDir() {
  std::string Base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
  std::string Templ = Base + "/kvtest.XXXXXX";
  char* p = mkdtemp(Templ.data());
  Path = p ? p : Base;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(Path, ec);
}

int RunCommand(const std::string& Command, std::string* pOutput) {
  std::string Full = Command + " 2>&1";
  FILE* f = popen(Full.c_str(), "r");
  if (!f) return -1;
  char aBuf[512];
  std::string Out;
  size_t n;
  while ((n = fread(aBuf, 1, sizeof aBuf, f)) > 0) Out.append(aBuf, n);
  int Status = pclose(f);
  if (pOutput) *pOutput = Out;
  // The exit code, or -1 when the command did not exit normally, such as by a signal.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

bool SizeFile(const std::string& Path, uint64_t SizeBytes) {
  // Append mode creates a missing file without emptying an existing one; truncate then cuts it or
  // extends it with zeros.
  FILE* f = fopen(Path.c_str(), "ab");
  if (!f) return false;
  fclose(f);
  return truncate(Path.c_str(), static_cast<off_t>(SizeBytes)) == 0;
}

int MkfsFat(const std::string& Path, uint32_t Offset, uint32_t Sectors, const std::string& Options) {
  if (!SizeFile(Path, (static_cast<uint64_t>(Offset) + Sectors) * 512)) return -1;
  std::ostringstream Cmd;
  // mkfs.fat takes its size in 1024-byte blocks, so 2880 sectors become 1440.
  Cmd << "'" << ToolPath("mkfs.fat") << "' " << Options << " --offset=" << Offset << " '" << Path << "' "
      << Sectors / 2;
  return RunCommand(Cmd.str());
}

int Mtools(const std::string& Program, const std::string& Path, uint32_t Offset, const std::string& Args,
           std::string* pOutput) {
  std::ostringstream Cmd;
  // mtools wants the offset after @@ in bytes: sector 63 becomes 32256.
  Cmd << "MTOOLS_SKIP_CHECK=1 '" << ToolPath(Program) << "' -i '" << Path << "@@" << static_cast<uint64_t>(Offset) * 512
      << "' " << Args;
  return RunCommand(Cmd.str(), pOutput);
}

}  // namespace kvtest
