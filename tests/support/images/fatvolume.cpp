/*
 * Builds and edits FAT12, FAT16 and FAT32 volumes sector by sector in whatever storage a
 * SectorSpace reaches. A VolumeShape fixes the layout: Format writes it to a blank volume, while
 * Attach reads it back from an existing boot sector. Files and directories are then added by
 * reserving a run of clusters with AllocRun, filling it and writing an entry through DirSlot. A
 * full volume, a full directory or a missing name throws std::runtime_error.
 */
#include "support/images/fatvolume.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kvtest {

// Byte by byte, so the result is little-endian on any host and odd offsets such as 17 and 19 in
// the boot sector work.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (uint32_t(Get16(p + 2)) << 16); }

// Keeps only the pointer: the buffer must outlive the SectorSpace and be large enough, as nothing
// is checked against its size.
SectorSpace InBytes(uint8_t* pBase) {
  return {
      [pBase](uint32_t LBA) { return pBase + size_t(LBA) * 512; },
      [pBase](uint32_t First, uint32_t Count) { std::memset(pBase + size_t(First) * 512, 0, size_t(Count) * 512); }};
}

VolumeShape Floppy1440(uint32_t Serial) { return {2880, 1, 1, 2, 224, 9, Serial}; }
// One reserved sector, two FATs of one sector, one root sector (16 entries of 32 bytes) and 100
// data sectors.
VolumeShape SmallFAT12(uint32_t Serial) { return {1 + 2 * 1 + 1 + 100, 1, 1, 2, 16, 1, Serial}; }
// 1 + 2 * 79 + 32 system sectors leave 19809 clusters, inside the FAT16 range of 4085 to 65524.
VolumeShape SmallFAT16(uint32_t Serial) { return {20000, 1, 1, 2, 512, 79, Serial}; }
// 32 + 2 * 543 system sectors leave 68882 clusters, enough for FAT32.
VolumeShape SmallFAT32(uint32_t Serial) { return {70000, 1, 32, 2, 0, 543, Serial}; }
VolumeShape Floppy160(uint32_t Serial) {
  VolumeShape s{320, 1, 1, 2, 64, 1, Serial};
  s.Media = 0xFE;
  s.SectorsPerTrack = 8;
  s.Heads = 1;
  s.OEMName = "PROOFIMG";
  s.Label = "NO NAME    ";
  return s;
}

int FATBitsOf(const VolumeShape& s) {
  // An explicit width wins over the cluster count, so a test can build a volume whose width and
  // size disagree.
  if (s.FATBits) return s.FATBits;
  if (s.RootEntries == 0) return 32;  // a chained root and no 16-bit FAT size: FAT32 whatever the count
  uint32_t System = s.ReservedSectors + uint32_t(s.NumberOfFATs) * s.SectorsPerFAT + (s.RootEntries * 32u + 511) / 512;
  uint32_t Clusters =
      s.TotalSectors > System && s.SectorsPerCluster ? (s.TotalSectors - System) / s.SectorsPerCluster : 0;
  return Clusters < 4085 ? 12 : Clusters < 65525 ? 16 : 32;
}

// The 8.3 name as a directory entry stores it: base and extension padded with spaces.
static void To83(const std::string& Name, uint8_t aOut[11]) {
  std::memset(aOut, ' ', 11);
  // The dot entries are copied whole, since the split at the first dot below would tear them
  // apart.
  if (Name == "." || Name == "..") {
    std::memcpy(aOut, Name.data(), Name.size());
    return;
  }
  // README.TXT becomes "README", two spaces, "TXT". Longer parts are cut to 8 and 3 characters,
  // and case is kept as given.
  size_t Dot = Name.find('.');
  std::string Base = Name.substr(0, Dot);
  std::string Ext = Dot == std::string::npos ? "" : Name.substr(Dot + 1);
  std::memcpy(aOut, Base.data(), std::min<size_t>(Base.size(), 8));
  std::memcpy(aOut + 8, Ext.data(), std::min<size_t>(Ext.size(), 3));
}

// Does not pad: after a shorter text the old bytes remain, which are zeros in Format.
static void PutText(uint8_t* p, const std::string& s, size_t n) {
  if (!s.empty()) std::memcpy(p, s.data(), std::min(s.size(), n));
}

FATVolume::FATVolume(SectorSpace Space, const VolumeShape& Shape)
    : space_(std::move(Space)), shape_(Shape), bits_(FATBitsOf(Shape)) {}

