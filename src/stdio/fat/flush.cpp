// Writing back: FAT_Flush runs every FAT window slot and then every directory slot through its
// write-back, and reports every write refused since the last flush; FAT_Done first brings the FSInfo sector of each mounted FAT32 volume up to date
// (the free-cluster hint, and "count not known"), the one write a FAT32 volume ever gets.
#include "stdio/fat/fatint.h"
#include "string/string.h"

namespace korvane {

int16_t FAT_Flush(tFATFS* pFATFS) {
  // The FAT before the directories, which mostly wait for it (see DirImageFlush).
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) FATImageFlush(&pFATFS->aFATCacheEntries[i]);
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) DirImageFlush(&pFATFS->aDirCacheEntries[i]);
  // Every refused write since the last flush, these included, is reported here once: the
  // changes it carried are already given up, and the disk holds what the caches now show.
  int16_t IsAllWritten = !pFATFS->IsWriteRefused;
  pFATFS->IsWriteRefused = 0;
  return IsAllWritten;
}

static void UpdateFSInfo(tFATFS* pFATFS, tLogicDisk* pDisk) {
  tSectorBuf Sector;
  uint8_t BIOSDrive = pDisk->DiskLocation.BIOSDrive;
  uint32_t LBA = pDisk->DiskLocation.PartitionEntry.StartSectorLBA + pDisk->BPB.BPB2.FAT32.FSInfoSectorNo;
  memset(&Sector, 0, sizeof(Sector));
  // Failures here change nothing on the volume and are not reported.
  if (pFATFS->pReadSectorLBA(pFATFS, nullptr, BIOSDrive, LBA, 1, &Sector) != ior_OK) return;
  if (!HasFSInfoSignatures(&Sector.FSInfo)) return;
  Sector.FSInfo.FirstClusterToCheckIfFree = pDisk->FirstClusterToCheckIfFree;
  Sector.FSInfo.LastKnownFreeClusterCount = 0xFFFFFFFFu;
  pFATFS->pWriteSectorLBA(pFATFS, nullptr, BIOSDrive, LBA, 1, &Sector);
}

int16_t FAT_Done(tFATFS* pFATFS) {
  for (uint16_t DiskNo = 0; DiskNo < FAT_LOGIC_DISKS_COUNT; DiskNo++) {
    tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
    if (pDisk->Exists && pDisk->IsValid && pDisk->FATType == ft_FAT32) UpdateFSInfo(pFATFS, pDisk);
  }
  return FAT_Flush(pFATFS);
}

}  // namespace korvane
