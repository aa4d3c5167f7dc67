/*
 * Checks which sectors of a disk image may change, and makes reproducible contents for it.
 * PartitionRanges walks the MBR and the chain of extended tables, and its ranges go to
 * ChangedOutside, which compares two images everywhere else. The remaining functions generate text
 * and move whole files to and from memory.
 */
#include "support/images/fatimage.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace proof {

using kvtest::Get16;
using kvtest::Get32;

std::vector<SectorRange> PartitionRanges(const Bytes& disk) {
  auto isFat = [](uint8_t t) { return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E; };
  auto isExt = [](uint8_t t) { return t == 0x05 || t == 0x0F; };
  // Null for a sector past the end of the image or without the 55 AA signature, which ends the
  // walk.
  auto sector = [&](uint64_t lba) -> const uint8_t* {
    if ((lba + 1) * 512 > disk.size()) return nullptr;
    const uint8_t* p = disk.data() + lba * 512;
    return p[510] == 0x55 && p[511] == 0xAA ? p : nullptr;
  };
  std::vector<SectorRange> ranges;
  const uint8_t* mbr = sector(0);
  if (!mbr) return ranges;
  uint64_t ext = 0;
  for (int i = 0; i < 4; i++) {
    const uint8_t* e = mbr + 446 + i * 16;
    if (isFat(e[4])) ranges.push_back({Get32(e + 8), Get32(e + 12)});
    // Only the first extended entry is followed.
    if (isExt(e[4]) && ext == 0) ext = Get32(e + 8);
  }
  uint64_t ebr = ext;
  // The limit on links also ends a chain that loops back on itself.
  for (int links = 0; ext != 0 && links < 64; links++) {
    const uint8_t* p = sector(ebr);
    if (!p) break;
    uint64_t next = 0;
    for (int i = 0; i < 4; i++) {
      const uint8_t* e = p + 446 + i * 16;
      // Two different bases: a logical volume starts relative to its own EBR, the next link
      // relative to the extended partition. With ext at 1000, a link of 500 leads to the EBR at
      // 1500, and a start of 63 there means sector 1563.
      if (isFat(e[4])) ranges.push_back({ebr + Get32(e + 8), Get32(e + 12)});
      if (isExt(e[4]) && next == 0) next = ext + Get32(e + 8);
    }
    if (next == 0) break;
    ebr = next;
  }
  return ranges;
}

std::string ChangedOutside(const Bytes& before, const Bytes& after, const std::vector<SectorRange>& ranges) {
  if (before.size() != after.size())
    return "the image changed size from " + std::to_string(before.size()) + " to " + std::to_string(after.size());
  for (uint64_t lba = 0; lba * 512 < before.size(); lba++) {
    bool inside = false;
    for (const SectorRange& r : ranges) inside = inside || (lba >= r.Start && lba - r.Start < r.Count);
    if (inside) continue;
    // The image may end in a partial sector, so the last comparison can be shorter than 512 bytes.
    size_t at = size_t(lba) * 512, n = std::min<size_t>(512, before.size() - at);
    if (std::memcmp(before.data() + at, after.data() + at, n) != 0)
      return "sector " + std::to_string(lba) + " changed, outside every partition entry";
  }
  return "";
}

Bytes Pattern(size_t n, uint32_t seed, size_t width) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    // With width 64 the line ends fall at offsets 63, 127 and so on; text whose length is no
    // multiple of width ends without one. Width must not be 0.
    b[i] = (i % width == width - 1) ? '\n' : uint8_t('a' + (x >> 16) % 26);
  }
  return b;
}

std::string TextPattern(size_t n, uint32_t seed, size_t width) {
  Bytes b = Pattern(n, seed, width);
  return std::string(b.begin(), b.end());
}

bool WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), b.size());
  return bool(f);
}

Bytes ReadFile(const std::string& path) {
  // Opened at the end so that tellg gives the size. A file that cannot be opened yields the same
  // empty result as an empty one.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  Bytes b(size_t(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

}  // namespace proof