// The inverse of Format's boot sector. The sector size field is not read, because 512 bytes are
// assumed throughout.
VolumeShape ShapeOfBoot(const uint8_t* b) {
  VolumeShape s;
  s.SectorsPerCluster = b[13];
  s.ReservedSectors = Get16(b + 14);
  s.NumberOfFATs = b[16];
  s.RootEntries = Get16(b + 17);
  // A zero 16-bit count means that the total is in the 32-bit field.
  s.TotalSectors = Get16(b + 19) != 0 ? Get16(b + 19) : Get32(b + 32);
  s.Media = b[21];
  s.SectorsPerTrack = Get16(b + 24);
  s.Heads = Get16(b + 26);
  // This decides where the FAT size and the serial lie, so it must come before both are read.
  const bool IsFAT32Layout = Get16(b + 22) == 0 && s.RootEntries == 0;
  s.SectorsPerFAT = IsFAT32Layout ? Get32(b + 36) : Get16(b + 22);
  s.Serial = Get32(b + (IsFAT32Layout ? 67 : 39));
  if (IsFAT32Layout) {
    s.RootCluster = Get32(b + 44);
    s.FSInfoSector = Get16(b + 48);
    s.BackupBootSector = Get16(b + 50);
  }
  return s;
}

FATVolume FATVolume::Attach(SectorSpace Space) {
  // The shape has to be read before Space is moved into the volume.
  VolumeShape Shape = ShapeOfBoot(Space.At(0));
  FATVolume v(std::move(Space), Shape);
  v.isAttached_ = true;
  return v;
}

// The root directory is rounded up to whole sectors: 224 entries take 7168 bytes, 14 sectors. A
// chained root has 0 entries and adds nothing here.
uint32_t FATVolume::FirstDataSector() const { return RootSector() + (shape_.RootEntries * 32u + 511) / 512; }
uint32_t FATVolume::ClusterSector(uint32_t ClusterNo) const {
  // Data clusters are numbered from 2, so ClusterNo must be at least 2; the highest is
  // ClustersCount() + 1.
  return FirstDataSector() + (ClusterNo - 2) * shape_.SectorsPerCluster;
}
uint32_t FATVolume::ClustersCount() const {
  return (shape_.TotalSectors - FirstDataSector()) / shape_.SectorsPerCluster;
}

void FATVolume::Format() {
  // Everything after this relies on the zeros: free FAT entries, free directory slots and the boot
  // fields left unset.
  space_.ZeroRange(0, shape_.TotalSectors);
  uint8_t* b = Boot();
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  PutText(b + 3, shape_.OEMName, 8);
  Put16(b + 11, 512);
  b[13] = shape_.SectorsPerCluster;
  Put16(b + 14, shape_.ReservedSectors);
  b[16] = shape_.NumberOfFATs;
  Put16(b + 17, shape_.RootEntries);
  if (shape_.TotalSectors < 65536)
    Put16(b + 19, shape_.TotalSectors);
  else
    Put32(b + 32, shape_.TotalSectors);
  b[21] = shape_.Media;
  Put16(b + 24, shape_.SectorsPerTrack);
  Put16(b + 26, shape_.Heads);
  // The boot layout follows RootEntries, not bits_, so with a forced width the two can differ;
  // FSInfo is written only when the entries are 32 bits wide.
  const bool IsFAT32Layout = shape_.RootEntries == 0;
  uint8_t* pExt = b + 36;  // the extended BPB: drive number, signature, serial, label, type
  if (IsFAT32Layout) {
    // The 16-bit FAT size at offset 22 stays 0, which is how ShapeOfBoot recognizes this layout.
    Put32(b + 36, shape_.SectorsPerFAT);
    Put32(b + 44, shape_.RootCluster);
    Put16(b + 48, shape_.FSInfoSector);
    Put16(b + 50, shape_.BackupBootSector);
    pExt = b + 64;
  } else {
    Put16(b + 22, shape_.SectorsPerFAT);
  }
  pExt[2] = 0x29;
  Put32(pExt + 3, shape_.Serial);
  PutText(pExt + 7, shape_.Label, 11);
  std::memcpy(pExt + 18, bits_ == 12 ? "FAT12   " : bits_ == 16 ? "FAT16   " : "FAT32   ", 8);
  SetSignature(b);
  // Entry 0 carries the media byte in its low 8 bits: on a 12-bit volume, media 0xFE gives 0xFFE.
  SetFAT(0, (EndOfChain() & ~0xFFu) | shape_.Media);
  SetFAT(1, EndOfChain());
  if (IsFAT32Layout) {
    // The root directory starts as a chain of a single cluster.
    SetFAT(shape_.RootCluster, EndOfChain());
    if (bits_ == 32) {
      uint8_t* f = Sector(shape_.FSInfoSector);
      Put32(f, 0x41615252);
      Put32(f + 484, 0x61417272);
      Put32(f + 488, shape_.FSInfoFree);
      Put32(f + 492, shape_.FSInfoHint);
      Put32(f + 508, 0xAA550000);
    }
    // Copied last, so that the backup holds the finished boot sector. A BackupBootSector of 0
    // means none.
    if (shape_.BackupBootSector) std::memcpy(Sector(shape_.BackupBootSector), Boot(), 512);
  }
}

