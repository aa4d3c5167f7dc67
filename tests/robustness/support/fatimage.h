// Test support: hand-made FAT12/FAT16 volumes and partitioned hard-disk images.
// The builder writes exactly the bytes a test asks for, so that a test can then damage one
// field or one FAT entry on purpose. It never validates: that is the system's job.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace proof {

using Bytes = std::vector<uint8_t>;

void Put16(uint8_t* p, uint32_t v);
void Put32(uint8_t* p, uint32_t v);
uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);

struct VolumeShape {
  uint32_t TotalSectors = 320;  // 160 KiB
  uint8_t SectorsPerCluster = 1;
  uint16_t ReservedSectors = 1;
  uint8_t NumberOfFATs = 2;
  uint16_t RootEntries = 64;
  uint16_t SectorsPerFAT = 1;
  uint8_t Media = 0xFE;
  uint16_t SectorsPerTrack = 8;
  uint16_t Heads = 1;
  uint32_t Serial = 0x12345678;
  int FATBits = 12;  // 12 or 16; the builder does not derive it
};

// A FAT volume laid out in a caller's byte range (a whole floppy image, or a partition).
class Volume {
 public:
  Volume(uint8_t* base, const VolumeShape& shape);
  void Format();  // boot sector with BPB and signature, empty FATs and root

  uint8_t* Sector(uint32_t lba) { return base_ + lba * 512; }
  uint8_t* Boot() { return base_; }
  uint32_t FirstDataSector() const;
  uint32_t RootSector() const;
  uint32_t ClusterSector(uint32_t cl) const;
  uint32_t ClusterBytes() const { return shape_.SectorsPerCluster * 512u; }
  uint8_t* Cluster(uint32_t cl) { return Sector(ClusterSector(cl)); }
  uint32_t ClustersCount() const;
  uint32_t EndOfChain() const { return shape_.FATBits == 12 ? 0xFFF : 0xFFFF; }
  uint32_t BadMark() const { return shape_.FATBits == 12 ? 0xFF7 : 0xFFF7; }
  // A cluster number past the last cluster whose FAT entry also lies past the end of the FAT.
  uint32_t FarPastVolume() const { return shape_.FATBits == 12 ? 0xF00 : 0xFF00; }
  const VolumeShape& Shape() const { return shape_; }

  void SetFAT(uint32_t cl, uint32_t value);  // every FAT copy
  uint32_t GetFAT(uint32_t cl) const;

  // A directory is named by its first cluster; 0 is the fixed root.
  // Returns a pointer to the 32-byte entry written.
  uint8_t* AddEntry(uint32_t dir, const std::string& name83, uint8_t attr, uint32_t firstCluster, uint32_t size);
  uint8_t* FindEntry(uint32_t dir, const std::string& name83);
  // A file in consecutive free clusters, chained and ended; returns its first cluster.
  uint32_t AddFile(uint32_t dir, const std::string& name83, const Bytes& data, uint8_t attr = 0x20);
  // A one-cluster subdirectory with "." and ".."; returns its cluster.
  uint32_t AddDir(uint32_t dir, const std::string& name83);
  uint32_t AllocRun(uint32_t count);  // consecutive free clusters, chained and ended

 private:
  uint8_t* DirSlot(uint32_t dir, uint32_t index);
  uint32_t DirSlots(uint32_t dir) const;
  uint8_t* base_;
  VolumeShape shape_;
};

// Partition entry helpers for MBRs and EBRs.
void SetPartition(uint8_t* sector, int slot, uint8_t type, uint32_t start, uint32_t count, uint8_t status = 0);
void SetSignature(uint8_t* sector);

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

Bytes Pattern(size_t n, uint32_t seed);  // printable text with line ends, reproducible
bool WriteFile(const std::string& path, const Bytes& b);
Bytes ReadFile(const std::string& path);

}  // namespace proof
