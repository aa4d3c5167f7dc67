/*
 * Lays partition tables and FAT volumes into the sectors of a MemDrive, and reads or changes
 * single FAT entries there. WriteVolume fills the BPB from a VolumeSpec, empties the FATs and then
 * sets the reserved entries through WriteFATEntry. Nothing is remembered between calls: the FAT
 * width is worked out from the spec for each entry, so a volume has to be accessed with the
 * geometry it was written with.
 */
#include "support/disklayout.h"

#include <cstring>

namespace kvtest {

using namespace korvane;

void WritePartitionTable(MemDrive& Drive, uint32_t LBA, const std::vector<PartSpec>& Entries) {
  tPartitionSector* p = reinterpret_cast<tPartitionSector*>(Drive.At(LBA));
  // Only the four slots are cleared: a fifth entry is dropped, and the rest of the sector, apart
  // from the signature, keeps its bytes.
  std::memset(p->aPartitions, 0, sizeof p->aPartitions);
  for (size_t i = 0; i < Entries.size() && i < 4; i++) {
    p->aPartitions[i].PartitionStatus = Entries[i].Status;
    p->aPartitions[i].PartitionType = Entries[i].Type;
    p->aPartitions[i].StartSectorLBA = Entries[i].Start;
    p->aPartitions[i].SectorsCount = Entries[i].Count;
  }
  p->Signature0xAA55 = 0xAA55;
}

void WriteEBRChain(MemDrive& Drive, uint32_t ExtStart, const std::vector<LogicalSpec>& Logicals) {
  for (size_t i = 0; i < Logicals.size(); i++) {
    const LogicalSpec& l = Logicals[i];
    std::vector<PartSpec> e = {{0, l.Type, l.RelStart, l.Count}};
    // The link's count runs from the next EBR to the end of its partition: EBROffset 1000,
    // RelStart 63 and Count 500 give start 1000, count 563. The last EBR gets no link, which ends
    // the chain.
    if (i + 1 < Logicals.size())
      e.push_back({0, 0x05, Logicals[i + 1].EBROffset, Logicals[i + 1].RelStart + Logicals[i + 1].Count});
    WritePartitionTable(Drive, ExtStart + l.EBROffset, e);
  }
}

VolumeSpec Floppy1440(uint32_t Serial) { return {2880, 1, 1, 2, 224, 9, Serial}; }
VolumeSpec SmallFAT12(uint32_t Serial) { return {1 + 2 * 1 + 1 + 100, 1, 1, 2, 16, 1, Serial}; }
VolumeSpec SmallFAT16(uint32_t Serial) { return {20000, 1, 1, 2, 512, 79, Serial}; }
VolumeSpec SmallFAT32(uint32_t Serial) { return {70000, 1, 32, 2, 0, 543, Serial}; }

tFATType TypeOf(const VolumeSpec& s) {
  // The root directory is rounded up to whole sectors. Floppy1440 has 224 entries in 14 sectors,
  // which leaves 2880 - 1 - 18 - 14 = 2847 clusters, below 4085 and so FAT12. The arithmetic is
  // unsigned: TotalSectors must exceed the system area.
  uint32_t Root = (s.RootEntries * 32u + 511) / 512;
  uint32_t Clusters =
      (s.TotalSectors - s.ReservedSectors - s.NumberOfFATs * s.SectorsPerFAT - Root) / s.SectorsPerCluster;
  return Clusters < 4085 ? ft_FAT12 : Clusters < 65525 ? ft_FAT16 : ft_FAT32;
}

void WriteVolume(MemDrive& Drive, uint32_t StartLBA, const VolumeSpec& s) {
  tFATBootSector* b = reinterpret_cast<tFATBootSector*>(Drive.At(StartLBA));
  std::memset(b, 0, 512);
  b->aJump[0] = 0xEB;
  b->aJump[1] = 0x3C;
  b->aJump[2] = 0x90;
  std::memcpy(b->OEMName, "KVTEST  ", 8);
  tFATBPB1& p = b->BPB.BPB1;
  p.BytesPerSector = 512;
  p.SectorsPerCluster = s.SectorsPerCluster;
  p.ReservedSectorsCount = s.ReservedSectors;
  p.NumberOfFATs = s.NumberOfFATs;
  p.RootEntriesCount = s.RootEntries;
  // The field not chosen stays 0 from the memset: 20000 sectors go into the 16-bit one, 70000 into
  // the 32-bit one.
  if (s.TotalSectors < 65536)
    p.TotalSectorsCount16 = static_cast<uint16_t>(s.TotalSectors);
  else
    p.TotalSectorsCount32 = s.TotalSectors;
  p.MediaType = 0xF8;
  p.SectorsPerTrack = 63;
  p.HeadsPerCylinder = 16;
  tFATType Type = TypeOf(s);
  // The BPB layout follows RootEntries, but the entry width follows the cluster count. With no
  // root entries and fewer than 65525 clusters, a FAT32 BPB goes with narrower FAT entries and no
  // FSInfo sector is written.
  if (s.RootEntries == 0) {
    tFATBPB2FAT32& q = b->BPB.BPB2.FAT32;
    q.SectorsPerFAT32 = s.SectorsPerFAT;
    q.RootDirectoryClusterNo = s.RootCluster;
    q.FSInfoSectorNo = s.FSInfoSector;
    q.ExtendedBootSignature = 0x29;
    q.VolumeSerialNumber = s.Serial;
    std::memcpy(q.FileSystemName, "FAT32   ", 8);
  } else {
    p.SectorsPerFAT1x = static_cast<uint16_t>(s.SectorsPerFAT);
    tFATBPB2FAT1x& q = b->BPB.BPB2.FAT1x;
    q.ExtendedBootSignature = 0x29;
    q.VolumeSerialNumber = s.Serial;
    std::memcpy(q.FileSystemName, Type == ft_FAT12 ? "FAT12   " : "FAT16   ", 8);
  }
  b->Signature0xAA55 = 0xAA55;
  // This has to come before the entries are set, or their marks would be dropped too. Root
  // directory and data sectors are left as the drive holds them.
  for (uint32_t i = 0; i < s.NumberOfFATs * s.SectorsPerFAT; i++) Drive.Sectors.erase(StartLBA + s.ReservedSectors + i);
  uint32_t Mark = Type == ft_FAT12 ? 0xFFF : Type == ft_FAT16 ? 0xFFFF : 0x0FFFFFFF;
  // Entry 0 repeats the media byte in its low eight bits: 0xFF8, 0xFFF8 or 0x0FFFFFF8.
  WriteFATEntry(Drive, StartLBA, s, 0, (Mark & ~0xFFu) | 0xF8);
  WriteFATEntry(Drive, StartLBA, s, 1, Mark);
  if (s.RootEntries == 0) {
    WriteFATEntry(Drive, StartLBA, s, s.RootCluster, Mark);
    if (Type == ft_FAT32) {
      tFAT32FSInfoSector* f = reinterpret_cast<tFAT32FSInfoSector*>(Drive.At(StartLBA + s.FSInfoSector));
      std::memset(f, 0, 512);
      f->LeadingSignature0x41615252 = 0x41615252;
      f->StrucSignature0x61417272 = 0x61417272;
      f->LastKnownFreeClusterCount = 1234;
      f->FirstClusterToCheckIfFree = s.FSInfoHint;
      f->TrailingSignature0xAA550000 = 0xAA550000;
    }
  }
}

// Absolute byte position of an entry in FAT copy Copy.
static void EntryPlace(uint32_t StartLBA, const VolumeSpec& s, uint32_t EntryNo, int Copy, uint32_t* pLBA,
                       uint32_t* pOffset, tFATType* pType) {
  *pType = TypeOf(s);
  // A FAT12 entry takes a byte and a half, so entry 341 starts at byte 511 and ends in the next
  // sector.
  uint32_t Byte = *pType == ft_FAT12 ? EntryNo * 3 / 2 : *pType == ft_FAT16 ? EntryNo * 2 : EntryNo * 4;
  *pLBA = StartLBA + s.ReservedSectors + Copy * s.SectorsPerFAT + Byte / 512;
  *pOffset = Byte % 512;
}

// Carries an offset past 511 into the following sector, as split FAT12 entries need.
static uint8_t& ByteAt(MemDrive& d, uint32_t LBA, uint32_t Offset) { return d.At(LBA + Offset / 512)[Offset % 512]; }

uint32_t ReadFATEntry(MemDrive& d, uint32_t StartLBA, const VolumeSpec& s, uint32_t EntryNo, int Copy) {
  uint32_t LBA, Off;
  tFATType Type;
  EntryPlace(StartLBA, s, EntryNo, Copy, &LBA, &Off, &Type);
  uint32_t v = 0;
  int Width = Type == ft_FAT32 ? 4 : 2;
  for (int i = Width - 1; i >= 0; i--) v = (v << 8) | ByteAt(d, LBA, Off + i);
  // The 16-bit word also holds four bits of a neighbour. Bytes F8 FF FF give entry 0 as 0xFFF8 &
  // 0xFFF = 0xFF8, and entry 1, read from byte 1, as 0xFFFF >> 4 = 0xFFF.
  if (Type == ft_FAT12) v = (EntryNo & 1) ? v >> 4 : v & 0xFFF;
  return v;
}

void WriteFATEntry(MemDrive& d, uint32_t StartLBA, const VolumeSpec& s, uint32_t EntryNo, uint32_t Value, int Copy) {
  for (int c = 0; c < s.NumberOfFATs; c++) {
    // A Copy of NumberOfFATs or more matches no pass, so nothing is written.
    if (Copy >= 0 && c != Copy) continue;
    uint32_t LBA, Off;
    tFATType Type;
    EntryPlace(StartLBA, s, EntryNo, c, &LBA, &Off, &Type);
    if (Type == ft_FAT12) {
      // The word is read first because four of its bits belong to the neighbouring entry and must
      // survive: the low four for an odd entry, the high four for an even one.
      uint16_t w = static_cast<uint16_t>(ByteAt(d, LBA, Off) | (ByteAt(d, LBA, Off + 1) << 8));
      w = (EntryNo & 1) ? static_cast<uint16_t>((w & 0x000F) | ((Value & 0xFFF) << 4))
                        : static_cast<uint16_t>((w & 0xF000) | (Value & 0xFFF));
      ByteAt(d, LBA, Off) = static_cast<uint8_t>(w);
      ByteAt(d, LBA, Off + 1) = static_cast<uint8_t>(w >> 8);
    } else {
      int Width = Type == ft_FAT32 ? 4 : 2;
      for (int i = 0; i < Width; i++) ByteAt(d, LBA, Off + i) = static_cast<uint8_t>(Value >> (8 * i));
    }
  }
}

}  // namespace kvtest
