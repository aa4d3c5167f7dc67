// Name-level operations that create or remove: FAT_mkdir (one zeroed cluster holding "." and
// "..", written straight to the disk), FAT_rmdir of an empty directory and FAT_unlink of a file.
// Entries are marked deleted, and that is written to the disk, before their clusters are freed;
// the long-name parts that other systems gave an entry are marked deleted with it, in the same
// write where they share its sector. Once the entry
// is gone from the disk the removal is done: a chain that cannot be freed then is left as lost
// clusters and reported as a refused write, not as a failed removal.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

// Writes the first cluster of a new directory: "." and ".." in its first sector, zeros elsewhere.
static tIORes WriteNewDirCluster(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pEntry,
                                 uint32_t ParentClusterNo) {
  uint32_t ClusterNo = GetEntryFirstClusterNo(pFATFS, DiskNo, pEntry);
  uint8_t aSector[FAT_SECTOR_SIZE];
  memset(aSector, 0, sizeof(aSector));
  tFATDirectoryEntry* pDot = reinterpret_cast<tFATDirectoryEntry*>(aSector);
  pDot[0] = *pEntry;
  memset(pDot[0].Name, ' ', 11);
  pDot[0].Name[0] = '.';
  pDot[1] = pDot[0];
  pDot[1].Name[1] = '.';
  SetEntryFirstClusterNo(pFATFS, DiskNo, &pDot[1],
                         IsDiskRootDirCluster(GetLogicDisk(pFATFS, DiskNo), ParentClusterNo) ? 0 : ParentClusterNo);
  return WriteDirCluster(pFATFS, DiskNo, ClusterNo, aSector);
}

tIORes FAT_mkdir(tFATFS* pFATFS, const char* pPath, tModeT) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  if (Res != ior_NOT_FOUND) return Res;
  tFATDirectoryEntry Entry;
  memset(&Entry, 0, sizeof(Entry));
  if (Found.pLastNamePart == nullptr || !_8Dot3NameToDirEntryName(Found.pLastNamePart, &Entry, 1)) return ior_BAD_NAME;
  uint8_t DiskNo = Found.DiskNo;
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t ClusterNo;
  Res = FindNextFreeFATEntry(pFATFS, DiskNo, &ClusterNo);
  if (Res == ior_OK) Res = SetFATEntry(pFATFS, DiskNo, ClusterNo, GetLastClusterMarkValue(pDisk->FATType));
  if (Res != ior_OK) return Res;
  Entry.Attribute = dea_DIRECTORY;
  StampDirEntryNow(pFATFS, &Entry);
  SetEntryFirstClusterNo(pFATFS, DiskNo, &Entry, ClusterNo);
  // A cluster that no entry will own is given back: when its sectors could not be written (a
  // refused write leaves the cached FAT as it was), or when the parent has no room (ior_NO_SPACE
  // comes only before the entry is stored). Not after a changed medium, when the cached FAT is
  // no longer the one the cluster was taken from, and not once the entry may have been stored.
  // Whatever was known of a directory that once began at this cluster is not of this one.
  ForgetLookupHintsOfDir(pFATFS, DiskNo, ClusterNo);
  Res = WriteNewDirCluster(pFATFS, DiskNo, &Entry, Found.DirClusterNo);
  int16_t IsGivenBack = Res != ior_OK && Res != ior_ERR_MEDIA_CHANGED;
  if (Res == ior_OK) {
    Res = CreateNewDirEntry(pFATFS, DiskNo, Found.DirClusterNo, &Entry, &Found.ReadDirState);
    IsGivenBack = Res == ior_NO_SPACE;
  }
  if (IsGivenBack) SetFATEntry(pFATFS, DiskNo, ClusterNo, 0);
  return Res;
}

// Long-name parts, written by other systems before the entry whose name they spell out: their
// ordinal byte flags the part that comes first on disk, and each carries a checksum of the short
// name. A long name has at most 20 parts (255 characters, 13 a part).
enum : uint8_t { LONG_NAME_FIRST_PART_FLAG = 0x40 };
enum : uint16_t { LONG_NAME_MAX_PARTS = 20 };

