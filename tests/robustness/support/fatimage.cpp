/*
 * Builds FAT12 and FAT16 volumes and partition tables byte by byte in a buffer the caller owns,
 * and finds which sectors of an image changed outside its partitions. Format comes first: it
 * clears the volume and marks the two reserved FAT entries. AddFile and AddDir then take clusters
 * through AllocRun and record them with AddEntry. A directory is named by its first cluster, with
 * 0 for the root. Positions come from shape_, not from the boot sector, so damaging the boot
 * sector does not move later writes.
 */
#include "robustness/support/fatimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace proof {

// Stores the low 16 bits, low byte first, one byte at a time, because boot sector fields such as
// the one at offset 11 are not aligned.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
uint16_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (uint32_t(Get16(p + 2)) << 16); }

// The dot entries are handled first, since splitting "." or ".." at its dot would leave an empty
// base name. Otherwise "A.TXT" becomes "A", seven spaces, "TXT". Longer parts are cut to 8 and 3
// characters, and case is kept.
static void To83(const std::string& name, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  if (name == "." || name == "..") {
    std::memcpy(out, name.data(), name.size());
    return;
  }
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::memcpy(out, base.data(), std::min<size_t>(base.size(), 8));
  std::memcpy(out + 8, ext.data(), std::min<size_t>(ext.size(), 3));
}

Volume::Volume(uint8_t* base, const VolumeShape& shape) : base_(base), shape_(shape) {}

void Volume::Format() {
  std::memset(base_, 0, size_t(shape_.TotalSectors) * 512);
  uint8_t* b = base_;
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "PROOFIMG", 8);
  Put16(b + 11, 512);
  b[13] = shape_.SectorsPerCluster;
  Put16(b + 14, shape_.ReservedSectors);
  b[16] = shape_.NumberOfFATs;
  Put16(b + 17, shape_.RootEntries);
  // The sector count goes into one of the two fields; the other keeps the zero from the memset.
  if (shape_.TotalSectors < 65536)
    Put16(b + 19, shape_.TotalSectors);
  else
    Put32(b + 32, shape_.TotalSectors);
  b[21] = shape_.Media;
  Put16(b + 22, shape_.SectorsPerFAT);
  Put16(b + 24, shape_.SectorsPerTrack);
  Put16(b + 26, shape_.Heads);
  b[38] = 0x29;
  Put32(b + 39, shape_.Serial);
  std::memcpy(b + 43, "NO NAME    ", 11);
  std::memcpy(b + 54, shape_.FATBits == 12 ? "FAT12   " : "FAT16   ", 8);
  SetSignature(b);
  SetFAT(0, shape_.FATBits == 12 ? 0xF00u | shape_.Media : 0xFF00u | shape_.Media);
  SetFAT(1, EndOfChain());
}

uint32_t Volume::RootSector() const {
  return shape_.ReservedSectors + uint32_t(shape_.NumberOfFATs) * shape_.SectorsPerFAT;
}
// The root directory is rounded up to whole sectors: 64 entries take 2048 bytes, so 4 sectors.
uint32_t Volume::FirstDataSector() const { return RootSector() + (shape_.RootEntries * 32u + 511) / 512; }
// Data clusters are numbered from 2, so cl must be at least 2; a smaller one wraps around.
uint32_t Volume::ClusterSector(uint32_t cl) const { return FirstDataSector() + (cl - 2) * shape_.SectorsPerCluster; }
uint32_t Volume::ClustersCount() const { return (shape_.TotalSectors - FirstDataSector()) / shape_.SectorsPerCluster; }

