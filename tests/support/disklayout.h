// Builders for test images: partition tables (an MBR, an extended partition with a chain of
// EBRs) and small FAT volumes written straight into a MemDrive, with their BPB, FAT copies and
// (FAT32) FSInfo sector, plus direct access to FAT entries on the image. The presets are the
// smallest volumes of each FAT type.
#ifndef KV_TESTS_SUPPORT_DISKLAYOUT_H
#define KV_TESTS_SUPPORT_DISKLAYOUT_H

#include <cstdint>
#include <vector>

#include "support/memdisk.h"

namespace kvtest {

struct PartSpec {
  uint8_t Status;  // 0x80 = active
  uint8_t Type;
  uint32_t Start;
  uint32_t Count;
};

// Writes up to four entries (slot order) and the 0xAA55 signature into the sector at LBA.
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

struct VolumeSpec {
  uint32_t TotalSectors;
  uint8_t SectorsPerCluster;
  uint16_t ReservedSectors;
  uint8_t NumberOfFATs;
  uint16_t RootEntries;  // 0: FAT32 layout
  uint32_t SectorsPerFAT;
  uint32_t Serial;
  uint32_t RootCluster = 2;   // FAT32 layout
  uint16_t FSInfoSector = 1;  // FAT32 layout
  uint32_t FSInfoHint = 0xFFFFFFFFu;
};

VolumeSpec Floppy1440(uint32_t Serial = 0x12345678);  // FAT12, 2847 clusters
VolumeSpec SmallFAT12(uint32_t Serial = 0x1212);      // FAT12, 100 clusters, FAT of 1 sector
VolumeSpec SmallFAT16(uint32_t Serial = 0x1616);      // FAT16, 19809 clusters
VolumeSpec SmallFAT32(uint32_t Serial = 0x3232);      // FAT32, 68882 clusters

// Writes the boot sector (BPB and signature), clears the FAT copies and sets entries 0 and 1
// (and the root cluster's end mark on FAT32), and writes the FSInfo sector on FAT32.
void WriteVolume(MemDrive& Drive, uint32_t StartLBA, const VolumeSpec& Spec);

// FAT entries as stored in the image: copy Copy of the FAT of the volume at StartLBA.
uint32_t ReadFATEntry(MemDrive& Drive, uint32_t StartLBA, const VolumeSpec& Spec, uint32_t EntryNo, int Copy = 0);
void WriteFATEntry(MemDrive& Drive, uint32_t StartLBA, const VolumeSpec& Spec, uint32_t EntryNo, uint32_t Value,
                   int Copy = -1);  // -1: every copy
korvane::tFATType TypeOf(const VolumeSpec& Spec);

}  // namespace kvtest

#endif
