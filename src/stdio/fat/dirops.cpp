// Name-level operations that create or remove: FAT_mkdir (one zeroed cluster holding "." and
// "..", written straight to the disk), FAT_rmdir of an empty directory and FAT_unlink of a file.
// Entries are marked deleted, and that is written to the disk, before their clusters are freed.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

// Writes the first cluster of a new directory: "." and ".." in its first sector, zeros elsewhere.
static tIORes WriteNewDirCluster(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pEntry,
                                 uint32_t ParentClusterNo) {
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t ClusterNo = GetEntryFirstClusterNo(pFATFS, DiskNo, pEntry);
  uint8_t aSector[FAT_SECTOR_SIZE];
  memset(aSector, 0, sizeof(aSector));
  tFATDirectoryEntry* pDot = reinterpret_cast<tFATDirectoryEntry*>(aSector);
  pDot[0] = *pEntry;
  memset(pDot[0].Name, ' ', 11);
  pDot[0].Name[0] = '.';
  pDot[1] = pDot[0];
  pDot[1].Name[1] = '.';
  SetEntryFirstClusterNo(pFATFS, DiskNo, &pDot[1], IsDiskRootDirCluster(pDisk, ParentClusterNo) ? 0 : ParentClusterNo);

  uint32_t LBA = GetClusterLBA(&pDisk->BPB, ClusterNo);
  tIORes Res = DiskWriteSectorLBA(pFATFS, DiskNo, LBA, 1, aSector);
  if (Res != ior_OK) return Res;
  memset(aSector, 0, 2 * sizeof(tFATDirectoryEntry));
  for (uint32_t i = 1; i < pDisk->BPB.BPB1.SectorsPerCluster; i++) {
    Res = DiskWriteSectorLBA(pFATFS, DiskNo, LBA + i, 1, aSector);
    if (Res != ior_OK) return Res;
  }
  return ior_OK;
}

int16_t FAT_mkdir(tFATFS* pFATFS, tIORes* pIORes, const char* pPath, tModeT) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  if (Res != ior_NOT_FOUND) {
    *pIORes = Res;
    return 0;
  }
  tFATDirectoryEntry Entry;
  memset(&Entry, 0, sizeof(Entry));
  if (Found.pLastNamePart == nullptr || !_8Dot3NameToDirEntryName(Found.pLastNamePart, &Entry, 1)) {
    *pIORes = ior_BAD_NAME;
    return 0;
  }
  uint8_t DiskNo = Found.DiskNo;
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t ClusterNo;
  Res = FindNextFreeFATEntry(pFATFS, DiskNo, &ClusterNo);
  if (Res == ior_OK) Res = SetFATEntry(pFATFS, DiskNo, ClusterNo, GetLastClusterMarkValue(pDisk->FATType));
  if (Res != ior_OK) {
    *pIORes = Res;
    return 0;
  }
  Entry.Attribute = dea_DIRECTORY;
  StampDirEntryNow(pFATFS, &Entry);
  SetEntryFirstClusterNo(pFATFS, DiskNo, &Entry, ClusterNo);
  // A cluster that no entry will own is given back: when its sectors could not be written (a
  // refused write leaves the cached FAT as it was), or when the parent has no room (ior_NO_SPACE
  // comes only before the entry is stored). Not after a changed medium, when the cached FAT is
  // no longer the one the cluster was taken from, and not once the entry may have been stored.
  Res = WriteNewDirCluster(pFATFS, DiskNo, &Entry, Found.DirClusterNo);
  int16_t IsGivenBack = Res != ior_OK && Res != ior_ERR_MEDIA_CHANGED;
  if (Res == ior_OK) {
    Res = CreateNewDirEntry(pFATFS, DiskNo, Found.DirClusterNo, &Entry, &Found.ReadDirState);
    IsGivenBack = Res == ior_NO_SPACE;
  }
  if (IsGivenBack) SetFATEntry(pFATFS, DiskNo, ClusterNo, 0);
  *pIORes = Res;
  return Res == ior_OK;
}

// ior_OK when the directory holds nothing but dot, deleted and long-name entries.
static tIORes CheckDirIsEmpty(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo) {
  tReadDirState Cursor;
  tFATDirectoryEntry Entry;
  InitReadDirState(pFATFS, &Cursor, DiskNo, DirClusterNo);
  for (;;) {
    tIORes Res = ReadDirEntry(pFATFS, &Cursor, &Entry, 1);
    if (Res == ior_NOT_FOUND) return ior_OK;
    if (Res != ior_OK) return Res;
    if (Entry.Name[0] == 0x00) return ior_OK;
    if (Entry.Name[0] == '.' || IsDeletedOrLongName(&Entry)) continue;
    return ior_PROHIBITED;
  }
}

// Marks the found entry deleted through the lookup's cursor, and when it owns clusters writes it
// to the disk at once: they may be freed only once no entry on the disk names them. On failure
// the entry stays.
static tIORes MarkEntryDeleted(tFATFS* pFATFS, tFindDirEntryRes* pFound) {
  tFATDirectoryEntry Entry = pFound->DirEntry;
  Entry.Name[0] = 0xE5;
  if (GetEntryFirstClusterNo(pFATFS, pFound->DiskNo, &Entry) == 0)
    return WriteDirEntry(pFATFS, &pFound->ReadDirState, &Entry, 0);
  return WriteDirEntryThrough(pFATFS, &pFound->ReadDirState, &Entry);
}

int16_t FAT_rmdir(tFATFS* pFATFS, tIORes* pIORes, const char* pPath) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  if (Res != ior_DIR_FOUND) {
    *pIORes = Res;
    return 0;
  }
  uint8_t DiskNo = Found.DiskNo;
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t T = GetEntryFirstClusterNo(pFATFS, DiskNo, &Found.DirEntry);
  if (IsRootResult(&Found) || IsDiskRootDirCluster(pDisk, T) || T == pDisk->CurrentDirClusterNo ||
      (Found.DirEntry.Attribute & dea_READ_ONLY)) {
    *pIORes = ior_PROHIBITED;
    return 0;
  }
  Res = CheckDirIsEmpty(pFATFS, DiskNo, T);
  if (Res == ior_OK) Res = MarkEntryDeleted(pFATFS, &Found);
  if (Res == ior_OK) Res = TruncateClusterChain(pFATFS, DiskNo, T, 0);
  *pIORes = Res;
  return Res == ior_OK;
}

int16_t FAT_unlink(tFATFS* pFATFS, tIORes* pIORes, const char* filename) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, filename, &Found);
  if (Res != ior_FILE_FOUND) {
    *pIORes = Res;
    return 0;
  }
  if ((Found.DirEntry.Attribute & (dea_VOLUME_ID | dea_READ_ONLY)) || FindOpenFile(pFATFS, &Found.ReadDirState)) {
    *pIORes = ior_PROHIBITED;
    return 0;
  }
  if (!IsFileFirstClusterSound(pFATFS, Found.DiskNo, &Found.DirEntry)) {
    *pIORes = ior_ERR_IO;
    return 0;
  }
  Res = MarkEntryDeleted(pFATFS, &Found);
  if (Res == ior_OK)
    Res = TruncateClusterChain(pFATFS, Found.DiskNo, GetEntryFirstClusterNo(pFATFS, Found.DiskNo, &Found.DirEntry), 0);
  *pIORes = Res;
  return Res == ior_OK;
}

}  // namespace korvane
