#include "support/shell/runner.h"

#include <cstdlib>
#include <cstring>

namespace proof {

std::string KorvanePath() { return std::string(KV_BINARY_DIR) + "/bin/korvane"; }
std::string KvDrivePath() { return std::string(KV_BINARY_DIR) + "/bin/kv_drive"; }

Transcript RunKorvane(const Session& s) {
  std::vector<std::string> argv{s.Program.empty() ? KorvanePath() : s.Program, "--clock", s.Clock};
  argv.insert(argv.end(), s.Drives.begin(), s.Drives.end());
  std::string keys;
  for (const std::string& Line : s.Lines) keys += Line + "\r";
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
    size_t at = t.Screen.find(l + "\n", pos);
    if (at == std::string::npos) {
      t.AllFound = false;
      break;
    }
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

std::string Healthy(const RunResult& r) {
  if (r.TimedOut) return "timed out (hang)";
  if (r.Signal) return "killed by signal " + std::to_string(r.Signal);
  if (r.Err.find("AddressSanitizer") != std::string::npos || r.Err.find("runtime error:") != std::string::npos ||
      r.Err.find("LeakSanitizer") != std::string::npos)
    return "sanitizer report: " + r.Err.substr(0, 2000);
  if (r.ExitCode != 0 && r.ExitCode != 1)
    return "exit code " + std::to_string(r.ExitCode) + ": " + r.Err.substr(0, 500);
  return "";
}

}  // namespace proof
