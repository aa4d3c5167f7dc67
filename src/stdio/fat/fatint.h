// Helpers shared by the engine's own files (not part of its public header): message call sites,
// the per-disk log and counters, floppy access stamps, and the coherence of the caches with the
// disk (what a write leaves cached, what a refused write gives up).
#ifndef KORVANE_STDIO_FAT_FATINT_H
#define KORVANE_STDIO_FAT_FATINT_H

#include "stdio/fat/fat.h"

namespace korvane {

// Call-site numbers that the messages carry, so that a log line names the place that failed.
enum : uint16_t {
  SITE_DISK_READ = 1215,
  SITE_DISK_WRITE = 1298,
  SITE_FAT_WINDOW_CHECK = 1346,
  SITE_FAT_READ = 1394,
  SITE_FAT_WRITE = 1460,
};

extern const char aReadErrorMsg[];      // "Read error, disk %c:, res: %u (@%u)\n"
extern const char aWriteErrorMsg[];     // "Write error, disk %c:, res: %u (@%u)\n"
extern const char aFATReadErrorMsg[];   // "FAT read error, disk %c:, res: %u (@%u)\n"
extern const char aFATWriteErrorMsg[];  // "FAT write error, disk %c:, res: %u (@%u)\n"

// One sector as read from a disk, seen as whichever structure it is expected to hold.
union tSectorBuf {
  uint8_t aBytes[512];
  tPartitionSector Partition;
  tFATBootSector Boot;
  tFAT32FSInfoSector FSInfo;
};
static_assert(sizeof(tSectorBuf) == 512);

// Logs one of the messages above with the disk's letter, the result and the call site.
void LogDiskError(tFATFS* pFATFS, const char* pFormat, uint8_t DiskNo, tIORes Res, uint16_t CallSite);
// The floppy check of a cached FAT window or directory image: 1 when the slot may be used as it
// is. A changed floppy drops the disk's slots (0); a check that could not read the disk is
// counted and logged at CallSite, and then only a changed image is kept.
int16_t IsCachedImageStillValid(tFATFS* pFATFS, tCacheEntry* pCacheEntry, uint8_t DiskNo, uint16_t CallSite);
// A successful floppy transfer: the floppy is trusted again for the idle interval.
void RecordFloppyAccess(tFATFS* pFATFS, tLogicDisk* pLogicDisk);
// Mounts an unmounted disk, up to 5 attempts; ior_OK when it is mounted, ior_ERR_IO for a disk
// that does not exist.
tIORes MountIfNeeded(tFATFS* pFATFS, uint8_t DiskNo);

int16_t HasFSInfoSignatures(const tFAT32FSInfoSector* pFSInfo);

// Loop test of a chain walk (Brent's): ClusterNo has just been reached, StepNo links from where
// the walk started counting. The cluster reached at every power-of-two step is remembered in
// *pSavedClusterNo (0: none yet); meeting it again means the chain loops. A loop is so found
// within about twice the links it takes to close it, where the bound by the cluster count alone
// would walk it round until the volume's whole cluster count is used up. A walk that steps back
// sets *pSavedClusterNo to 0, since the cluster remembered may then lie ahead of it.
inline int16_t IsChainLoopClosed(uint32_t* pSavedClusterNo, uint32_t StepNo, uint32_t ClusterNo) {
  if (ClusterNo == *pSavedClusterNo) return 1;
  if ((StepNo & (StepNo - 1)) == 0) *pSavedClusterNo = ClusterNo;
  return 0;
}

// Sectors of the FAT window starting at FAT sector FirstSectorNo that lie inside the FAT (at most
// 3); 0 for a window at or past its end.
uint8_t FATWindowSectorsCount(const tLogicDisk* pDisk, uint32_t FirstSectorNo);

// ---- coherence of the caches with the disk (coherence.cpp states the rules) ----

// Called by DiskWriteSectorLBA after every write with its outcome: every cached FAT window and
// directory image that holds one of the sectors written is given up, except the writer's own
// image (its buffer is pBuf) when the write succeeded; a refused write gives up the changes it
// carried and is remembered for FAT_Flush to report.
void KeepCachesTrueToWrite(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, const void* pBuf,
                           tIORes Res);
// Gives a FAT window slot up unwritten; a changed one takes with it every change of its disk
// that may depend on it (rule 3 of coherence.cpp).
void GiveUpFATWindow(tFATFS* pFATFS, tCacheEntry* pCacheEntry);
// Gives a directory image slot up unwritten.
void GiveUpDirImage(tFATFS* pFATFS, tCacheEntry* pCacheEntry);
// Gives up every cached image of the disk, as on a changed medium.
void GiveUpCachedImagesOfDisk(tFATFS* pFATFS, uint8_t DiskNo);

}  // namespace korvane

#endif
