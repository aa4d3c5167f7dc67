// The one walk over a directory: its entry slots in order up to its end, and the questions the
// engine asks of a directory as short loops over it. A directory ends at its first never-used
// slot (the end mark), as fsck.fat and mtools read it, or after the last slot of its last sector;
// a slot past the end mark is not in the directory, whatever it holds. A failure of the cursor
// (a sector that cannot be read, damage in the directory's chain) ends the walk with that error;
// a read is the slot and the step past it, so the last slot before a broken link fails with it.
// Every reader of a directory goes through here, so all of them end in the same place and stop at
// the same damage.
#include "stdio/fat/fatdir.h"

namespace korvane {

void StartDirWalk(tFATFS* pFATFS, tDirWalk* pWalk, uint8_t DiskNo, uint32_t DirClusterNo) {
  InitReadDirState(pFATFS, &pWalk->Cursor, DiskNo, DirClusterNo);
  pWalk->At = pWalk->Cursor;
  pWalk->Res = ior_OK;
  pWalk->IsEnded = 0;
  pWalk->IsAtEndMark = 0;
}

void StartDirWalkAt(tDirWalk* pWalk, const tReadDirState* pFrom) {
  pWalk->Cursor = *pFrom;
  pWalk->At = *pFrom;
  pWalk->Res = ior_OK;
  pWalk->IsEnded = 0;
  pWalk->IsAtEndMark = 0;
}

int16_t NextDirSlot(tFATFS* pFATFS, tDirWalk* pWalk) {
  if (pWalk->IsEnded) return 0;
  pWalk->At = pWalk->Cursor;
  // A cursor stepped past the last slot is the end of a directory without an end mark.
  pWalk->IsEnded = pWalk->Cursor.IsEndReached;
  if (pWalk->IsEnded) return 0;
  tIORes Res = ReadDirEntry(pFATFS, &pWalk->Cursor, &pWalk->Entry, 1);
  if (Res == ior_OK && pWalk->Entry.Name[0] != FAT_ENTRY_NEVER_USED) return 1;
  pWalk->IsEnded = 1;
  if (Res == ior_OK)
    pWalk->IsAtEndMark = 1;
  else
    pWalk->Res = Res;
  return 0;
}

int16_t NextDirEntry(tFATFS* pFATFS, tDirWalk* pWalk) {
  while (NextDirSlot(pFATFS, pWalk))
    if (!IsDeletedOrLongName(&pWalk->Entry)) return 1;
  return 0;
}

tIORes FindSubDirEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, uint32_t SubDirClusterNo,
                       tDirWalk* pWalk) {
  StartDirWalk(pFATFS, pWalk, DiskNo, DirClusterNo);
  while (NextDirEntry(pFATFS, pWalk)) {
    // A dot entry names the directory itself or its parent, never a child; one naming the
    // subdirectory is a damaged ".." and must not stand for its entry (a removal through it would
    // leave the real entry dangling).
    if (!(pWalk->Entry.Attribute & dea_DIRECTORY) || pWalk->Entry.Name[0] == '.') continue;
    if (GetEntryFirstClusterNo(pFATFS, DiskNo, &pWalk->Entry) == SubDirClusterNo) return ior_OK;
  }
  return pWalk->Res != ior_OK ? pWalk->Res : ior_NOT_FOUND;
}

// A directory entry with the name bytes of "." or "..".
static int16_t IsDotDirOf(const tFATDirectoryEntry* pEntry, int16_t IsDotDot) {
  if (!(pEntry->Attribute & dea_DIRECTORY)) return 0;
  return IsDotDot ? IsDotDotDirEntry(pEntry) : IsDotDirEntry(pEntry);
}

tIORes ReadParentDir(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, uint32_t* pParentClusterNo) {
  tDirWalk Walk;
  StartDirWalk(pFATFS, &Walk, DiskNo, DirClusterNo);
  for (int16_t IsDotDot = 0; IsDotDot <= 1; IsDotDot++) {
    if (!NextDirSlot(pFATFS, &Walk)) return Walk.Res != ior_OK ? Walk.Res : ior_ERR_CORRUPT;
    if (!IsDotDirOf(&Walk.Entry, IsDotDot)) return ior_ERR_CORRUPT;
  }
  return GetSubDirClusterNo(pFATFS, DiskNo, &Walk.Entry, pParentClusterNo);
}

tIORes FindOwnEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, uint32_t* pParentClusterNo,
                    tDirWalk* pWalk) {
  tIORes Res = ReadParentDir(pFATFS, DiskNo, DirClusterNo, pParentClusterNo);
  if (Res != ior_OK) return Res;
  return FindSubDirEntry(pFATFS, DiskNo, *pParentClusterNo, DirClusterNo, pWalk);
}

tIORes CheckDirIsEmpty(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo) {
  tDirWalk Walk;
  StartDirWalk(pFATFS, &Walk, DiskNo, DirClusterNo);
  while (NextDirEntry(pFATFS, &Walk))
    if (Walk.Entry.Name[0] != '.') return ior_PROHIBITED;
  return Walk.Res;
}

tIORes FindFreeDirSlot(tFATFS* pFATFS, tDirWalk* pWalk, int16_t* pIsFound) {
  *pIsFound = 0;
  while (NextDirSlot(pFATFS, pWalk)) {
    if (pWalk->Entry.Name[0] == FAT_ENTRY_DELETED) {
      *pIsFound = 1;
      return ior_OK;
    }
  }
  *pIsFound = pWalk->IsAtEndMark;
  return pWalk->Res;
}

}  // namespace korvane