// Writes the entry into every FAT copy. The value is not checked, so a test can plant loops and
// bad links.
void Volume::SetFAT(uint32_t cl, uint32_t value) {
  for (uint32_t k = 0; k < shape_.NumberOfFATs; k++) {
    uint8_t* fat = base_ + (shape_.ReservedSectors + k * shape_.SectorsPerFAT) * 512;
    if (shape_.FATBits == 16) {
      Put16(fat + cl * 2, value);
    } else {
      // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and takes the low 12
      // bits; cluster 3 starts at byte 4 and takes the high 12. The mask keeps the neighbour's
      // four bits.
      uint8_t* p = fat + cl * 3 / 2;
      uint16_t w = Get16(p);
      w = (cl & 1) ? uint16_t((w & 0x000F) | ((value & 0xFFF) << 4)) : uint16_t((w & 0xF000) | (value & 0xFFF));
      Put16(p, w);
    }
  }
}

uint32_t Volume::GetFAT(uint32_t cl) const {
  const uint8_t* fat = base_ + shape_.ReservedSectors * 512;
  if (shape_.FATBits == 16) return Get16(fat + cl * 2);
  uint16_t w = Get16(fat + cl * 3 / 2);
  return (cl & 1) ? w >> 4 : w & 0xFFF;
}

// A subdirectory is limited to its one cluster: 2048 bytes give 64 slots, 62 after "." and "..".
uint32_t Volume::DirSlots(uint32_t dir) const { return dir == 0 ? shape_.RootEntries : ClusterBytes() / 32; }

uint8_t* Volume::DirSlot(uint32_t dir, uint32_t index) {
  if (dir == 0) return Sector(RootSector()) + index * 32;
  return Cluster(dir) + index * 32;
}

// Takes the first slot that is unused (0) or deleted (0xE5), without looking for a duplicate name.
// The returned pointer leads into the image itself.
uint8_t* Volume::AddEntry(uint32_t dir, const std::string& name83, uint8_t attr, uint32_t firstCluster, uint32_t size) {
  for (uint32_t i = 0; i < DirSlots(dir); i++) {
    uint8_t* e = DirSlot(dir, i);
    if (e[0] != 0 && e[0] != 0xE5) continue;
    std::memset(e, 0, 32);
    To83(name83, e);
    e[11] = attr;
    Put16(e + 20, firstCluster >> 16);
    Put16(e + 22, (12 << 11) | (34 << 5) | 28);           // 12:34:56
    Put16(e + 24, ((2024 - 1980) << 9) | (5 << 5) | 17);  // 2024-05-17
    Put16(e + 26, firstCluster & 0xFFFF);
    Put32(e + 28, size);
    return e;
  }
  throw std::runtime_error("directory full: " + name83);
}

uint8_t* Volume::FindEntry(uint32_t dir, const std::string& name83) {
  uint8_t want[11];
  To83(name83, want);
  for (uint32_t i = 0; i < DirSlots(dir); i++) {
    uint8_t* e = DirSlot(dir, i);
    // A zero first byte ends the directory, so later slots are not searched.
    if (e[0] == 0) break;
    if (std::memcmp(e, want, 11) == 0) return e;
  }
  throw std::runtime_error("no entry " + name83);
}

// First fit for contiguous clusters, which lets AddFile and its callers reach the i-th cluster as
// first + i.
uint32_t Volume::AllocRun(uint32_t count) {
  uint32_t last = ClustersCount() + 1;
  for (uint32_t first = 2; first + count - 1 <= last; first++) {
    uint32_t n = 0;
    while (n < count && GetFAT(first + n) == 0) n++;
    if (n < count) {
      // Moves to the cluster in use, and the loop's increment steps past it: with 3 wanted from 2
      // and cluster 4 taken, the search resumes at 5.
      first += n;
      continue;
    }
    for (uint32_t i = 0; i < count; i++) SetFAT(first + i, i + 1 < count ? first + i + 1 : EndOfChain());
    return first;
  }
  throw std::runtime_error("volume full");
}

