// Where a file written over an existing one finds its room. An open with truncation keeps the
// old file's clusters until the new file is whole on the disk, so the new one needs free
// clusters beside them; when only the old file's clusters make room, the caller has to remove it
// first, and a copy that would not fit even then must be refused before the old file is touched,
// or the user loses it and gets no copy either.
#include "stdio/fat/fatdir.h"

namespace korvane {

static uint32_t ClustersFor(uint32_t Size, uint32_t ClusterBytes) {
  return Size / ClusterBytes + (Size % ClusterBytes != 0 ? 1 : 0);
}

tIORes FAT_CanReplaceFile(tFATFS* pFATFS, const char* pPath, uint32_t NewSize, int16_t* pRoom) {
  *pRoom = FAT_ROOM_NONE;
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  // Only an existing file has contents to keep; every other case is the open's to judge.
  if (Res != ior_FILE_FOUND || IsReadOnlyDisk(pFATFS, Found.DiskNo)) {
    *pRoom = FAT_ROOM_BESIDE;
    return ior_OK;
  }
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, Found.DiskNo);
  uint32_t ClusterBytes = static_cast<uint32_t>(pDisk->SectorsPerCluster) * FAT_SECTOR_SIZE;
  uint32_t Needed = ClustersFor(NewSize, ClusterBytes);
  // What the old file gives up, by its size: a chain longer than that (a damaged entry) only
  // frees more.
  uint32_t Owned = GetEntryFirstClusterNo(pFATFS, Found.DiskNo, &Found.DirEntry) != 0
                       ? ClustersFor(Found.DirEntry.Size, ClusterBytes)
                       : 0;
  uint32_t Free, LastFreeNo;
  Res = CountFreeClusters(pFATFS, Found.DiskNo, Needed, &Free, &LastFreeNo);
  if (Res != ior_OK) return Res;
  if (Free >= Needed)
    *pRoom = FAT_ROOM_BESIDE;
  else if (Free + Owned >= Needed)
    *pRoom = FAT_ROOM_IN_OLD_FILE;
  else
    return ior_NO_SPACE;
  return ior_OK;
}

}  // namespace korvane
