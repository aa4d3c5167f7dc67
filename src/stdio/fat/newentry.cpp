// Making room for a new directory entry: the first never-used or deleted slot of the directory,
// or, when a chained directory is full, the first slot of one more cluster, zeroed.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

// Puts the cursor, which stands at the end of a full chained directory, on the first entry of a
// cluster appended to that directory.
static tIORes AppendDirCluster(tFATFS* pFATFS, uint8_t DiskNo, tReadDirState* pReadDirState) {
  // Growing from the last cluster appends to the same chain without walking it again.
  uint32_t ChainClusterNo = pReadDirState->CurrentClusterNo;
  tIORes Res = GrowClusterChain(pFATFS, DiskNo, &ChainClusterNo, 1);
  if (Res != ior_OK) return Res;
  // The cursor stands on the last entry of the old end: one step forward follows the new link.
  tReadDirState Cursor = *pReadDirState;
  Cursor.IsEndReached = 0;
  Res = AdvanceDirPosition(pFATFS, &Cursor, 1);
  if (Res != ior_OK) return Res;
  if (Cursor.IsEndReached) return ior_ERR_IO;
  *pReadDirState = Cursor;
  return ior_OK;
}

// Zeroes every entry after the cursor up to the end of the directory, through the images.
static tIORes ZeroRestOfDirectory(tFATFS* pFATFS, const tReadDirState* pReadDirState) {
  tReadDirState Cursor = *pReadDirState;
  tIORes Res = AdvanceDirPosition(pFATFS, &Cursor, 1);
  if (Res != ior_OK) return Res;
  tFATDirectoryEntry Zero;
  memset(&Zero, 0, sizeof(Zero));
  do {
    Res = WriteDirEntry(pFATFS, &Cursor, &Zero, 1);
  } while (Res == ior_OK);
  return Res == ior_NOT_FOUND ? ior_OK : Res;
}

tIORes CreateNewDirEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, const tFATDirectoryEntry* pDirEntry,
                         tReadDirState* pReadDirState) {
  InitReadDirState(pFATFS, pReadDirState, DiskNo, DirClusterNo);
  tFATDirectoryEntry Entry;
  tIORes Res;
  int16_t IsSlotFound = 0;
  while ((Res = ReadDirEntry(pFATFS, pReadDirState, &Entry, 1)) == ior_OK) {
    if (Entry.Name[0] == 0x00 || Entry.Name[0] == 0xE5) {
      Res = AdvanceDirPosition(pFATFS, pReadDirState, -1);
      if (Res != ior_OK) return Res;
      IsSlotFound = 1;
      break;
    }
  }
  if (!IsSlotFound && Res != ior_NOT_FOUND) return Res;
  int16_t IsZeroingNeeded = 0;
  if (!IsSlotFound) {
    if (pReadDirState->CurrentClusterNo == 0) return ior_NO_SPACE;
    Res = AppendDirCluster(pFATFS, DiskNo, pReadDirState);
    if (Res != ior_OK) return Res;
    IsZeroingNeeded = 1;
  }
  Res = WriteDirEntry(pFATFS, pReadDirState, pDirEntry, 0);
  if (Res != ior_OK) return Res;
  if (IsZeroingNeeded) return ZeroRestOfDirectory(pFATFS, pReadDirState);
  return ior_OK;
}

}  // namespace korvane
