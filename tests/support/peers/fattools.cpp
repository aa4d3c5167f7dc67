/*
 * Builds shell command lines for mkfs.fat and mtools over one image file and passes back the exit
 * status.
 */
#include "support/peers/fattools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace kvtest {

int RunCommand(const std::string& Command, std::string* pOutput) {
  ProcessResult r = RunShell(Command);
  if (pOutput) *pOutput = r.Out;
  return r.ExitCode;
}

bool SizeFile(const std::string& Path, uint64_t SizeBytes) {
  // Append mode creates a missing file without emptying an existing one; truncate then sets the
  // length.
  FILE* f = fopen(Path.c_str(), "ab");
  if (!f) return false;
  fclose(f);
  return truncate(Path.c_str(), static_cast<off_t>(SizeBytes)) == 0;
}

int MkfsFat(const std::string& Path, uint32_t Offset, uint32_t Sectors, const std::string& Options) {
  if (!SizeFile(Path, (static_cast<uint64_t>(Offset) + Sectors) * 512)) return -1;
  std::ostringstream Cmd;
  // mkfs.fat takes the offset in sectors but the size in 1024-byte blocks: 2880 sectors become
  // 1440.
  Cmd << "'" << ToolPath("mkfs.fat") << "' " << Options << " --offset=" << Offset << " '" << Path << "' "
      << Sectors / 2;
  return RunCommand(Cmd.str());
}

int Mtools(const std::string& Program, const std::string& Path, uint32_t Offset, const std::string& Args,
           std::string* pOutput) {
  std::ostringstream Cmd;
  // Widened before multiplying: sector 8388608 lies at 4 GiB, which 32 bits would wrap to 0.
  Cmd << "MTOOLS_SKIP_CHECK=1 '" << ToolPath(Program) << "' -i '" << Path << "@@" << static_cast<uint64_t>(Offset) * 512
      << "' " << Args;
  return RunCommand(Cmd.str(), pOutput);
}

}  // namespace kvtest
