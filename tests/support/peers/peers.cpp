/*
 * Drives mtools and fsck.fat through a shell and turns their text into values a test can compare.
 * Mdir and ParseDir reduce two different listings to one map shape, keyed by upper-case short
 * name, so that the maps can be set side by side. The mtools calls share one form: the kEnv
 * assignments, the program, the quoted volume and a quoted path behind "::".
 */
#include "support/peers/peers.h"

#include <sstream>

#include "support/shell/runner.h"

namespace proof {

namespace {
// Single-quotes a word for the shell. A quote inside closes the string, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  return s.substr(i);
}
std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
  return s;
}
// Shell assignments put before a command hold for that command alone; the blank at the end keeps
// them apart from its name.
const char* kEnv = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 MTOOLSRC=/dev/null ";
}  // namespace

bool HavePeers() {
  return HaveTool("mdir") && HaveTool("mcopy") && HaveTool("mtype") && HaveTool("mattrib") && HaveTool("mmd") &&
         HaveTool("mkfs.fat") && HaveTool("fsck.fat");
}

std::string VolumeSpec(const std::string& img, uint64_t offsetBytes) {
  return offsetBytes ? img + "@@" + std::to_string(offsetBytes) : img;
}

std::map<std::string, PeerEntry> Mdir(const std::string& spec, const std::string& path) {
  std::map<std::string, PeerEntry> m;
  RunResult r = Run({"/bin/sh", "-c", std::string(kEnv) + "mdir -a -i " + Q(spec) + " " + Q("::" + path)});
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    // "NAME     EXT      1234 2024-05-17  12:34  long name": 8 + blank + 3 columns.
    if (line.size() < 24 || line[0] == ' ' || line.find("Directory for") == 0) continue;
    // In "README   TXT      1234" columns 0-7 give README and 9-11 give TXT, so the key is
    // README.TXT; the size or "<DIR>" is the next word from column 12.
    std::string base = Trim(line.substr(0, 8)), ext = Trim(line.substr(9, 3));
    if (base == "." || base == "..") continue;
    std::istringstream rest(line.substr(12));
    std::string sizeOrDir;
    rest >> sizeOrDir;
    PeerEntry e;
    e.IsDir = sizeOrDir == "<DIR>";
    if (!e.IsDir) e.Size = uint32_t(std::stoul(sizeOrDir));
    m[Upper(ext.empty() ? base : base + "." + ext)] = e;
  }
  return m;
}

std::map<std::string, PeerEntry> ParseDir(const std::string& out) {
  std::map<std::string, PeerEntry> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // "%- 13s " name, then "<DIR>     " or "%10lu", then the time and the letters.
    if (line.size() < 24 || line.find("Name ") == 0 || line.find("file(s)") != std::string::npos) continue;
    // The name fills columns 0-12 and the size 14-23, hence the least length of 24 above.
    std::string name = Trim(line.substr(0, 13));
    std::string field = Trim(line.substr(14, 10));
    if (name == "." || name == ".." || name.empty()) continue;
    PeerEntry e;
    e.IsDir = field == "<DIR>";
    if (!e.IsDir) {
      // Lets only digits through to stoul, which throws on text that starts with no number.
      if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) continue;
      e.Size = uint32_t(std::stoul(field));
    }
    m[Upper(name)] = e;
  }
  return m;
}

bool Mtype(const std::string& spec, const std::string& path, std::string* content) {
  RunResult r = Run({"/bin/sh", "-c", std::string(kEnv) + "mtype -i " + Q(spec) + " " + Q("::" + path)});
  *content = r.Out;
  // The content has been replaced even on failure, so it counts only when this is true.
  return r.ExitCode == 0;
}

std::string Mattrib(const std::string& spec, const std::string& path) {
  RunResult r = Run({"/bin/sh", "-c", std::string(kEnv) + "mattrib -i " + Q(spec) + " " + Q("::" + path)});
  // The letters stand before "::", spread over columns; joined with single blanks they read "A R".
  // A file with none yields "", just as a failed call does.
  size_t at = r.Out.find("::");
  if (r.ExitCode != 0 || at == std::string::npos) return "";
  std::string flags;
  for (char c : r.Out.substr(0, at))
    if (c != ' ') flags += flags.empty() ? std::string(1, c) : std::string(" ") + c;
  return flags;
}

bool Mcopy(const std::string& spec, const std::string& hostFile, const std::string& path) {
  return Run({"/bin/sh", "-c", std::string(kEnv) + "mcopy -o -i " + Q(spec) + " " + Q(hostFile) + " " + Q("::" + path)})
             .ExitCode == 0;
}

bool Mmd(const std::string& spec, const std::string& path) {
  return Run({"/bin/sh", "-c", std::string(kEnv) + "mmd -i " + Q(spec) + " " + Q("::" + path)}).ExitCode == 0;
}

FsckVerdict Fsck(const std::string& img, uint64_t startSector, uint64_t sectors, bool allowLostClusters) {
  FsckVerdict v;
  std::string target = img;
  // From sector 0 the image itself is checked and the sector count goes unused; otherwise the
  // range is copied out, because fsck.fat expects the volume at the start of its file.
  if (startSector) {
    target = img + ".part";
    RunResult dd = Sh("dd if=" + Q(img) + " of=" + Q(target) + " bs=512 skip=" + std::to_string(startSector) +
                      " count=" + std::to_string(sectors) + " status=none");
    // Ran stays false with Problems empty, so an empty list alone does not mean a sound volume.
    if (dd.ExitCode != 0) {
      v.Output = dd.Out;
      return v;
    }
  }
  RunResult r = Sh("fsck.fat -n " + Q(target));
  if (startSector) std::remove(target.c_str());
  v.Ran = true;
  v.ExitCode = r.ExitCode;
  v.Output = r.Out;
  std::istringstream in(r.Out);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      first = false;
      continue;
    }  // version banner
    std::string t = Trim(line);
    if (t.empty() || t == "Leaving filesystem unchanged." || t == "Auto-deleting.") continue;
    if (t.find(" files, ") != std::string::npos && t.find(" clusters") != std::string::npos)
      continue;  // the closing summary
    // Drops lines such as "Reclaimed 3 unused clusters"; ExitCode remains what fsck.fat gave.
    if (allowLostClusters && t.find("Reclaimed ") == 0 && t.find("unused cluster") != std::string::npos) continue;
    v.Problems.push_back(t);
  }
  return v;
}

}  // namespace proof
