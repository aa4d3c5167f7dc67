// Small facts about directory entries shared by lookups and the operations: the dot entries, the
// made-up entry of the root directory and time stamps.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

int16_t IsDotDirEntry(const tFATDirectoryEntry* pDirEntry) {
  return pDirEntry->Name[0] == '.' && pDirEntry->Name[1] == ' ';
}

int16_t IsDotDotDirEntry(const tFATDirectoryEntry* pDirEntry) {
  return pDirEntry->Name[0] == '.' && pDirEntry->Name[1] == '.';
}

void MakeRootDirEntry(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry) {
  memset(pDirEntry, 0, sizeof(*pDirEntry));
  SetDirEntryFirstClusterNo(pDirEntry, GetRootDirClusterNo(&GetLogicDisk(pFATFS, DiskNo)->BPB));
  pDirEntry->Attribute = dea_DIRECTORY | dea_READ_ONLY;
  SetDirEntryWriteDateAndTime(pDirEntry, 1980, 1, 1, 0, 0, 0);
}

int16_t IsRootResult(const tFindDirEntryRes* pRes) {
  // Every real entry found by a lookup has a name; only the made-up root entry has none.
  return pRes->DirEntry.Name[0] == 0 && (pRes->DirEntry.Attribute & dea_DIRECTORY);
}

void StampDirEntryNow(tFATFS* pFATFS, tFATDirectoryEntry* pDirEntry) {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  pFATFS->pGetDateAndTime(pFATFS, &Year, &Month, &Day, &Hour, &Minute, &Second);
  SetDirEntryWriteDateAndTime(pDirEntry, Year, Month, Day, Hour, Minute, Second);
}

}  // namespace korvane
