// The FAT on-disk format: partition tables, the boot sector with its BPB, the FAT32 FSInfo
// sector and the directory entry, all little-endian and byte-packed, each size and offset checked
// at compile time. It holds nothing of the engine, so that whatever reads or writes these
// structures (the engine, the BIOS layer, the tests) needs nothing else of it.
#ifndef KORVANE_STDIO_FAT_ONDISK_H
#define KORVANE_STDIO_FAT_ONDISK_H

#include <cstddef>
#include <cstdint>

namespace korvane {

struct __attribute__((packed)) tCHSSectorPos {
  uint8_t Head;
  uint16_t PackedCylSec;  // bits 0-5 sector (from 1), 6-7 cylinder bits 8-9, 8-15 cylinder bits 0-7
};
static_assert(sizeof(tCHSSectorPos) == 3);

struct __attribute__((packed)) tPartitionEntry {
  uint8_t PartitionStatus;  // 0x80 = active
  tCHSSectorPos StartSectorCHS;
  uint8_t PartitionType;
  tCHSSectorPos EndSectorCHS;
  uint32_t StartSectorLBA;  // absolute in an MBR; relative in an EBR; absolute in tLogicDiskLocation
  uint32_t SectorsCount;
};
static_assert(sizeof(tPartitionEntry) == 16);
static_assert(offsetof(tPartitionEntry, PartitionType) == 4);
static_assert(offsetof(tPartitionEntry, StartSectorLBA) == 8);
static_assert(offsetof(tPartitionEntry, SectorsCount) == 12);

// The master boot record and every extended boot record.
struct __attribute__((packed)) tPartitionSector {
  uint8_t aBootCode[446];
  tPartitionEntry aPartitions[4];
  uint16_t Signature0xAA55;
};
static_assert(sizeof(tPartitionSector) == 512);
static_assert(offsetof(tPartitionSector, aPartitions) == 446);
static_assert(offsetof(tPartitionSector, Signature0xAA55) == 510);

struct __attribute__((packed)) tFATBPB1 {
  uint16_t BytesPerSector;
  uint8_t SectorsPerCluster;
  uint16_t ReservedSectorsCount;
  uint8_t NumberOfFATs;
  uint16_t RootEntriesCount;  // 0: the root directory is a cluster chain (FAT32 layout)
  uint16_t TotalSectorsCount16;
  uint8_t MediaType;
  uint16_t SectorsPerFAT1x;
  uint16_t SectorsPerTrack;
  uint16_t HeadsPerCylinder;
  uint32_t HiddenSectorsCount;
  uint32_t TotalSectorsCount32;
};
static_assert(sizeof(tFATBPB1) == 25);
static_assert(offsetof(tFATBPB1, SectorsPerCluster) == 2);
static_assert(offsetof(tFATBPB1, ReservedSectorsCount) == 3);
static_assert(offsetof(tFATBPB1, NumberOfFATs) == 5);
static_assert(offsetof(tFATBPB1, RootEntriesCount) == 6);
static_assert(offsetof(tFATBPB1, TotalSectorsCount16) == 8);
static_assert(offsetof(tFATBPB1, MediaType) == 10);
static_assert(offsetof(tFATBPB1, SectorsPerFAT1x) == 11);
static_assert(offsetof(tFATBPB1, SectorsPerTrack) == 13);
static_assert(offsetof(tFATBPB1, HeadsPerCylinder) == 15);
static_assert(offsetof(tFATBPB1, HiddenSectorsCount) == 17);
static_assert(offsetof(tFATBPB1, TotalSectorsCount32) == 21);

struct __attribute__((packed)) tFATBPB2FAT1x {
  uint8_t DriveNumber;
  uint8_t reserved1;
  uint8_t ExtendedBootSignature;
  uint32_t VolumeSerialNumber;
  uint8_t VolumeLabel[11];
  uint8_t FileSystemName[8];
  uint8_t aBootCode1x[28];
};
static_assert(sizeof(tFATBPB2FAT1x) == 54);
static_assert(offsetof(tFATBPB2FAT1x, VolumeSerialNumber) == 3);
static_assert(offsetof(tFATBPB2FAT1x, VolumeLabel) == 7);
static_assert(offsetof(tFATBPB2FAT1x, FileSystemName) == 18);
static_assert(offsetof(tFATBPB2FAT1x, aBootCode1x) == 26);

struct __attribute__((packed)) tFATBPB2FAT32 {
  uint32_t SectorsPerFAT32;
  uint16_t ExtendedFlags;
  uint16_t FSVersion;
  uint32_t RootDirectoryClusterNo;
  uint16_t FSInfoSectorNo;
  uint16_t BackupBootSectorNo;
  uint8_t reserved[12];
  uint8_t DriveNumber;
  uint8_t reserved1;
  uint8_t ExtendedBootSignature;
  uint32_t VolumeSerialNumber;
  uint8_t VolumeLabel[11];
  uint8_t FileSystemName[8];
};
static_assert(sizeof(tFATBPB2FAT32) == 54);
static_assert(offsetof(tFATBPB2FAT32, RootDirectoryClusterNo) == 8);
static_assert(offsetof(tFATBPB2FAT32, FSInfoSectorNo) == 12);
static_assert(offsetof(tFATBPB2FAT32, DriveNumber) == 28);
static_assert(offsetof(tFATBPB2FAT32, VolumeSerialNumber) == 31);
static_assert(offsetof(tFATBPB2FAT32, FileSystemName) == 46);

union __attribute__((packed)) tFATBPB2 {
  tFATBPB2FAT1x FAT1x;
  tFATBPB2FAT32 FAT32;
};
static_assert(sizeof(tFATBPB2) == 54);

struct __attribute__((packed)) tFATBPB {
  tFATBPB1 BPB1;
  tFATBPB2 BPB2;
};
static_assert(sizeof(tFATBPB) == 79);
static_assert(offsetof(tFATBPB, BPB2) == 25);

struct __attribute__((packed)) tFATBootSector {
  uint8_t aJump[3];
  uint8_t OEMName[8];
  tFATBPB BPB;
  uint8_t aBootCode32[420];
  uint16_t Signature0xAA55;
};
static_assert(sizeof(tFATBootSector) == 512);
static_assert(offsetof(tFATBootSector, BPB) == 11);
static_assert(offsetof(tFATBootSector, aBootCode32) == 90);
static_assert(offsetof(tFATBootSector, Signature0xAA55) == 510);

struct __attribute__((packed)) tFAT32FSInfoSector {
  uint32_t LeadingSignature0x41615252;
  uint8_t reserved1[480];
  uint32_t StrucSignature0x61417272;
  uint32_t LastKnownFreeClusterCount;  // never read nor written by the engine
  uint32_t FirstClusterToCheckIfFree;
  uint8_t reserved2[12];
  uint32_t TrailingSignature0xAA550000;
};
static_assert(sizeof(tFAT32FSInfoSector) == 512);
static_assert(offsetof(tFAT32FSInfoSector, StrucSignature0x61417272) == 484);
static_assert(offsetof(tFAT32FSInfoSector, LastKnownFreeClusterCount) == 488);
static_assert(offsetof(tFAT32FSInfoSector, FirstClusterToCheckIfFree) == 492);
static_assert(offsetof(tFAT32FSInfoSector, TrailingSignature0xAA550000) == 508);

struct __attribute__((packed)) tFATDirectoryEntry {
  uint8_t Name[8];  // upper case, space padded; Name[0] may be one of the FAT_ENTRY_ markers
  uint8_t Extension[3];
  uint8_t Attribute;  // tFATDirEntryAttribute bits; dea_LONG_NAME marks a long-name entry
  uint8_t WinNTreserved;
  uint8_t CreationTimeSecTenths;
  uint16_t CreationTime2Secs;
  uint16_t CreationDate;
  uint16_t LastAccessDate;
  uint16_t FirstClusterHiWord;
  uint16_t LastWriteTime;  // bits 11-15 hour, 5-10 minute, 0-4 seconds / 2
  uint16_t LastWriteDate;  // bits 9-15 year - 1980, 5-8 month, 0-4 day
  uint16_t FirstClusterLoWord;
  uint32_t Size;
};
static_assert(sizeof(tFATDirectoryEntry) == 32);
static_assert(offsetof(tFATDirectoryEntry, Attribute) == 11);
static_assert(offsetof(tFATDirectoryEntry, FirstClusterHiWord) == 20);
static_assert(offsetof(tFATDirectoryEntry, LastWriteTime) == 22);
static_assert(offsetof(tFATDirectoryEntry, LastWriteDate) == 24);
static_assert(offsetof(tFATDirectoryEntry, FirstClusterLoWord) == 26);
static_assert(offsetof(tFATDirectoryEntry, Size) == 28);

// The on-disk markers of a directory entry's first name byte, and the entry's size.
enum : uint8_t {
  FAT_ENTRY_NEVER_USED = 0x00,  // this entry and every one after it in the directory are unused
  FAT_ENTRY_DELETED = 0xE5,
  FAT_ENTRY_E5_ESCAPE = 0x05,  // stands for a name whose first character is E5h
};
enum : uint16_t { FAT_DIR_ENTRY_SIZE = 32 };
static_assert(sizeof(tFATDirectoryEntry) == FAT_DIR_ENTRY_SIZE);

}  // namespace korvane

#endif
