// Coherence of the caches with the disk. After every write, and whatever the shell shows after a
// command line, the caches hold either what the disk holds or changes still on their way to it;
// never a change that the disk refused. The rules, all kept here or in the two write-backs:
//
// 1. Every sector write goes through DiskWriteSectorLBA, which then calls KeepCachesTrueToWrite:
//    a cached FAT window or directory image that holds a sector of the drive the write covered,
//    whichever volume it was read for, is given up (read again from the disk when next needed),
//    unless it is the writer's own image and the write succeeded. So file data or a new directory's cluster written over a sector that an
//    image still holds (the clusters of a removed directory, given to other data) can never be
//    undone by that image, and a write the disk refused takes the change it carried out of the
//    cache at once: it is not tried again later.
// 2. A FAT window holds the sectors of the first FAT copy, the one that this engine, DOS,
//    fsck.fat and mtools read. Its write-back is done when that copy is written; the other
//    copies are written too, and one that fails is only reported. When the first copy is
//    refused the window is given up and the other copies are left as they are. A window read
//    from another copy (the first unreadable) takes no change: that copy may miss what a refused
//    mirror write left out. It is given up after the command line, so the next one tries the
//    first copy again.
// 3. A changed FAT window given up unwritten takes with it every change of its disk that may
//    depend on it: the other changed FAT windows, the directory images waiting for the FAT, the
//    free-cluster hint, and the open files of the disk, which fail (their chains and entries may
//    name clusters that the disk has free); so does one dropped for a changed medium.
// 4. Write order travels with the dirty data. A directory image that holds a change which may
//    name clusters allocated in the cached FAT is waiting for the FAT (tDirImage::
//    IsWaitingForFAT): every write-back of it, at a flush, an eviction or a write-through, writes
//    the disk's changed FAT windows first, so that an entry never reaches the disk before its
//    clusters are marked there. A removal needs no FAT before it: WriteDirEntryThrough writes it
//    at once, before its clusters are freed in the cache, so that they are free on the disk only
//    once no entry there names them. A closed file's entry is written at once after its FAT
//    (CommitDirEntry), so the close knows whether the disk holds the file; the chain of a file it
//    replaces is freed only then. A cluster that a directory takes (a new directory's first,
//    or one more for a full one) is written straight to the disk, zeroed, before any FAT links
//    it, so that a directory on the disk never reaches what an old owner left in it.
// 5. A refused write, or a change given up unwritten (a changed medium too), is remembered in
//    the context; the next FAT_Flush reports it once by returning 0, and the shell prints "Disk
//    write error" after the command line that made the change.
#include "stdio/fat/fatdir.h"

namespace korvane {

static void NoteRefused(tFATFS* pFATFS) { pFATFS->IsWriteRefused = 1; }

void NoteChangeNotWritten(tFATFS* pFATFS) { NoteRefused(pFATFS); }

// Fails every open file of the disk, and its buffered sector with it. Its chain is forgotten: the
// disk may not hold it, or may be another medium, so its close frees none of it.
static void FailFilesOfDisk(tFATFS* pFATFS, uint8_t DiskNo) {
  for (tFATFile* pFATFile = pFATFS->pOpenFiles; pFATFile != nullptr; pFATFile = pFATFile->pNextOpen) {
    if (pFATFile->DiskNo != DiskNo) continue;
    SetFileError(pFATFile, ior_ERR_IO);
    pFATFile->BufferedDataState = fbds_INVALID;
    pFATFile->FirstClusterNo = 0;
  }
}

// Rule 3: what may depend on a FAT window that was given up unwritten.
static void GiveUpFATDependentChanges(tFATFS* pFATFS, uint8_t DiskNo) {
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pFATSlot = &pFATFS->aFATCacheEntries[i];
    if (Cache_GetIsDirty(pFATSlot) && pFATFS->aFATImages[i].DiskNo == DiskNo) Cache_ResetIsValid(pFATSlot);
    tCacheEntry* pDirSlot = &pFATFS->aDirCacheEntries[i];
    if (Cache_GetIsDirty(pDirSlot) && pFATFS->aDirImages[i].DiskNo == DiskNo && pFATFS->aDirImages[i].IsWaitingForFAT)
      Cache_ResetIsValid(pDirSlot);
  }
  GetLogicDisk(pFATFS, DiskNo)->FirstClusterToCheckIfFree = 0xFFFFFFFFu;
  ForgetLookupHintsOfDisk(pFATFS, DiskNo);
  FailFilesOfDisk(pFATFS, DiskNo);
}

void GiveUpFATWindow(tFATFS* pFATFS, tCacheEntry* pCacheEntry) {
  int16_t IsChanged = Cache_GetIsValid(pCacheEntry) && Cache_GetIsDirty(pCacheEntry);
  Cache_ResetIsValid(pCacheEntry);
  if (!IsChanged) return;
  NoteRefused(pFATFS);
  GiveUpFATDependentChanges(pFATFS, static_cast<uint8_t>(static_cast<tFATImage*>(pCacheEntry->pAttachedData)->DiskNo));
}

