// The engine's sector access: volume-relative sectors of a logical disk, with the partition start
// added, mounting on demand (reads only), the floppy change test, and the error log and counters.
// FAT32 volumes are read only. A transfer that would reach past the end of the volume (the
// sectors its boot sector claims, cut to its partition entry's), or whose absolute sector numbers
// would wrap round to the start of the drive, is refused: on a damaged volume no sector outside
// it is ever read or written. Every write, refused or not, ends by bringing the caches in
// line with it (KeepCachesTrueToWrite, coherence.cpp), so that no caller has to think of a
// cached copy of what it writes.
#include "stdio/fat/fatint.h"

namespace korvane {

static int16_t IsInsideVolume(const tLogicDisk* pDisk, uint32_t LBA, uint8_t SectorCount) {
  uint32_t TotalSectors = pDisk->VolumeSectorsCount;
  if (LBA >= TotalSectors || SectorCount > TotalSectors - LBA) return 0;
  // The absolute sector numbers must not wrap round to the start of the drive (its MBR).
  uint32_t Start = pDisk->DiskLocation.PartitionEntry.StartSectorLBA;
  return SectorCount == 0 || LBA + SectorCount - 1 <= 0xFFFFFFFFu - Start;
}

// The end of every transfer: a failure is counted and logged at its call site; a floppy that
// answered is trusted again for the idle interval.
static tIORes RecordTransfer(tFATFS* pFATFS, uint8_t DiskNo, tIORes Res, const char* pFormat, uint16_t CallSite) {
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  if (Res != ior_OK) {
    pDisk->MiscErrorsCount++;
    LogDiskError(pFATFS, pFormat, DiskNo, Res, CallSite);
  } else if (pDisk->IsFloppy) {
    RecordFloppyAccess(pFATFS, pDisk);
  }
  return Res;
}

// The write itself, on a mounted volume that takes writes: the floppy check first, then the
// transfer.
static tIORes WriteToDisk(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, void* pBuf) {
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  uint8_t BIOSDrive = pDisk->DiskLocation.BIOSDrive;
  tIORes Res;
  if (CheckFloppyChange(pFATFS, DiskNo) == ior_ERR_MEDIA_CHANGED) {
    FAT_OnMediaHasChanged(pFATFS, BIOSDrive);
    Res = ior_ERR_MEDIA_CHANGED;
  } else if (!IsInsideVolume(pDisk, LBA, SectorCount)) {
    Res = ior_ERR_CORRUPT;
  } else {
    tDiskGeometry Geometry;
    GetDiskGeometry(&pDisk->BPB, &Geometry);
    Res = pFATFS->pWriteSectorLBA(pFATFS, &Geometry, BIOSDrive, pDisk->DiskLocation.PartitionEntry.StartSectorLBA + LBA,
                                  SectorCount, pBuf);
    if (Res == ior_ERR_MEDIA_CHANGED) FAT_OnMediaHasChanged(pFATFS, BIOSDrive);
  }
  return RecordTransfer(pFATFS, DiskNo, Res, aWriteErrorMsg, SITE_DISK_WRITE);
}

tIORes DiskReadSectorLBA(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, void* pBuf) {
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  uint8_t BIOSDrive = pDisk->DiskLocation.BIOSDrive;
  if (!IsInsideVolume(pDisk, LBA, SectorCount)) {
    Res = ior_ERR_CORRUPT;
  } else {
    tDiskGeometry Geometry;
    GetDiskGeometry(&pDisk->BPB, &Geometry);
    Res = pFATFS->pReadSectorLBA(pFATFS, &Geometry, BIOSDrive, pDisk->DiskLocation.PartitionEntry.StartSectorLBA + LBA,
                                 SectorCount, pBuf);
    if (Res == ior_ERR_MEDIA_CHANGED) {
      FAT_OnMediaHasChanged(pFATFS, BIOSDrive);
    } else if (CheckFloppyChange(pFATFS, DiskNo) == ior_ERR_MEDIA_CHANGED) {
      FAT_OnMediaHasChanged(pFATFS, BIOSDrive);
      Res = ior_ERR_MEDIA_CHANGED;
    }
  }
  return RecordTransfer(pFATFS, DiskNo, Res, aReadErrorMsg, SITE_DISK_READ);
}

tIORes DiskWriteSectorLBA(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, void* pBuf) {
  if (DiskNo >= FAT_LOGIC_DISKS_COUNT) return ior_ERR_IO;
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  tIORes Res;
  if (!pDisk->IsValid) {
    Res = ior_ERR_MEDIA_CHANGED;
  } else if (IsReadOnlyVolume(pDisk)) {
    Res = ior_ERR_IO;
  } else {
    Res = WriteToDisk(pFATFS, DiskNo, LBA, SectorCount, pBuf);
  }
  KeepCachesTrueToWrite(pFATFS, DiskNo, LBA, SectorCount, pBuf, Res);
  return Res;
}

}  // namespace korvane