uint32_t Volume::AddFile(uint32_t dir, const std::string& name83, const Bytes& data, uint8_t attr) {
  // Rounds up: 1300 bytes in 512-byte clusters take 3, the last holding 276. An empty file gets no
  // chain and first cluster 0.
  uint32_t clusters = (data.size() + ClusterBytes() - 1) / ClusterBytes();
  uint32_t first = clusters ? AllocRun(clusters) : 0;
  for (uint32_t i = 0; i < clusters; i++) {
    size_t off = size_t(i) * ClusterBytes();
    size_t n = std::min<size_t>(ClusterBytes(), data.size() - off);
    std::memcpy(Cluster(first + i), data.data() + off, n);
  }
  AddEntry(dir, name83, attr, first, data.size());
  return first;
}

uint32_t Volume::AddDir(uint32_t dir, const std::string& name83) {
  uint32_t cl = AllocRun(1);
  std::memset(Cluster(cl), 0, ClusterBytes());
  // The order puts "." in slot 0 and ".." in slot 1. For a parent that is the root, ".." holds 0,
  // as FAT requires.
  AddEntry(cl, ".", 0x10, cl, 0);
  AddEntry(cl, "..", 0x10, dir, 0);
  AddEntry(dir, name83, 0x10, cl, 0);
  return cl;
}

// Slot runs from 0 to 3. The start is stored as given: absolute in the MBR, but in an EBR relative
// to that EBR for a volume and to the extended partition for a link.
void SetPartition(uint8_t* sector, int slot, uint8_t type, uint32_t start, uint32_t count, uint8_t status) {
  uint8_t* e = sector + 446 + slot * 16;
  std::memset(e, 0, 16);
  e[0] = status;
  e[1] = 0xFE;
  e[2] = 0xFF;
  e[3] = 0xFF;  // CHS fields: "beyond CHS", not interpreted
  e[4] = type;
  e[5] = 0xFE;
  e[6] = 0xFF;
  e[7] = 0xFF;
  Put32(e + 8, start);
  Put32(e + 12, count);
}

void SetSignature(uint8_t* sector) {
  sector[510] = 0x55;
  sector[511] = 0xAA;
}

// A sector past the end of the image or without its signature ends the walk, keeping the ranges
// found so far.
std::vector<SectorRange> PartitionRanges(const Bytes& disk) {
  auto isFat = [](uint8_t t) { return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E; };
  auto isExt = [](uint8_t t) { return t == 0x05 || t == 0x0F; };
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
    // Zero also means "none", so an extended entry that points back to the MBR is not followed.
    if (isExt(e[4]) && ext == 0) ext = Get32(e + 8);
  }
  uint64_t ebr = ext;
  // The bound ends a looping chain. Ranges it adds twice do no harm, as ChangedOutside asks
  // whether a sector lies in at least one.
  for (int links = 0; ext != 0 && links < 64; links++) {
    const uint8_t* p = sector(ebr);
    if (!p) break;
    uint64_t next = 0;
    for (int i = 0; i < 4; i++) {
      const uint8_t* e = p + 446 + i * 16;
      // With the extended partition at 400 and an EBR at 800, a volume at +63 starts at 863, while
      // a link of 400 leads to 800.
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
    // Subtracting after the comparison avoids forming Start + Count, which a damaged entry can
    // make very large.
    for (const SectorRange& r : ranges) inside = inside || (lba >= r.Start && lba - r.Start < r.Count);
    if (inside) continue;
    size_t at = size_t(lba) * 512, n = std::min<size_t>(512, before.size() - at);
    if (std::memcmp(before.data() + at, after.data() + at, n) != 0)
      return "sector " + std::to_string(lba) + " changed, outside every partition entry";
  }
  return "";
}

// The same size and seed give the same bytes, so expected contents can be rebuilt for comparison.
// Every 64th byte is a newline, giving lines of 63 letters.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    b[i] = (i % 64 == 63) ? '\n' : uint8_t('a' + (x >> 16) % 26);
  }
  return b;
}

bool WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), b.size());
  return bool(f);
}

// Opening at the end makes tellg the file's size. A file that cannot be opened gives the same
// empty result as an empty one.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  Bytes b(size_t(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

}  // namespace proof
