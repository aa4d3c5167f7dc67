/*
 * Puts partition tables on a MemDrive as raw bytes and hands the FAT work to FATVolume. Each
 * volume call builds a temporary FATVolume over the sectors from StartLBA on, so no state is kept
 * here and the caller passes the same start and shape each time.
 */
#include "support/engine/disklayout.h"

#include <cstring>

namespace kvtest {

using namespace korvane;

void WritePartitionTable(MemDrive& Drive, uint32_t LBA, const std::vector<PartSpec>& Entries) {
  // The 446 bytes before the table are not touched; slot i lies at 446 + 16 * i, so slot 2 is at
  // 478.
  uint8_t* p = Drive.At(LBA);
  for (int i = 0; i < 4; i++) {
    if (size_t(i) < Entries.size())
      SetPartition(p, i, Entries[i].Type, Entries[i].Start, Entries[i].Count, Entries[i].Status);
    else
      std::memset(p + 446 + i * 16, 0, 16);
  }
  SetSignature(p);
}

void WriteEBRChain(MemDrive& Drive, uint32_t ExtStart, const std::vector<LogicalSpec>& Logicals) {
  for (size_t i = 0; i < Logicals.size(); i++) {
    const LogicalSpec& l = Logicals[i];
    std::vector<PartSpec> e = {{0, l.Type, l.RelStart, l.Count}};
    // The link is relative to ExtStart and spans the next EBR plus its partition, while a logical
    // partition's own start counts from its EBR.
    if (i + 1 < Logicals.size())
      e.push_back({0, 0x05, Logicals[i + 1].EBROffset, Logicals[i + 1].RelStart + Logicals[i + 1].Count});
    WritePartitionTable(Drive, ExtStart + l.EBROffset, e);
  }
}

SectorSpace OnDrive(MemDrive& Drive, uint32_t StartLBA) {
  // Both functions keep this pointer, so the drive must outlive the SectorSpace.
  MemDrive* d = &Drive;
  return {[d, StartLBA](uint32_t LBA) { return d->At(StartLBA + LBA); },
          [d, StartLBA](uint32_t First, uint32_t Count) {
            // Erases the half-open range First to First + Count; sectors that were not stored cost
            // nothing.
            d->Sectors.erase(d->Sectors.lower_bound(StartLBA + First),
                             d->Sectors.lower_bound(StartLBA + First + Count));
          }};
}

void WriteVolume(MemDrive& Drive, uint32_t StartLBA, const VolumeShape& s) {
  FATVolume(OnDrive(Drive, StartLBA), s).Format();
}

uint32_t ReadFATEntry(MemDrive& Drive, uint32_t StartLBA, const VolumeShape& s, uint32_t EntryNo, int Copy) {
  return FATVolume(OnDrive(Drive, StartLBA), s).GetFAT(EntryNo, Copy);
}

void WriteFATEntry(MemDrive& Drive, uint32_t StartLBA, const VolumeShape& s, uint32_t EntryNo, uint32_t Value,
                   int Copy) {
  FATVolume(OnDrive(Drive, StartLBA), s).SetFAT(EntryNo, Value, Copy);
}

tFATType TypeOf(const VolumeShape& s) {
  int Bits = FATBitsOf(s);
  return Bits == 12 ? ft_FAT12 : Bits == 16 ? ft_FAT16 : ft_FAT32;
}

}  // namespace kvtest
