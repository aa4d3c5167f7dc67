// The FAT volume builder (support/images/fatvolume.h) on the engine tests' memory drives: partition
// tables (an MBR, an extended partition with a chain of EBRs), volumes formatted at a sector of
// a MemDrive, and FAT entries read or written as the image holds them.
#ifndef KV_TESTS_SUPPORT_DISKLAYOUT_H
#define KV_TESTS_SUPPORT_DISKLAYOUT_H

#include <cstdint>
#include <vector>

#include "support/images/fatvolume.h"
#include "support/engine/memdisk.h"

namespace kvtest {

struct PartSpec {
  uint8_t Status;  // 0x80 = active
  uint8_t Type;
  uint32_t Start;
  uint32_t Count;
};

// Writes up to four entries (slot order; the other slots cleared) and the 0xAA55 signature into
// the sector at LBA.
void WritePartitionTable(MemDrive& Drive, uint32_t LBA, const std::vector<PartSpec>& Entries);

// One logical partition: its EBR lies at ExtStart + EBROffset, the partition at RelStart
// sectors after its EBR.
struct LogicalSpec {
  uint32_t EBROffset;
  uint8_t Type;
  uint32_t RelStart;
  uint32_t Count;
};
// Writes the EBR chain of an extended partition starting at ExtStart: each EBR holds its logical
// partition in slot 0 and the link to the next EBR (relative to ExtStart) in slot 1.
void WriteEBRChain(MemDrive& Drive, uint32_t ExtStart, const std::vector<LogicalSpec>& Logicals);

// The sectors of Drive from StartLBA on; zeroed sectors are dropped from the sparse drive.
SectorSpace OnDrive(MemDrive& Drive, uint32_t StartLBA);

// Formats the volume of Shape at StartLBA (FATVolume::Format).
void WriteVolume(MemDrive& Drive, uint32_t StartLBA, const VolumeShape& Shape);

// FAT entries as stored in the image: copy Copy of the FAT of the volume at StartLBA.
uint32_t ReadFATEntry(MemDrive& Drive, uint32_t StartLBA, const VolumeShape& Shape, uint32_t EntryNo, int Copy = 0);
void WriteFATEntry(MemDrive& Drive, uint32_t StartLBA, const VolumeShape& Shape, uint32_t EntryNo, uint32_t Value,
                   int Copy = -1);  // -1: every copy
korvane::tFATType TypeOf(const VolumeShape& Shape);

}  // namespace kvtest

#endif
