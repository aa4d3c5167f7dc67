// The engine side of directory listing: a directory stream is a cursor set on the first entry of
// the directory that a path names; reading skips deleted and long-name entries and ends at the
// first never-used entry or at the end of the directory.
#include "stdio/fat/fatdir.h"

namespace korvane {

int16_t FAT_opendir(tFATFS* pFATFS, tIORes* pIORes, const char* pPath, tReadDirState* pReadDirState) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  if (Res != ior_DIR_FOUND) {
    *pReadDirState = Found.ReadDirState;
    *pIORes = Res;
    return 0;
  }
  // A directory entry that names no data cluster is damage: it opens as a stream on cluster 1,
  // never a directory's, whose every read fails with ior_ERR_IO, so that a listing reports the
  // damage (cluster 0 would be the root).
  uint32_t DirClusterNo;
  if (GetFoundDirClusterNo(pFATFS, &Found, &DirClusterNo) != ior_OK) DirClusterNo = 1;
  InitReadDirState(pFATFS, pReadDirState, Found.DiskNo, DirClusterNo);
  *pIORes = ior_OK;
  return 1;
}

int16_t FAT_readdir(tFATFS* pFATFS, tIORes* pIORes, tReadDirState* pReadDirState, tFATDirectoryEntry* pDirEntry) {
  tLookupHint* pHint = FollowListingWithHint(pFATFS, pReadDirState);
  for (;;) {
    tReadDirState At = *pReadDirState;
    tIORes Res = ReadDirEntry(pFATFS, pReadDirState, pDirEntry, 1);
    if (Res == ior_NOT_FOUND || (Res == ior_OK && pDirEntry->Name[0] == FAT_ENTRY_NEVER_USED)) {
      PlaceLookupHint(pHint, &At, nullptr);
      *pIORes = ior_NO_MORE_FILES;
      return 0;
    }
    if (Res != ior_OK) {
      *pIORes = Res;
      return 0;
    }
    if (IsDeletedOrLongName(pDirEntry)) continue;
    PlaceLookupHintOnListed(pHint, &At, pDirEntry);
    *pIORes = ior_OK;
    return 1;
  }
}

int16_t FAT_IsListedFirstOfName(tFATFS* pFATFS, const tReadDirState* pReadDirState,
                                const tFATDirectoryEntry* pDirEntry) {
  return FAT_IsCursorCurrent(pFATFS, pReadDirState) && IsListedEntryFirstOfName(pFATFS, pReadDirState, pDirEntry);
}

int16_t FAT_rewinddir(tFATFS* pFATFS, tIORes* pIORes, tReadDirState* pReadDirState) {
  InitReadDirState(pFATFS, pReadDirState, static_cast<uint8_t>(pReadDirState->DiskNo), pReadDirState->FirstClusterNo);
  *pIORes = ior_OK;
  return 1;
}

int16_t FAT_closedir(tFATFS*, tIORes* pIORes, tReadDirState*) {
  *pIORes = ior_OK;
  return 1;
}

}  // namespace korvane