void GiveUpDirImage(tFATFS* pFATFS, tCacheEntry* pCacheEntry) {
  if (Cache_GetIsValid(pCacheEntry) && Cache_GetIsDirty(pCacheEntry)) NoteRefused(pFATFS);
  // What the disk holds there may differ from what the lookups' hints saw in the image.
  if (Cache_GetIsValid(pCacheEntry))
    ForgetLookupHintsOfDisk(pFATFS, static_cast<uint8_t>(static_cast<tDirImage*>(pCacheEntry->pAttachedData)->DiskNo));
  Cache_ResetIsValid(pCacheEntry);
}

void GiveUpWindowsOfLaterCopies(tFATFS* pFATFS) {
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pSlot = &pFATFS->aFATCacheEntries[i];
    if (Cache_GetIsValid(pSlot) && !pFATFS->aFATImages[i].IsFromFirstCopy) Cache_ResetIsValid(pSlot);
  }
}

void GiveUpCachedImagesOfDisk(tFATFS* pFATFS, uint8_t DiskNo, int16_t IsChangedKept) {
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pFATSlot = &pFATFS->aFATCacheEntries[i];
    // A changed window takes what depends on it (rule 3): an open file whose chain it held must
    // not write an entry naming that chain later.
    if (pFATFS->aFATImages[i].DiskNo == DiskNo && !(IsChangedKept && Cache_GetIsDirty(pFATSlot)))
      GiveUpFATWindow(pFATFS, pFATSlot);
    tCacheEntry* pDirSlot = &pFATFS->aDirCacheEntries[i];
    if (pFATFS->aDirImages[i].DiskNo == DiskNo && !(IsChangedKept && Cache_GetIsDirty(pDirSlot)))
      GiveUpDirImage(pFATFS, pDirSlot);
  }
}

// Whether sectors First to First + Count - 1 meet LBA to LBA + SectorCount - 1 (no sum can wrap).
static int16_t Overlaps(uint32_t First, uint32_t Count, uint32_t LBA, uint8_t SectorCount) {
  return First >= LBA ? First - LBA < SectorCount : LBA - First < Count;
}

// The drive sector where the volume sector LBA of the disk lies.
static uint32_t DriveSectorOf(const tLogicDisk* pDisk, uint32_t LBA) {
  return pDisk->DiskLocation.PartitionEntry.StartSectorLBA + LBA;
}

void KeepCachesTrueToWrite(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, const void* pBuf,
                           tIORes Res) {
  if (Res != ior_OK) NoteRefused(pFATFS);
  // Images are matched by the sectors of the drive, so that a volume whose damaged partition
  // entry overlaps another's keeps no stale image of what was written through the other.
  const tLogicDisk* pWriter = GetLogicDisk(pFATFS, DiskNo);
  const uint8_t BIOSDrive = pWriter->DiskLocation.BIOSDrive;
  const uint32_t First = DriveSectorOf(pWriter, LBA);
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pSlot = &pFATFS->aFATCacheEntries[i];
    const tFATImage* pImage = &pFATFS->aFATImages[i];
    const tLogicDisk* pDisk = GetLogicDisk(pFATFS, static_cast<uint8_t>(pImage->DiskNo));
    if (!Cache_GetIsValid(pSlot) || pDisk->DiskLocation.BIOSDrive != BIOSDrive) continue;
    // A slot of an unmounted disk (a medium that could not be mounted) shows nothing true.
    if (!pDisk->IsValid) {
      GiveUpFATWindow(pFATFS, pSlot);
      continue;
    }
    uint32_t ImageFirst = DriveSectorOf(pDisk, pDisk->FAT1LBA + pImage->FirstLoadedFATSectorNo);
    if (!Overlaps(ImageFirst, FATWindowSectorsCount(pDisk, pImage->FirstLoadedFATSectorNo), First, SectorCount))
      continue;
    if (Res != ior_OK || pBuf != pImage->a3FATSectors) GiveUpFATWindow(pFATFS, pSlot);
  }
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    tCacheEntry* pSlot = &pFATFS->aDirCacheEntries[i];
    const tDirImage* pImage = &pFATFS->aDirImages[i];
    const uint8_t ImageDiskNo = static_cast<uint8_t>(pImage->DiskNo);
    const tLogicDisk* pDisk = GetLogicDisk(pFATFS, ImageDiskNo);
    if (!Cache_GetIsValid(pSlot) || pDisk->DiskLocation.BIOSDrive != BIOSDrive) continue;
    uint32_t ImageLBA;
    if (GetDirSectorLBA(pFATFS, ImageDiskNo, pImage->CurrentClusterNo, pImage->CurrentSectorNo, &ImageLBA) != ior_OK) {
      GiveUpDirImage(pFATFS, pSlot);
      continue;
    }
    if (!Overlaps(DriveSectorOf(pDisk, ImageLBA), 1, First, SectorCount)) continue;
    // A sector that another writer has put on the disk supersedes the image, changes and all:
    // it held a directory sector of clusters now given to other data.
    if (Res == ior_OK && pBuf != pImage->aSector) Cache_ResetIsValid(pSlot);
    if (Res != ior_OK) GiveUpDirImage(pFATFS, pSlot);
  }
}

}  // namespace korvane
