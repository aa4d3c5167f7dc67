// Test support: the peer tools as oracles. mtools reads what korvane wrote (listing, contents,
// attributes); fsck.fat -n judges a volume. A volume inside a hard-disk image is named by its
// byte offset, the way mtools addresses partitions ("img@@offset").
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace proof {

bool HavePeers();  // mtools and dosfstools are installed

struct PeerEntry {
  uint32_t Size = 0;
  bool IsDir = false;
};
std::string VolumeSpec(const std::string& img, uint64_t offsetBytes = 0);
// Short names (NAME.EXT, upper case) of a directory as mdir lists them, "." and ".." left out.
std::map<std::string, PeerEntry> Mdir(const std::string& spec, const std::string& path);
// korvane's DIR output in the same shape (short names as listed, "." and ".." left out).
std::map<std::string, PeerEntry> ParseDir(const std::string& dirOutput);
bool Mtype(const std::string& spec, const std::string& path, std::string* content);
std::string Mattrib(const std::string& spec, const std::string& path);  // e.g. "A R", "" if gone
bool Mcopy(const std::string& spec, const std::string& hostFile, const std::string& path);
bool Mmd(const std::string& spec, const std::string& path);

struct FsckVerdict {
  bool Ran = false;
  int ExitCode = -1;
  std::vector<std::string> Problems;  // lines that report damage other than what was allowed
  std::string Output;
};
// fsck.fat -n over the volume at sector `startSector` of `img` (copied out first when not 0).
// Lost clusters are accepted on request.
FsckVerdict Fsck(const std::string& img, uint64_t startSector = 0, uint64_t sectors = 0,
                 bool allowLostClusters = false);

}  // namespace proof
