// Partition types, the encoding of FAT entries of each width (the one table of what differs
// between FAT12, FAT16 and FAT32 entries) and their values, and directory entry fields: the pure
// interpretation of the on-disk structures that every other part of the engine shares.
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
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E: return 1;
    default: return 0;
  }
}

int16_t IsExtendedPartition(uint8_t PartitionType) { return PartitionType == 0x05 || PartitionType == 0x0F; }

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

static uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
static void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Two FAT12 entries share three bytes: an even entry is the low 12 bits of the word at its first
// byte, an odd one the high 12 bits; the other four bits of the word belong to the neighbour.
static uint32_t GetFAT12Entry(const uint8_t* p, uint32_t EntryNo) {
  return (EntryNo & 1) ? static_cast<uint32_t>(GetWord(p) >> 4) : static_cast<uint32_t>(GetWord(p) & 0x0FFFu);
}
static void PutFAT12Entry(uint8_t* p, uint32_t EntryNo, uint32_t Value) {
  uint16_t Word = GetWord(p);
  if (EntryNo & 1)
    Word = static_cast<uint16_t>((Word & 0x000Fu) | ((Value & 0x0FFFu) << 4));
  else
    Word = static_cast<uint16_t>((Word & 0xF000u) | (Value & 0x0FFFu));
  PutWord(p, Word);
}
static uint32_t GetFAT16Entry(const uint8_t* p, uint32_t) { return GetWord(p); }
static void PutFAT16Entry(uint8_t* p, uint32_t, uint32_t Value) { PutWord(p, static_cast<uint16_t>(Value & 0xFFFFu)); }
// The top 4 bits of a FAT32 entry are reserved.
static uint32_t GetFAT32Entry(const uint8_t* p, uint32_t) {
  return (static_cast<uint32_t>(GetWord(p)) | (static_cast<uint32_t>(GetWord(p + 2)) << 16)) & 0x0FFFFFFFu;
}

static const tFATEntryOps aFATEntryOps[3] = {
    {ft_FAT12, 12, 2, 0xFFFu, 0, 0, GetFAT12Entry, PutFAT12Entry},
    {ft_FAT16, 16, 2, 0xFFFFu, 0, 0, GetFAT16Entry, PutFAT16Entry},
    {ft_FAT32, 32, 4, 0x0FFFFFFFu, 1, 1, GetFAT32Entry, nullptr},
};

const tFATEntryOps* GetFATEntryOps(tFATType FATType) {
  for (const tFATEntryOps& Ops : aFATEntryOps)
    if (Ops.FATType == FATType) return &Ops;
  return nullptr;
}

tFATEntryType GetFATEntryType(tFATType FATType, uint32_t FATEntryValue) {
  const tFATEntryOps* pOps = GetFATEntryOps(FATType);
  if (pOps == nullptr) return fet_BAD_CLUSTER;
  // The end marks fill the top eight values of the width, the bad mark sits just below them.
  uint32_t Mask = pOps->ValueMask;
  uint32_t Value = FATEntryValue & Mask;
  if (Value >= (Mask & ~7u)) return fet_LAST_CLUSTER;
  if (Value == (Mask & ~7u) - 1) return fet_BAD_CLUSTER;
  if (Value == 0) return fet_FREE_CLUSTER;
  return fet_CLUSTER;
}

uint32_t GetLastClusterMarkValue(tFATType FATType) {
  const tFATEntryOps* pOps = GetFATEntryOps(FATType);
  return pOps != nullptr ? pOps->ValueMask : 0;
}

int16_t IsPermanentError(tIORes Res) {
  return Res == ior_ERR_IO || Res == ior_ERR_CORRUPT || Res == ior_ERR_MEDIA_CHANGED;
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

void GetDirEntryWriteDateAndTime(const tFATDirectoryEntry* pDirEntry, uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay,
                                 uint16_t* pHour, uint16_t* pMinute, uint16_t* pSecond) {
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
