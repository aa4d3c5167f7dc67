// Test support for whole images: which sectors of a hard-disk image its partition tables give
// to its volumes, whether anything outside them changed, a reproducible text, and image files.
// Volumes themselves are made by the one builder, support/images/fatvolume.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/images/fatvolume.h"

namespace proof {

using kvtest::Bytes;

// The sectors [Start, Start + Count) of a partition entry.
struct SectorRange {
  uint64_t Start = 0, Count = 0;
};
// The range of every FAT partition entry of a hard-disk image, as its tables give them: the MBR's
// primaries and, along the chain of EBRs (followed at most 64 links), the logical ones. These are
// the only sectors a system may write on that disk.
std::vector<SectorRange> PartitionRanges(const Bytes& disk);
// "" when `after` is `before` byte for byte outside the ranges (and of the same size); else the
// first sector that differs outside them.
std::string ChangedOutside(const Bytes& before, const Bytes& after, const std::vector<SectorRange>& ranges);

// Reproducible text: lowercase letters with a line end closing every Width bytes.
Bytes Pattern(size_t n, uint32_t seed, size_t width = 64);
std::string TextPattern(size_t n, uint32_t seed, size_t width = 64);  // the same, as a string
bool WriteFile(const std::string& path, const Bytes& b);
Bytes ReadFile(const std::string& path);

}  // namespace proof
