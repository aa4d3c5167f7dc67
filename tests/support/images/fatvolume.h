// The one builder of FAT test volumes. It writes, sector by sector, exactly the bytes a test
// asks for: a boot sector with its BPB, the FAT copies, the FSInfo sector of a FAT32 layout, a
// fixed or chained root, and then files and directories in chosen clusters, so that a test can
// damage one field or one entry on purpose afterwards. It never validates (that is the system's
// job) and it knows nothing of the engine: its volumes are the oracle the engine is held to.
//
// A volume lies in a SectorSpace: a byte image in memory (a floppy, or a partition of a hard-disk
// image), or any other store of 512-byte sectors reached one sector at a time (the engine tests'
// sparse memory drives). Partition entries and signatures are written with the same helpers.
#ifndef KV_TESTS_SUPPORT_FATVOLUME_H
#define KV_TESTS_SUPPORT_FATVOLUME_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvtest {

using Bytes = std::vector<uint8_t>;

void Put16(uint8_t* p, uint32_t v);
void Put32(uint8_t* p, uint32_t v);
uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);

// Sectors numbered from the volume's first one.
struct SectorSpace {
  std::function<uint8_t*(uint32_t)> At;               // the 512 bytes of a sector, writable
  std::function<void(uint32_t, uint32_t)> ZeroRange;  // sectors [First, First + Count) to zeros
};
// The sectors of a byte image from byte 0 of pBase on.
SectorSpace InBytes(uint8_t* pBase);

// The fields the builder writes. The first seven are the layout, in this order, so that a shape
// can be written as {TotalSectors, SectorsPerCluster, ReservedSectors, NumberOfFATs,
// RootEntries, SectorsPerFAT, Serial}; the rest keep their defaults unless a test sets them.
struct VolumeShape {
  uint32_t TotalSectors = 0;  // in the 16-bit field below 65536, else in the 32-bit one
  uint8_t SectorsPerCluster = 1;
  uint16_t ReservedSectors = 1;
  uint8_t NumberOfFATs = 2;
  uint16_t RootEntries = 0;  // 0: the FAT32 layout (a chained root, FSInfo, 32-bit SectorsPerFAT)
  uint32_t SectorsPerFAT = 0;
  uint32_t Serial = 0;
  uint8_t Media = 0xF8;  // in the BPB and in FAT entry 0
  uint16_t SectorsPerTrack = 63;
  uint16_t Heads = 16;
  std::string OEMName = "KVTEST  ";  // 8 characters
  std::string Label = "";            // 11 characters, or "" to leave the field zero
  int FATBits = 0;                   // 12, 16 or 32; 0: by the layout and the cluster count
  uint32_t RootCluster = 2;          // FAT32 layout
  uint16_t FSInfoSector = 1;         // FAT32 layout
  uint16_t BackupBootSector = 0;     // FAT32 layout: where a copy of the boot sector lies, 0 for none
  uint32_t FSInfoFree = 1234;        // FAT32 layout: a free count the system must keep as it found it
  uint32_t FSInfoHint = 0xFFFFFFFFu;
};

VolumeShape Floppy1440(uint32_t Serial = 0x12345678);  // FAT12, 2847 clusters
VolumeShape SmallFAT12(uint32_t Serial = 0x1212);      // FAT12, 100 clusters, FAT of 1 sector
VolumeShape SmallFAT16(uint32_t Serial = 0x1616);      // FAT16, 19809 clusters
VolumeShape SmallFAT32(uint32_t Serial = 0x3232);      // FAT32, 68882 clusters
// A 160 KiB single-sided floppy as DOS formatted it: FAT12, 313 one-sector clusters, a root of 64
// entries, media FEh, 8 sectors a track, labelled "NO NAME".
VolumeShape Floppy160(uint32_t Serial = 0x12345678);

// The shape a boot sector describes (a volume made by mkfs.fat, say): its layout, media, geometry
// and serial; on the FAT32 layout its root cluster, FSInfo and backup sectors.
VolumeShape ShapeOfBoot(const uint8_t* pBoot);

