// Helpers shared by the engine's directory, path, file and directory-operation files: entry
// tests, the made-up root entry, time stamps, the read-only test of FAT32 volumes and the
// dropping of directory images whose sectors are about to be written past the directory cache.
#ifndef KORVANE_STDIO_FAT_FATDIR_H
#define KORVANE_STDIO_FAT_FATDIR_H

#include "stdio/fat/fatint.h"

namespace korvane {

// Call-site number of the floppy check of a matching directory image.
enum : uint16_t { SITE_DIR_IMAGE_CHECK = 2022 };

inline tLogicDisk* GetLogicDisk(tFATFS* pFATFS, uint8_t DiskNo) { return &pFATFS->aLogicDisks[DiskNo]; }

// FAT32 volumes are read only: every change to them is refused before anything is touched.
inline int16_t IsReadOnlyDisk(tFATFS* pFATFS, uint8_t DiskNo) {
  return GetLogicDisk(pFATFS, DiskNo)->FATType == ft_FAT32;
}

inline int16_t IsDeletedOrLongName(const tFATDirectoryEntry* pDirEntry) {
  return pDirEntry->Name[0] == 0xE5 || pDirEntry->Attribute == dea_LONG_NAME;
}

// The "." entry of a directory (first name bytes '.' and ' ').
int16_t IsDotDirEntry(const tFATDirectoryEntry* pDirEntry);
// The ".." entry of a directory (first name bytes '.' and '.').
int16_t IsDotDotDirEntry(const tFATDirectoryEntry* pDirEntry);

// The root directory has no entry of its own; lookups give this one in its place.
void MakeRootDirEntry(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry);
// A lookup result that stands for the root directory (its entry is the made-up one, whose
// cursor is all zero and must never be written through).
int16_t IsRootResult(const tFindDirEntryRes* pRes);

// Stamps the entry's last-write date and time with the time now.
void StampDirEntryNow(tFATFS* pFATFS, tFATDirectoryEntry* pDirEntry);

// Directory images hold sectors that other writers (new directories, file data) write straight
// to the disk. Before such a write the images of those sectors are given up unwritten, so that
// a stale image is never served or written back over the new contents.
void DropDirImagesOfSector(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo, uint32_t SectorNo);
void DropDirImagesOfCluster(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo);

// Gives up the images of chained-directory sectors whose cluster the FAT now marks free (after
// a directory's chain was freed), so that they are neither served nor written back later.
void DropDirImagesOfFreeClusters(tFATFS* pFATFS, uint8_t DiskNo);

// The open file whose entry the cursor stands on, through the C library's registry; null if none.
tFATFile* FindOpenFile(tFATFS* pFATFS, tReadDirState* pReadDirState);

// Records an outcome in an open file; ior_ERR_IO and ior_ERR_MEDIA_CHANGED make it permanent.
void SetFileError(tFATFile* pFATFile, tIORes Res);

// Overwrites the entry under the cursor with one that gives up the old entry's clusters (deleted,
// or emptied) and writes its sector to the disk at once; the changed FAT windows of the disk go
// first when the sector held other changes too. On failure the cached sector gets the old entry
// back and the outcome of the write-back is returned. Used before those clusters are freed: the
// entry must be gone from the disk before its clusters can be handed out again.
tIORes WriteDirEntryThrough(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry);

// As FAT_fseek to Position, the start of a sector inside the file that the caller overwrites
// whole at once: the sector is located but not read, since none of its old bytes survive the
// write. Any other position, or a sector already buffered, is an ordinary seek.
int16_t SeekToOverwrittenSector(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile, uint32_t Position);

}  // namespace korvane

#endif
