// Helpers shared by the engine's own files (not part of its public header): message call sites,
// the per-disk log and counters, floppy access stamps and the directory-image flush that
// FAT_Flush runs.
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

// ---- chain walks (walk.cpp) ----
// A walk starts on a chain's first cluster and moves one link at a time. What the FAT entry of
// the cluster it stands on means for the walk is decided in FollowChainLink alone.

void StartChainWalk(tChainWalk* pWalk, uint32_t FirstClusterNo);
// The FAT entry of the walk's cluster, which must be a data cluster (ior_ERR_IO otherwise).
tIORes ReadChainLink(tFATFS* pFATFS, uint8_t DiskNo, const tChainWalk* pWalk, uint32_t* pValue);
// Moves the walk along the link Value read from its cluster's entry: ior_OK on the next cluster;
// ior_NOT_FOUND at the end of the chain; ior_ERR_IO for damage (a free or bad entry, a number
// outside the data clusters, a loop, a chain longer than the volume has clusters). The walk
// changes only on ior_OK.
tIORes FollowChainLink(const tLogicDisk* pLogicDisk, tChainWalk* pWalk, uint32_t Value);
// One link forward: ReadChainLink, then FollowChainLink.
tIORes StepChainWalk(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk);
// Steps on to the chain's last cluster.
tIORes WalkChainToEnd(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk);
// Steps on to the cluster ClusterIndex links from the walk's start (at or after where it
// stands); ior_NOT_FOUND when the chain ends before it.
tIORes WalkChainTo(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk, uint32_t ClusterIndex);
// Moves the walk back to PrevClusterNo, the cluster whose entry links to the walk's cluster (a
// link leads only forward, so the caller finds it by a scan of the FAT; 0 when none does):
// ior_ERR_IO unless it is a data cluster.
tIORes StepChainWalkBack(const tLogicDisk* pLogicDisk, tChainWalk* pWalk, uint32_t PrevClusterNo);

// ---- the sector map (sectormap.cpp) ----
// Where sectors of a chain lie on the volume. A position is a sector index counted from the
// chain's start; the answer is the volume-relative sector that holds it and how many of the
// chain's following sectors lie right after it on the disk.

// The volume sector SectorNo of the data cluster ClusterNo; ior_ERR_IO for a number outside the
// data clusters or a sector outside the cluster.
tIORes GetClusterSectorLBA(const tLogicDisk* pLogicDisk, uint32_t ClusterNo, uint32_t SectorNo, uint32_t* pLBA);
// The same for a directory sector: ClusterNo 0 is the fixed root region of a FAT12/FAT16 volume.
tIORes GetDirSectorLBA(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo, uint32_t SectorNo, uint32_t* pLBA);
// Sector SectorIndex of the chain that starts at FirstClusterNo: *pLBA, and in *pCount the
// contiguous sectors of the chain from there, 1 to MaxCount (MaxCount at least 1). pWalk goes
// on from where it stands when that is not past the position, else from FirstClusterNo, and is
// left on the cluster that holds the sector. ior_NOT_FOUND when the chain ends before the
// position.
tIORes MapChainSectors(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk,
                       uint32_t SectorIndex, uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount);
// The same for a directory, whose walk is never empty: on the fixed root region (ClusterNo 0)
// the sectors are those of the region. ior_NOT_FOUND when the directory ends before the position.
// The disk must be mounted.
tIORes MapDirSectors(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk,
                     uint32_t SectorIndex, uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount);

// The write-back of a directory image (directory cache callback). The changed FAT windows of
// its disk are written first; while one of them cannot be, the image is not written either.
int16_t DirImageFlush(tCacheEntry* pCacheEntry);
// The same without the FAT windows, for an image whose only change gives clusters up (an entry
// deleted or emptied): such a change must reach the disk before the FAT that frees them.
int16_t DirImageFlushWithoutFAT(tCacheEntry* pCacheEntry);

}  // namespace korvane

#endif