// The checksum of the 11 stored name bytes that the entry's long-name parts carry.
static uint8_t ShortNameChecksum(const tFATDirectoryEntry* pEntry) {
  uint8_t Sum = 0;
  for (uint16_t i = 0; i < sizeof pEntry->Name; i++)
    Sum = static_cast<uint8_t>(((Sum & 1) ? 0x80 : 0) + (Sum >> 1) + pEntry->Name[i]);
  for (uint16_t i = 0; i < sizeof pEntry->Extension; i++)
    Sum = static_cast<uint8_t>(((Sum & 1) ? 0x80 : 0) + (Sum >> 1) + pEntry->Extension[i]);
  return Sum;
}

// The checksum byte of a long-name part (offset 13, which a short entry uses otherwise).
static uint8_t LongNamePartChecksum(const tFATDirectoryEntry* pPart) { return pPart->CreationTimeSecTenths; }

static int16_t IsSameDirSector(const tReadDirState* pA, const tReadDirState* pB) {
  return pA->CurrentClusterNo == pB->CurrentClusterNo && pA->CurrentSectorNo == pB->CurrentSectorNo;
}

// Marks deleted, through the images, the long-name parts directly before the entry under
// pEntryCursor that carry its checksum, up to the part flagged first. Stops at anything else, at
// the directory's start and after the most parts a name can have. The parts in the entry's own
// sector wait in its image and leave with the entry in its one write; a sector of parts before it
// is written as the walk leaves it (at its first slot, or at the last part), so that those parts
// are gone from the disk before the entry. The parts name no clusters, so they wait for no FAT.
// pNear (may be null) is a cursor of the same directory that may spare the walk from the
// directory's start when the look-back leaves the entry's cluster (StepDirPositionBackNear).
static tIORes MarkLongNameDeleted(tFATFS* pFATFS, const tReadDirState* pEntryCursor, const tFATDirectoryEntry* pEntry,
                                  const tReadDirState* pNear) {
  uint8_t Sum = ShortNameChecksum(pEntry);
  tReadDirState Cursor = *pEntryCursor, Pending = *pEntryCursor;
  tFATDirectoryEntry Part, PendingPart;
  for (uint16_t i = 0; i < LONG_NAME_MAX_PARTS; i++) {
    if (IsAtFirstDirSlot(pFATFS, &Cursor)) break;
    tIORes Res = StepDirPositionBackNear(pFATFS, &Cursor, pNear);
    if (Res == ior_OK) Res = ReadDirEntry(pFATFS, &Cursor, &Part, 0);
    if (Res != ior_OK) return Res;
    if (Part.Attribute != dea_LONG_NAME || Part.Name[0] == FAT_ENTRY_DELETED || LongNamePartChecksum(&Part) != Sum)
      break;
    int16_t IsFirstPart = (Part.Name[0] & LONG_NAME_FIRST_PART_FLAG) != 0;
    Part.Name[0] = FAT_ENTRY_DELETED;
    int16_t IsLeavingSector = !IsSameDirSector(&Cursor, pEntryCursor) && (Cursor.SectorPosition == 0 || IsFirstPart);
    Res = IsLeavingSector ? WriteDirEntryThrough(pFATFS, &Cursor, &Part) : WriteDirRemoval(pFATFS, &Cursor, &Part);
    if (Res != ior_OK) return Res;
    Pending = IsLeavingSector ? *pEntryCursor : Cursor;
    PendingPart = Part;
    if (IsFirstPart) break;
  }
  // Parts cut short of their first one may leave a sector before the entry's unwritten.
  return IsSameDirSector(&Pending, pEntryCursor) ? ior_OK : WriteDirEntryThrough(pFATFS, &Pending, &PendingPart);
}