// Width of the shape's FAT entries: FATBits, or what a system makes of the layout: 32 for the
// FAT32 layout (no fixed root), else 12 or 16 by the cluster count.
int FATBitsOf(const VolumeShape& Shape);

class FATVolume {
 public:
  FATVolume(SectorSpace Space, const VolumeShape& Shape);
  FATVolume(uint8_t* pBase, const VolumeShape& Shape) : FATVolume(InBytes(pBase), Shape) {}
  // A volume already in the space, made by another tool: its shape is read from its boot sector,
  // and what is added to it keeps its FSInfo free count (FAT32) in step, as that tool would.
  static FATVolume Attach(SectorSpace Space);
  static FATVolume Attach(uint8_t* pBase) { return Attach(InBytes(pBase)); }
  // Zeros the whole volume, then writes the boot sector (BPB and signature), FAT entries 0 and 1
  // (and on a FAT32 layout the root cluster's end mark, the FSInfo sector and the boot sector's
  // copy).
  void Format();

  uint8_t* Sector(uint32_t LBA) { return space_.At(LBA); }  // one sector of 512 bytes
  uint8_t* Boot() { return Sector(0); }
  uint32_t FATSector(int Copy) const { return shape_.ReservedSectors + uint32_t(Copy) * shape_.SectorsPerFAT; }
  uint32_t RootSector() const { return FATSector(shape_.NumberOfFATs); }
  uint32_t FirstDataSector() const;
  uint32_t ClusterSector(uint32_t ClusterNo) const;
  uint32_t ClusterBytes() const { return shape_.SectorsPerCluster * 512u; }
  uint8_t* Cluster(uint32_t ClusterNo) { return Sector(ClusterSector(ClusterNo)); }  // its first sector
  uint32_t ClustersCount() const;
  int Bits() const { return bits_; }
  uint32_t EndOfChain() const { return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF; }
  uint32_t BadMark() const { return EndOfChain() - 8; }
  // A cluster number past the last cluster whose FAT entry also lies past the end of the FAT.
  uint32_t FarPastVolume() const { return bits_ == 12 ? 0xF00 : bits_ == 16 ? 0xFF00 : 0x0FF00000; }
  const VolumeShape& Shape() const { return shape_; }

  void SetFAT(uint32_t ClusterNo, uint32_t Value, int Copy = -1);  // -1: every copy
  uint32_t GetFAT(uint32_t ClusterNo, int Copy = 0);

  // A directory is named by its first cluster; 0 is the root (fixed, or the chained root's).
  // Returns a pointer to the 32-byte entry written.
  uint8_t* AddEntry(uint32_t Dir, const std::string& Name83, uint8_t Attr, uint32_t FirstCluster, uint32_t Size);
  uint8_t* FindEntry(uint32_t Dir, const std::string& Name83);
  // A file in consecutive free clusters (the first run from cluster From on), chained and ended;
  // returns its first cluster.
  uint32_t AddFile(uint32_t Dir, const std::string& Name83, const Bytes& Data, uint8_t Attr = 0x20, uint32_t From = 2);
  // A one-cluster subdirectory with "." and ".."; returns its cluster.
  uint32_t AddDir(uint32_t Dir, const std::string& Name83);
  uint32_t AllocRun(uint32_t Count, uint32_t From = 2);  // consecutive free clusters, chained and ended
  uint32_t FreeClustersCount();                          // data clusters whose entry in the first FAT is 0

 private:
  uint8_t& FATByte(int Copy, uint32_t Offset);
  uint8_t* DirSlot(uint32_t Dir, uint32_t Index);  // nullptr past the directory's end
  SectorSpace space_;
  VolumeShape shape_;
  int bits_;
  bool isAttached_ = false;
};

// Partition entry Slot (0-3) of the table in a sector (an MBR or an EBR).
void SetPartition(uint8_t* pSector, int Slot, uint8_t Type, uint32_t Start, uint32_t Count, uint8_t Status = 0);
void SetSignature(uint8_t* pSector);

}  // namespace kvtest

#endif
