// Helpers shared by the engine's directory, path, file and directory-operation files: entry
// tests, the made-up root entry, time stamps and the read-only test of FAT32 volumes.
#ifndef KORVANE_STDIO_FAT_FATDIR_H
#define KORVANE_STDIO_FAT_FATDIR_H

#include "stdio/fat/fatint.h"

namespace korvane {

// Call-site number of the floppy check of a matching directory image.
enum : uint16_t { SITE_DIR_IMAGE_CHECK = 2022 };

inline tLogicDisk* GetLogicDisk(tFATFS* pFATFS, uint8_t DiskNo) { return &pFATFS->aLogicDisks[DiskNo]; }

// FAT32 volumes are read only: every change to them is refused before anything is touched.
inline int16_t IsReadOnlyDisk(tFATFS* pFATFS, uint8_t DiskNo) { return IsReadOnlyVolume(GetLogicDisk(pFATFS, DiskNo)); }

inline int16_t IsDeletedOrLongName(const tFATDirectoryEntry* pDirEntry) {
  return pDirEntry->Name[0] == 0xE5 || pDirEntry->Attribute == dea_LONG_NAME;
}

// The "." entry of a directory (first name bytes '.' and ' ').
int16_t IsDotDirEntry(const tFATDirectoryEntry* pDirEntry);
// The ".." entry of a directory (first name bytes '.' and '.').
int16_t IsDotDotDirEntry(const tFATDirectoryEntry* pDirEntry);

// An entry's first cluster as the disk's layout reads it: FirstClusterHiWord counts on FAT32
// only, and on FAT12/FAT16 belongs to other systems. Setting it keeps that word there.
uint32_t GetEntryFirstClusterNo(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry);
void SetEntryFirstClusterNo(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry, uint32_t ClusterNo);
// 1 when a file's entry names a first cluster that can be one: 0 (the file has none) or a data
// cluster. Any other number is damage, to be refused before the entry is changed: the chain it
// names cannot be given up, and the entry must not go while its clusters stay taken.
int16_t IsFileFirstClusterSound(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry);
// The directory a directory entry leads to. A ".." entry naming cluster 0 leads to the root; any
// other entry naming a cluster that is no data cluster (0 and 1 among them) is damage, ior_ERR_IO,
// and never the root.
tIORes GetSubDirClusterNo(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry,
                          uint32_t* pDirClusterNo);

// The root directory has no entry of its own; lookups give this one in its place.
void MakeRootDirEntry(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry);
// A lookup result that stands for the root directory (its entry is the made-up one, whose
// cursor is all zero and must never be written through).
int16_t IsRootResult(const tFindDirEntryRes* pRes);
// The directory a lookup result names: the root for the root result, else as GetSubDirClusterNo.
tIORes GetFoundDirClusterNo(tFATFS* pFATFS, const tFindDirEntryRes* pRes, uint32_t* pDirClusterNo);

// Stamps the entry's last-write date and time with the time now.
void StampDirEntryNow(tFATFS* pFATFS, tFATDirectoryEntry* pDirEntry);

// The open file whose entry the cursor stands on, through the C library's registry; null if none.
tFATFile* FindOpenFile(tFATFS* pFATFS, tReadDirState* pReadDirState);

// Records an outcome in an open file; ior_ERR_IO and ior_ERR_MEDIA_CHANGED make it permanent.
inline void SetFileError(tFATFile* pFATFile, tIORes Res) {
  pFATFile->ErrorCode = Res;
  pFATFile->IsPermanentError = IsPermanentError(Res);
}

// Overwrites the entry under the cursor with one that gives up the old entry's clusters (deleted,
// or emptied) and writes its sector to the disk at once: a removal, which needs no FAT before
// it, though the sector's earlier changes may still wait for theirs. Used before those clusters
// are freed: the entry must be gone from the disk before its clusters can be handed out again.
// When the write is refused the cached sector is given up, so the entry is again as the disk
// holds it, and the outcome is returned.
tIORes WriteDirEntryThrough(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry);

// For a transfer of whole sectors from the file's position, the start of a sector inside the
// file: the volume sectors of the next MaxCount (at least 1) or fewer of the file's sectors that
// follow each other on the disk. A changed buffered sector is written first and the buffer given
// up, since the transfer goes past it. The outcome is recorded in the file.
tIORes LocateSectorRun(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount);
// Puts the position on Position, the start of a sector, with nothing buffered (after a transfer
// of whole sectors, or on leaving a sector that the next transfer passes whole).
void MoveToSectorStart(tFATFile* pFATFile, uint32_t Position);

}  // namespace korvane

#endif
