// Disk images whose every sector says where it lies: byte i of sector n is made from n and i, so
// a sector read from the wrong place, or put in the wrong place of a buffer, shows at once.
#ifndef KORVANE_TESTS_SUPPORT_PATTERNDISK_H
#define KORVANE_TESTS_SUPPORT_PATTERNDISK_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtest {

inline uint8_t PatternByte(uint32_t Lba, uint32_t i) { return uint8_t(Lba * 7 + i + (Lba >> 8)); }

inline std::vector<uint8_t> PatternImage(uint32_t Sectors) {
  std::vector<uint8_t> v(size_t(Sectors) * 512);
  for (uint32_t s = 0; s < Sectors; ++s)
    for (uint32_t i = 0; i < 512; ++i) v[size_t(s) * 512 + i] = PatternByte(s, i);
  return v;
}

// Whether p holds the Count sectors of a pattern image from Lba on.
inline bool HoldsSectors(const uint8_t* p, uint32_t Lba, uint32_t Count) {
  for (uint32_t s = 0; s < Count; ++s)
    for (uint32_t i = 0; i < 512; ++i)
      if (p[s * 512 + i] != PatternByte(Lba + s, i)) return false;
  return true;
}
inline bool HoldsSector(const uint8_t* p, uint32_t Lba) { return HoldsSectors(p, Lba, 1); }

}  // namespace kvtest

#endif
