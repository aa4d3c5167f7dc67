// The engine side of directory listing: a directory stream is a cursor set on the first entry of
// the directory that a path names; each read is a step of the directory walk past deleted and
// long-name entries, so a listing ends where every other reader of the directory does.
#include "stdio/fat/fatdir.h"

namespace korvane {

tIORes FAT_opendir(tFATFS* pFATFS, const char* pPath, tReadDirState* pReadDirState) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  if (Res != ior_DIR_FOUND) {
    *pReadDirState = Found.ReadDirState;
    return Res;
  }
  // A directory entry that names no data cluster is damage: it opens as a stream on cluster 1,
  // never a directory's, whose every read fails with ior_ERR_CORRUPT, so that a listing reports the
  // damage (cluster 0 would be the root).
  uint32_t DirClusterNo;
  if (GetFoundDirClusterNo(pFATFS, &Found, &DirClusterNo) != ior_OK) DirClusterNo = 1;
  InitReadDirState(pFATFS, pReadDirState, Found.DiskNo, DirClusterNo);
  return ior_OK;
}

tIORes FAT_readdir(tFATFS* pFATFS, tReadDirState* pReadDirState, tFATDirectoryEntry* pDirEntry) {
  tLookupHint* pHint = FollowListingWithHint(pFATFS, pReadDirState);
  tDirWalk Walk;
  StartDirWalkAt(&Walk, pReadDirState);
  int16_t IsListed = NextDirEntry(pFATFS, &Walk);
  *pReadDirState = Walk.Cursor;
  *pDirEntry = Walk.Entry;
  if (IsListed) {
    PlaceLookupHintOnListed(pHint, &Walk.At, pDirEntry);
    return ior_OK;
  }
  if (Walk.Res != ior_OK) return Walk.Res;
  PlaceLookupHint(pHint, &Walk.At, nullptr);
  return ior_NO_MORE_FILES;
}

int16_t FAT_IsListedFirstOfName(tFATFS* pFATFS, const tReadDirState* pReadDirState,
                                const tFATDirectoryEntry* pDirEntry) {
  return FAT_IsCursorCurrent(pFATFS, pReadDirState) && IsListedEntryFirstOfName(pFATFS, pReadDirState, pDirEntry);
}

tIORes FAT_rewinddir(tFATFS* pFATFS, tReadDirState* pReadDirState) {
  InitReadDirState(pFATFS, pReadDirState, static_cast<uint8_t>(pReadDirState->DiskNo), pReadDirState->FirstClusterNo);
  return ior_OK;
}

tIORes FAT_closedir(tFATFS*, tReadDirState*) { return ior_OK; }

}  // namespace korvane