// Finds the sector anew for each byte, because a 12-bit entry can straddle two: cluster 341 lies
// at offsets 511 and 512.
uint8_t& FATVolume::FATByte(int Copy, uint32_t Offset) { return Sector(FATSector(Copy) + Offset / 512)[Offset % 512]; }

void FATVolume::SetFAT(uint32_t ClusterNo, uint32_t Value, int Copy) {
  for (int c = 0; c < shape_.NumberOfFATs; c++) {
    // A negative Copy writes all FATs alike; a given one changes that copy alone and lets the FATs
    // differ.
    if (Copy >= 0 && c != Copy) continue;
    if (bits_ == 12) {
      uint32_t Off = ClusterNo * 3 / 2;
      uint16_t w = uint16_t(FATByte(c, Off) | (FATByte(c, Off + 1) << 8));
      // Two 12-bit entries share three bytes. Clusters 2 and 3 start at offsets 3 and 4: the even
      // one takes the low 12 bits of its word, the odd one the high 12, and the neighbour's four
      // bits are kept.
      w = (ClusterNo & 1) ? uint16_t((w & 0x000F) | ((Value & 0xFFF) << 4)) : uint16_t((w & 0xF000) | (Value & 0xFFF));
      FATByte(c, Off) = uint8_t(w);
      FATByte(c, Off + 1) = uint8_t(w >> 8);
    } else {
      int Width = bits_ / 8;
      for (int i = 0; i < Width; i++) FATByte(c, ClusterNo * Width + i) = uint8_t(Value >> (8 * i));
    }
  }
}

// Returns the raw entry: on FAT32 the top four bits, which are not part of the cluster number, are
// still in it.
uint32_t FATVolume::GetFAT(uint32_t ClusterNo, int Copy) {
  if (bits_ == 12) {
    uint32_t Off = ClusterNo * 3 / 2;
    uint16_t w = uint16_t(FATByte(Copy, Off) | (FATByte(Copy, Off + 1) << 8));
    return (ClusterNo & 1) ? w >> 4 : w & 0xFFFu;
  }
  uint32_t v = 0;
  int Width = bits_ / 8;
  for (int i = Width - 1; i >= 0; i--) v = (v << 8) | FATByte(Copy, ClusterNo * Width + i);
  return v;
}

uint8_t* FATVolume::DirSlot(uint32_t Dir, uint32_t Index) {
  if (Dir == 0 && shape_.RootEntries != 0)
    return Index < shape_.RootEntries ? Sector(RootSector() + Index / 16) + Index % 16 * 32 : nullptr;
  uint32_t ClusterNo = Dir == 0 ? shape_.RootCluster : Dir;
  const uint32_t PerCluster = ClusterBytes() / 32;
  // Along the directory's chain; a link that is no data cluster ends it.
  for (uint32_t k = Index / PerCluster; k > 0; k--) {
    ClusterNo = GetFAT(ClusterNo) & (bits_ == 32 ? 0x0FFFFFFFu : 0xFFFFFFFFu);
    if (ClusterNo < 2 || ClusterNo > ClustersCount() + 1) return nullptr;
  }
  const uint32_t InCluster = Index % PerCluster;
  return Sector(ClusterSector(ClusterNo) + InCluster / 16) + InCluster % 16 * 32;
}

uint8_t* FATVolume::AddEntry(uint32_t Dir, const std::string& Name83, uint8_t Attr, uint32_t FirstCluster,
                             uint32_t Size) {
  for (uint32_t i = 0;; i++) {
    uint8_t* e = DirSlot(Dir, i);
    // The directory is never extended: when its chain has no free slot left, the call throws.
    if (!e) break;
    if (e[0] != 0 && e[0] != 0xE5) continue;
    std::memset(e, 0, 32);
    To83(Name83, e);
    e[11] = Attr;
    Put16(e + 20, FirstCluster >> 16);
    // Seconds are stored in units of two, so 28 stands for 56.
    Put16(e + 22, (12 << 11) | (34 << 5) | 28);           // 12:34:56
    Put16(e + 24, ((2024 - 1980) << 9) | (5 << 5) | 17);  // 2024-05-17
    Put16(e + 26, FirstCluster & 0xFFFF);
    Put32(e + 28, Size);
    return e;
  }
  throw std::runtime_error("directory full: " + Name83);
}

