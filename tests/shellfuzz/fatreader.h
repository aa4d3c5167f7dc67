// The shell fuzzer's own reader of FAT volumes: it shares no code with the engine, so that what
// the shell printed can be checked against the bytes of the image as they stand. It reads the
// BPB the way the on-disk format defines it (the type from the cluster count), follows chains
// with every step checked and bounded by the cluster count, and lists directories as a reader of
// the format sees them (deleted and long-name entries skipped, the end at a never-used entry, a
// leading 05h read as E5h). Damage is reported, never repaired.
#ifndef KV_TESTS_SHELLFUZZ_FATREADER_H
#define KV_TESTS_SHELLFUZZ_FATREADER_H

#include <cstdint>
#include <string>
#include <vector>

namespace shellfuzz {

struct Layout {
  bool Usable = false;
  int Type = 0;  // 12, 16 or 32
  uint32_t SectorsPerCluster = 0, ReservedSectors = 0, FATsCount = 0, RootEntries = 0;
  uint32_t TotalSectors = 0, SectorsPerFAT = 0, RootCluster = 0, FSInfoSector = 0;
  uint32_t FATStart = 0, RootStart = 0, RootSectors = 0, DataStart = 0, ClustersCount = 0;
};

struct Entry {
  std::string Name;      // as a listing shows it: NAME.EXT, trailing blanks cut, 05h shown as E5h
  uint8_t Raw[11] = {};  // the name bytes as stored
  uint8_t Attribute = 0;
  uint32_t Size = 0, FirstCluster = 0;
  uint16_t Date = 0, Time = 0;
  bool IsDir() const { return (Attribute & 0x10) != 0 && !IsLabel(); }
  bool IsLabel() const { return (Attribute & 0x08) != 0; }
  bool IsReadOnly() const { return (Attribute & 0x01) != 0; }
};

struct Listing {
  std::vector<Entry> Entries;
  bool Damaged = false;  // the directory's chain broke off before its end
};

struct Content {
  std::string Bytes;     // what could be read, at most Size bytes
  bool Damaged = false;  // the chain ended, left the volume or looped before Size bytes, or
                         // the FAT gives its last cluster to no file
};

class Reader {
 public:
  // The volume is Bytes[Offset, Offset + Length) of an image.
  Reader(const std::vector<uint8_t>& Image, uint64_t Offset, uint64_t Length);
  const Layout& Geometry() const { return L_; }

  uint32_t FATEntry(uint32_t ClusterNo, int Copy = 0) const;
  bool IsDataCluster(uint32_t ClusterNo) const { return ClusterNo >= 2 && ClusterNo < L_.ClustersCount + 2; }
  uint64_t ClusterOffset(uint32_t ClusterNo) const;  // byte offset inside the volume
  // The clusters of the chain from First, at most Limit of them; false when it breaks before
  // Limit clusters (or before its end mark when Limit is 0), or when the entry of the Limit-th
  // is neither an end mark nor a link to a data cluster.
  bool Chain(uint32_t First, uint32_t Limit, std::vector<uint32_t>* pClusters) const;

  // A directory named by its first cluster; 0 is the root (fixed or, on FAT32, chained).
  Listing List(uint32_t DirCluster) const;
  // The clusters of a file's chain, as many as its size needs; false when the chain breaks first.
  bool FileClusters(const Entry& File, std::vector<uint32_t>* pClusters) const;
  Content Read(const Entry& File) const;
  // Looks up one name (case folded) among the entries of a directory; the label never matches.
  bool Find(uint32_t DirCluster, const std::string& Name, Entry* pFound) const;
  uint32_t FreeClusters() const;

 private:
  const uint8_t* Sector(uint32_t LBA) const;
  const std::vector<uint8_t>& Image_;
  uint64_t Offset_, Length_;
  Layout L_;
};

// Where a floppy's sectors lie: sectors per track and heads.
struct Geometry {
  uint32_t SectorsPerTrack = 0, Heads = 0;
  bool operator==(const Geometry& o) const { return SectorsPerTrack == o.SectorsPerTrack && Heads == o.Heads; }
};
// The geometry a floppy volume is addressed by, from its boot sector alone (a damaged one too):
// the standard format (160K to 2.88M) whose medium the volume fills, by the format's sector count
// or fewer by less than one cylinder of the boot sector's own geometry, else the boot sector's
// sectors per track and heads. A floppy is written only where this is the geometry of the medium
// in the drive: by any other, a sector number names another place on the medium, so such a
// floppy is read-only.
Geometry FloppyVolumeGeometry(const uint8_t Boot[512]);

// The 11 stored bytes of a name typed as NAME.EXT (upper-cased, E5h first stored as 05h); false
// when it is no 8.3 name.
bool ToRawName(const std::string& Name, uint8_t Raw[11]);
// Pattern matching as the shell's iterator does it: *, ? and [...] without escapes, case ignored,
// and a name without a dot also tried with one appended.
bool ShellMatch(const std::string& Pattern, const std::string& Name);

}  // namespace shellfuzz

#endif
