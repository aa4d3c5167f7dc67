// Queries and changes of what an entry says: FAT_access, FAT_stat, FAT_chmod (the read-only bit)
// and FAT_utime (the last-write date and time). Changes are rewritten in place through the
// lookup's cursor. An attribute is written to the disk at once, so that a refusal fails the call
// that made it (ATTRIB reports it on the file's line); a time stamp waits in the cached sector
// for the next write-back, since the shell's copy stamps each file it has just closed and does not
// look at the outcome: a write of its own would cost every copy a sector write and change nothing
// the copy reports. The root directory, which has no entry, is never written.
#include "stdio/fat/fatdir.h"

namespace korvane {

// Looks the path up; ior_OK when it names a file or a directory.
static tIORes FindFileOrDir(tFATFS* pFATFS, const char* pPath, tFindDirEntryRes* pFound) {
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, pFound);
  return (Res == ior_FILE_FOUND || Res == ior_DIR_FOUND) ? ior_OK : Res;
}

tIORes FAT_access(tFATFS* pFATFS, const char* filename, tAccessMode amode) {
  tFindDirEntryRes Found;
  tIORes Res = FindFileOrDir(pFATFS, filename, &Found);
  if (Res != ior_OK) return Res;
  uint8_t Attribute = Found.DirEntry.Attribute;
  if (amode == am_F_OK || (Attribute & dea_DIRECTORY)) return ior_OK;
  if ((Attribute & dea_VOLUME_ID) || ((amode & am_W_OK) && (Attribute & dea_READ_ONLY))) return ior_PROHIBITED;
  return ior_OK;
}

tIORes FAT_stat(tFATFS* pFATFS, const char* path, tFATFileStatus* pStatus) {
  tFindDirEntryRes Found;
  tIORes Res = FindFileOrDir(pFATFS, path, &Found);
  if (Res != ior_OK) return Res;
  FAT_EntryStatus(Found.DiskNo, &Found.DirEntry, pStatus);
  return ior_OK;
}

void FAT_EntryStatus(uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry, tFATFileStatus* pStatus) {
  pStatus->DiskNo = DiskNo;
  pStatus->FileSize = pDirEntry->Size;
  pStatus->Attribute = static_cast<tFATDirEntryAttribute>(pDirEntry->Attribute);
  GetDirEntryWriteDateAndTime(pDirEntry, &pStatus->Year, &pStatus->Month, &pStatus->Day, &pStatus->Hour,
                              &pStatus->Minute, &pStatus->Second);
}

tIORes FAT_chmod(tFATFS* pFATFS, const char* path, tModeT mode) {
  tFindDirEntryRes Found;
  tIORes Res = FindFileOrDir(pFATFS, path, &Found);
  if (Res != ior_OK) return Res;
  tFATDirectoryEntry Entry = Found.DirEntry;
  uint8_t Attribute = static_cast<uint8_t>(Entry.Attribute & ~dea_READ_ONLY);
  if (!(mode & mt_S_IWUSR)) Attribute |= dea_READ_ONLY;
  if (IsRootResult(&Found)) {
    // The root has no entry to hold a changed attribute.
    return Attribute == Entry.Attribute ? ior_OK : ior_PROHIBITED;
  }
  if (FindOpenFile(pFATFS, &Found.ReadDirState)) return ior_PROHIBITED;
  if (Attribute == Entry.Attribute) return ior_OK;
  Entry.Attribute = Attribute;
  return WriteDirEntryThrough(pFATFS, &Found.ReadDirState, &Entry);
}

tIORes FAT_utime(tFATFS* pFATFS, const char* path, uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour,
                 uint16_t Minute, uint16_t Second) {
  tFindDirEntryRes Found;
  tIORes Res = FindFileOrDir(pFATFS, path, &Found);
  if (Res != ior_OK) return Res;
  tFATDirectoryEntry Entry = Found.DirEntry;
  // The made-up root entry is read-only, so the root is refused here as well.
  if ((Entry.Attribute & dea_READ_ONLY) || IsRootResult(&Found) || FindOpenFile(pFATFS, &Found.ReadDirState))
    return ior_PROHIBITED;
  SetDirEntryWriteDateAndTime(&Entry, Year, Month, Day, Hour, Minute, Second);
  return WriteDirEntry(pFATFS, &Found.ReadDirState, &Entry, 0);
}

}  // namespace korvane