// Marks the found entry deleted through the lookup's cursor, with its long-name parts, and writes
// it to the disk at once: its clusters may be freed only once no entry on the disk names them,
// and the command that removes it must know whether the disk holds the change. The parts go
// first (those in another sector are written before the entry's), so that no refusal leaves parts
// on the disk without their entry; when the entry's own write is refused it stays, and so do the
// parts beside it, given up with its sector.
static tIORes MarkEntryDeleted(tFATFS* pFATFS, tFindDirEntryRes* pFound) {
  tIORes Res = MarkLongNameDeleted(pFATFS, &pFound->ReadDirState, &pFound->DirEntry, nullptr);
  if (Res != ior_OK) return Res;
  tFATDirectoryEntry Entry = pFound->DirEntry;
  Entry.Name[0] = FAT_ENTRY_DELETED;
  return WriteDirEntryThrough(pFATFS, &pFound->ReadDirState, &Entry);
}

tIORes FAT_rmdir(tFATFS* pFATFS, const char* pPath) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  if (Res != ior_DIR_FOUND) return Res;
  uint8_t DiskNo = Found.DiskNo;
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t T = GetEntryFirstClusterNo(pFATFS, DiskNo, &Found.DirEntry);
  if (IsRootResult(&Found) || IsDiskRootDirCluster(pDisk, T) || T == pDisk->CurrentDirClusterNo ||
      (Found.DirEntry.Attribute & dea_READ_ONLY))
    return ior_PROHIBITED;
  Res = CheckDirIsEmpty(pFATFS, DiskNo, T);
  if (Res == ior_OK) Res = MarkEntryDeleted(pFATFS, &Found);
  if (Res == ior_OK) {
    ForgetLookupHintsOfDir(pFATFS, DiskNo, T);
    FreeChainOfGoneEntry(pFATFS, DiskNo, T);
  }
  return Res;
}

// The lookup and the checks of a file's removal: ior_OK with the file found, else why not.
static tIORes FindRemovableFile(tFATFS* pFATFS, const char* filename, tFindDirEntryRes* pFound) {
  tIORes Res = FindDirectoryEntry(pFATFS, filename, pFound);
  if (Res != ior_FILE_FOUND) return Res;
  if ((pFound->DirEntry.Attribute & (dea_VOLUME_ID | dea_READ_ONLY)) || FindOpenFile(pFATFS, &pFound->ReadDirState))
    return ior_PROHIBITED;
  return CheckFileChain(pFATFS, pFound->DiskNo, &pFound->DirEntry);
}

tIORes FAT_unlink(tFATFS* pFATFS, const char* filename) {
  tFindDirEntryRes Found;
  tIORes Res = FindRemovableFile(pFATFS, filename, &Found);
  if (Res == ior_OK) Res = MarkEntryDeleted(pFATFS, &Found);
  if (Res == ior_OK)
    FreeChainOfGoneEntry(pFATFS, Found.DiskNo, GetEntryFirstClusterNo(pFATFS, Found.DiskNo, &Found.DirEntry));
  return Res;
}

tIORes FAT_unlinkLater(tFATFS* pFATFS, const char* filename, int16_t* pMustSettleFirst) {
  *pMustSettleFirst = 0;
  tFindDirEntryRes Found;
  tIORes Res = FindRemovableFile(pFATFS, filename, &Found);
  if (Res != ior_OK) return Res;
  if (!CanAddPendingRemoval(pFATFS, &Found.ReadDirState)) {
    *pMustSettleFirst = 1;
    return ior_OK;
  }
  // The entry is marked deleted in its cached sector only: it waits for no FAT, and its chain is
  // freed once the sector is on the disk. Its long-name parts are marked with it: those beside it
  // leave in that same write, and a sector of parts before it is written at once, before it.
  // The sector of the removals before (settled, or this one's own) is where the look-back of a
  // DEL of a whole directory leaves a cluster for.
  tFATDirectoryEntry Entry = Found.DirEntry;
  Entry.Name[0] = FAT_ENTRY_DELETED;
  Res = WriteDirRemoval(pFATFS, &Found.ReadDirState, &Entry);
  if (Res != ior_OK) return Res;
  MarkLongNameDeleted(pFATFS, &Found.ReadDirState, &Found.DirEntry, LastRemovalsSector(pFATFS));
  AddPendingRemoval(pFATFS, &Found.ReadDirState, GetEntryFirstClusterNo(pFATFS, Found.DiskNo, &Entry));
  return ior_OK;
}

}  // namespace korvane
