// Fixtures for the boot sector installer: a small formatted floppy (160K, FAT12) whose boot
// sector has its own BPB, serial, label and type text, a boot sector image that differs from it
// in every byte range, and the sector that installing the image on the disk must give.
#ifndef KORVANE_TESTS_TOOLS_BOOTSECTOR_FIXTURE_H
#define KORVANE_TESTS_TOOLS_BOOTSECTOR_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>

namespace kvtest {

const size_t kFloppy160K = 163840;

inline void Put(std::string& s, size_t Offset, const std::string& Bytes) { s.replace(Offset, Bytes.size(), Bytes); }

inline std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A 160K FAT12 floppy: one reserved sector, two FATs of one sector, 64 root entries, serial
// 78563412h, label "DISK LABEL ". Every sector after the boot sector is filled with a pattern,
// so that a write anywhere else shows.
inline std::string MakeFloppy() {
  std::string d(kFloppy160K, '\0');
  for (size_t i = 512; i < d.size(); ++i) d[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
  Put(d, 0, "\xEB\x3C\x90");
  Put(d, 3, "DISKOEM ");
  Put(d, 11, Le16(512));
  d[13] = 1;              // sectors per cluster
  Put(d, 14, Le16(1));    // reserved sectors
  d[16] = 2;              // FATs
  Put(d, 17, Le16(64));   // root entries
  Put(d, 19, Le16(320));  // total sectors
  d[21] = '\xFE';         // media
  Put(d, 22, Le16(1));    // sectors per FAT
  Put(d, 24, Le16(8));    // sectors per track
  Put(d, 26, Le16(1));    // heads
  d[36] = 0;              // drive number
  d[38] = 0x29;           // extended boot signature
  Put(d, 39, "\x12\x34\x56\x78");
  Put(d, 43, "DISK LABEL ");
  Put(d, 54, "FAT12   ");
  for (size_t i = 62; i < 510; ++i) d[i] = '\xF4';  // hlt
  Put(d, 510, "\x55\xAA");
  return d;
}

// A boot sector image: its own jump, OEM name, label and code; a BPB and serial (bytes 11..42)
// that must never reach the disk; the type text TypeText.
inline std::string MakeBootImage(const std::string& TypeText = "FAT12   ") {
  std::string s(512, '\0');
  Put(s, 0, "\xEB\x58\x90");
  Put(s, 3, "IMAGEOEM");
  for (size_t i = 11; i < 43; ++i) s[i] = '\xEE';
  Put(s, 43, "IMAGE LABEL");
  Put(s, 54, TypeText);
  for (size_t i = 62; i < 510; ++i) s[i] = static_cast<char>((i * 13) & 0xFF);
  Put(s, 510, "\x55\xAA");
  return s;
}

// What installing the image (its first 512 bytes, zero-padded) on a disk with boot sector Disk
// must leave in that sector: the image's bytes except the disk's BPB: on FAT32 (a disk with no
// 16-bit FAT size and no fixed root) all of 11..89; on FAT12/16 11..42 and the type text 54..61,
// the label 43..53 coming with the image.
inline std::string InstalledSector(const std::string& Image, const std::string& Disk) {
  std::string s = Image.substr(0, 512);
  s.resize(512, '\0');
  const bool IsFAT32 = Disk.substr(17, 2) == std::string(2, '\0') && Disk.substr(22, 2) == std::string(2, '\0');
  if (IsFAT32) {
    s.replace(11, 79, Disk.substr(11, 79));
  } else {
    s.replace(11, 32, Disk.substr(11, 32));
    s.replace(54, 8, Disk.substr(54, 8));
  }
  return s;
}

}  // namespace kvtest

#endif