uint8_t* FATVolume::FindEntry(uint32_t Dir, const std::string& Name83) {
  uint8_t aWant[11];
  To83(Name83, aWant);
  for (uint32_t i = 0;; i++) {
    uint8_t* e = DirSlot(Dir, i);
    // A first byte of 0 marks the end of the used entries, so nothing behind it is searched.
    if (!e || e[0] == 0) break;
    if (std::memcmp(e, aWant, 11) == 0) return e;
  }
  throw std::runtime_error("no entry " + Name83);
}

// First fit from cluster From upward, in consecutive clusters only: free space in smaller pieces
// does not count, and the call throws even if their sum would do.
uint32_t FATVolume::AllocRun(uint32_t Count, uint32_t From) {
  uint32_t Last = ClustersCount() + 1;
  for (uint32_t First = From; First + Count - 1 <= Last; First++) {
    uint32_t n = 0;
    while (n < Count && GetFAT(First + n) == 0) n++;
    if (n < Count) {
      // Jumps past the used cluster: from 2 with cluster 4 taken, n is 2 and the loop goes on at
      // 5.
      First += n;
      continue;
    }
    for (uint32_t i = 0; i < Count; i++) SetFAT(First + i, i + 1 < Count ? First + i + 1 : EndOfChain());
    // On an attached FAT32 volume the free count in FSInfo has to follow the allocation;
    // 0xFFFFFFFF means unknown and stays. A volume made by Format keeps the count from its shape.
    if (isAttached_ && bits_ == 32) {
      uint8_t* pFSInfo = Sector(shape_.FSInfoSector);
      if (Get32(pFSInfo + 488) != 0xFFFFFFFFu) Put32(pFSInfo + 488, Get32(pFSInfo + 488) - Count);
    }
    return First;
  }
  throw std::runtime_error("volume full");
}

uint32_t FATVolume::FreeClustersCount() {
  uint32_t n = 0;
  for (uint32_t c = 2; c < ClustersCount() + 2; c++) n += GetFAT(c) == 0;
  return n;
}

uint32_t FATVolume::AddFile(uint32_t Dir, const std::string& Name83, const Bytes& Data, uint8_t Attr, uint32_t From) {
  uint32_t Clusters = uint32_t((Data.size() + ClusterBytes() - 1) / ClusterBytes());
  // An empty file gets no chain and first cluster 0. Otherwise the size is rounded up: 513 bytes
  // in one-sector clusters take 2.
  uint32_t First = Clusters ? AllocRun(Clusters, From) : 0;
  for (size_t Off = 0; Off < Data.size(); Off += 512) {
    size_t Sector512 = Off / 512;
    // Plain arithmetic instead of following the FAT, which works because AllocRun returns
    // consecutive clusters.
    uint32_t LBA = ClusterSector(First + uint32_t(Sector512 / shape_.SectorsPerCluster)) +
                   uint32_t(Sector512 % shape_.SectorsPerCluster);
    std::memcpy(Sector(LBA), Data.data() + Off, std::min<size_t>(512, Data.size() - Off));
  }
  AddEntry(Dir, Name83, Attr, First, uint32_t(Data.size()));
  return First;
}

uint32_t FATVolume::AddDir(uint32_t Dir, const std::string& Name83) {
  uint32_t ClusterNo = AllocRun(1);
  // A reused cluster may hold old data, which DirSlot's callers would take for entries.
  space_.ZeroRange(ClusterSector(ClusterNo), shape_.SectorsPerCluster);
  AddEntry(ClusterNo, ".", 0x10, ClusterNo, 0);
  // Dir goes in as given, so a directory in the root gets 0 here, on FAT32 too.
  AddEntry(ClusterNo, "..", 0x10, Dir, 0);
  AddEntry(Dir, Name83, 0x10, ClusterNo, 0);
  return ClusterNo;
}

// Rewrites one 16-byte slot and leaves the others. Start is stored as passed, so in an extended
// table the caller must make it relative.
void SetPartition(uint8_t* pSector, int Slot, uint8_t Type, uint32_t Start, uint32_t Count, uint8_t Status) {
  uint8_t* e = pSector + 446 + Slot * 16;
  std::memset(e, 0, 16);
  e[0] = Status;
  e[1] = 0xFE;
  e[2] = 0xFF;
  e[3] = 0xFF;  // CHS fields: "beyond CHS", not interpreted
  e[4] = Type;
  e[5] = 0xFE;
  e[6] = 0xFF;
  e[7] = 0xFF;
  Put32(e + 8, Start);
  Put32(e + 12, Count);
}

// Needed besides SetPartition: PartitionRanges ignores a table sector without these two bytes.
void SetSignature(uint8_t* pSector) {
  pSector[510] = 0x55;
  pSector[511] = 0xAA;
}

}  // namespace kvtest
