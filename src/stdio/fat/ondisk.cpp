// Partition types, FAT entry values and directory entry fields: the pure interpretation of the
// on-disk structures that every other part of the engine shares.
#include "stdio/fat/fatint.h"

namespace korvane {

const tTypeAndString aPartitionTypeAndString[9] = {
    {0x00, "UNKNOWN PARTITION"},
    {0x01, "DOS FAT12 PARTITION"},
    {0x04, "DOS FAT16 (<32MB) PARTITION"},
    {0x05, "DOS EXTENDED PARTITION"},
    {0x06, "DOS FAT16 (>=32MB) PARTITION"},
    {0x0B, "WIN FAT32 PARTITION"},
    {0x0C, "WIN FAT32 (LBA) PARTITION"},
    {0x0E, "WIN FAT16 (>=32MB,LBA) PARTITION"},
    {0x0F, "WIN EXTENDED (LBA) PARTITION"},
};

const tTypeAndString aFileSystemTypeAndString[4] = {
    {ft_UNKNOWN, "UNKNOWN"},
    {ft_FAT12, "FAT12"},
    {ft_FAT16, "FAT16"},
    {ft_FAT32, "FAT32"},
};

int16_t IsPrimaryPartition(uint8_t PartitionType) {
  switch (PartitionType) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
      return 1;
    default:
      return 0;
  }
}

int16_t IsExtendedPartition(uint8_t PartitionType) {
  return PartitionType == 0x05 || PartitionType == 0x0F;
}

// Both tables keep their "unknown" text in the row whose Type is 0.
static const char* FindTypeString(const tTypeAndString* pTable, uint16_t RowsCount, uint8_t Type) {
  for (uint16_t i = 0; i < RowsCount; i++)
    if (pTable[i].Type == Type) return pTable[i].pString;
  for (uint16_t i = 0; i < RowsCount; i++)
    if (pTable[i].Type == 0) return pTable[i].pString;
  return "";
}

const char* GetPartitionTypeString(uint8_t PartitionType) {
  return FindTypeString(aPartitionTypeAndString, 9, PartitionType);
}

const char* GetFileSystemTypeString(tFATType FATType) {
  // A value that does not fit the table's 8-bit key is unknown, not a row after truncation.
  if (FATType < 0 || FATType > 255) return FindTypeString(aFileSystemTypeAndString, 4, 0);
  return FindTypeString(aFileSystemTypeAndString, 4, static_cast<uint8_t>(FATType));
}

tFATEntryType GetFATEntryType(tFATType FATType, uint32_t FATEntryValue) {
  uint32_t Mask;
  switch (FATType) {
    case ft_FAT12: Mask = 0xFFFu; break;
    case ft_FAT16: Mask = 0xFFFFu; break;
    case ft_FAT32: Mask = 0x0FFFFFFFu; break;
    default: return fet_BAD_CLUSTER;
  }
  // The end marks fill the top eight values of the width, the bad mark sits just below them.
  uint32_t Value = FATEntryValue & Mask;
  if (Value >= (Mask & ~7u)) return fet_LAST_CLUSTER;
  if (Value == (Mask & ~7u) - 1) return fet_BAD_CLUSTER;
  if (Value == 0) return fet_FREE_CLUSTER;
  return fet_CLUSTER;
}

uint32_t GetLastClusterMarkValue(tFATType FATType) {
  switch (FATType) {
    case ft_FAT12: return 0xFFFu;
    case ft_FAT16: return 0xFFFFu;
    case ft_FAT32: return 0x0FFFFFFFu;
    default: return 0;
  }
}

int16_t IsPermanentError(tIORes Res) {
  return Res == ior_ERR_IO || Res == ior_ERR_MEDIA_CHANGED;
}

uint32_t GetDirEntryFirstClusterNo(const tFATDirectoryEntry* pDirEntry) {
  return (static_cast<uint32_t>(pDirEntry->FirstClusterHiWord) << 16) | pDirEntry->FirstClusterLoWord;
}

void SetDirEntryFirstClusterNo(tFATDirectoryEntry* pDirEntry, uint32_t ClusterNo) {
  pDirEntry->FirstClusterHiWord = static_cast<uint16_t>(ClusterNo >> 16);
  pDirEntry->FirstClusterLoWord = static_cast<uint16_t>(ClusterNo & 0xFFFFu);
}

void SetDirEntryWriteDateAndTime(tFATDirectoryEntry* pDirEntry, uint16_t Year, uint16_t Month, uint16_t Day,
                                 uint16_t Hour, uint16_t Minute, uint16_t Second) {
  pDirEntry->LastWriteTime =
      static_cast<uint16_t>(((Hour & 0x1Fu) << 11) | ((Minute & 0x3Fu) << 5) | ((Second & 0x3Fu) >> 1));
  pDirEntry->LastWriteDate = static_cast<uint16_t>(((static_cast<uint16_t>(Year - 1980u) & 0x7Fu) << 9) |
                                                   ((Month & 0x0Fu) << 5) | (Day & 0x1Fu));
}

void GetDirEntryWriteDateAndTime(const tFATDirectoryEntry* pDirEntry, uint16_t* pYear, uint16_t* pMonth,
                                 uint16_t* pDay, uint16_t* pHour, uint16_t* pMinute, uint16_t* pSecond) {
  uint16_t Date = pDirEntry->LastWriteDate;
  uint16_t Time = pDirEntry->LastWriteTime;
  *pYear = static_cast<uint16_t>(((Date >> 9) & 0x7Fu) + 1980u);
  *pMonth = static_cast<uint16_t>((Date >> 5) & 0x0Fu);
  *pDay = static_cast<uint16_t>(Date & 0x1Fu);
  *pHour = static_cast<uint16_t>((Time >> 11) & 0x1Fu);
  *pMinute = static_cast<uint16_t>((Time >> 5) & 0x3Fu);
  *pSecond = static_cast<uint16_t>((Time & 0x1Fu) * 2u);
}

}  // namespace korvane
