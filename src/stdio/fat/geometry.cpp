// Volume geometry from a BPB: where the FATs, the fixed root directory and the data area lie,
// how many clusters there are, which FAT type the layout and that count make (and so whether the
// root is fixed or chained); and the test that a BPB is one the formulas can take. The formulas
// are total: a zero divisor gives 0 instead of a fault, so that a BPB read from a damaged or
// foreign disk can still be compared (floppy change test) before it is refused.
#include "stdio/fat/fatint.h"

namespace korvane {

uint16_t GetRootDirSectorsCount(const tFATBPB* pBPB) {
  uint32_t BytesPerSector = pBPB->BPB1.BytesPerSector;
  if (BytesPerSector == 0) return 0;
  uint32_t RootBytes = static_cast<uint32_t>(pBPB->BPB1.RootEntriesCount) * FAT_DIR_ENTRY_SIZE;
  return static_cast<uint16_t>((RootBytes + BytesPerSector - 1) / BytesPerSector);
}

uint32_t GetSectorsPerFAT(const tFATBPB* pBPB) {
  return pBPB->BPB1.SectorsPerFAT1x != 0 ? pBPB->BPB1.SectorsPerFAT1x : pBPB->BPB2.FAT32.SectorsPerFAT32;
}

uint8_t GetNumberOfFATs(const tFATBPB* pBPB) { return pBPB->BPB1.NumberOfFATs; }

uint32_t GetTotalSectorsCount(const tFATBPB* pBPB) {
  return pBPB->BPB1.TotalSectorsCount16 != 0 ? pBPB->BPB1.TotalSectorsCount16 : pBPB->BPB1.TotalSectorsCount32;
}

uint32_t GetFirstFATSectorLBA(const tFATBPB* pBPB) { return pBPB->BPB1.ReservedSectorsCount; }

void GetDiskGeometry(const tFATBPB* pBPB, tDiskGeometry* pGeometry) {
  pGeometry->SectorsPerTrack = pBPB->BPB1.SectorsPerTrack;
  pGeometry->HeadsPerCylinder = pBPB->BPB1.HeadsPerCylinder;
  pGeometry->SectorsCount = GetTotalSectorsCount(pBPB);
}

// A FAT32 volume keeps its root as a cluster chain; FAT12 and FAT16 have the fixed root region.
static int16_t HasChainedRoot(const tFATBPB* pBPB) { return GetFATType(pBPB) == ft_FAT32; }

uint32_t GetRootDirFirstSectorLBA(const tFATBPB* pBPB) {
  if (HasChainedRoot(pBPB)) return GetClusterLBA(pBPB, pBPB->BPB2.FAT32.RootDirectoryClusterNo);
  return pBPB->BPB1.ReservedSectorsCount + pBPB->BPB1.NumberOfFATs * GetSectorsPerFAT(pBPB);
}

uint32_t GetFirstDataSectorLBA(const tFATBPB* pBPB) {
  return pBPB->BPB1.ReservedSectorsCount + pBPB->BPB1.NumberOfFATs * GetSectorsPerFAT(pBPB) +
         GetRootDirSectorsCount(pBPB);
}

uint32_t GetDataSectorsCount(const tFATBPB* pBPB) { return GetTotalSectorsCount(pBPB) - GetFirstDataSectorLBA(pBPB); }

uint32_t GetClustersCount(const tFATBPB* pBPB) {
  if (pBPB->BPB1.SectorsPerCluster == 0) return 0;
  return GetDataSectorsCount(pBPB) / pBPB->BPB1.SectorsPerCluster;
}

uint32_t GetClusterLBA(const tFATBPB* pBPB, uint32_t ClusterNo) {
  return (ClusterNo - 2) * pBPB->BPB1.SectorsPerCluster + GetFirstDataSectorLBA(pBPB);
}

uint32_t GetRootDirClusterNo(const tFATBPB* pBPB) {
  return HasChainedRoot(pBPB) ? pBPB->BPB2.FAT32.RootDirectoryClusterNo : 0;
}

int16_t IsRootDirCluster(const tFATBPB* pBPB, uint32_t ClusterNo) {
  if (ClusterNo == 0) return 1;
  return HasChainedRoot(pBPB) && ClusterNo == pBPB->BPB2.FAT32.RootDirectoryClusterNo;
}

// The FAT32 layout: the FAT size is in SectorsPerFAT32 and the root has no fixed region.
static int16_t IsFAT32Layout(const tFATBPB* pBPB) {
  return pBPB->BPB1.SectorsPerFAT1x == 0 && pBPB->BPB1.RootEntriesCount == 0;
}

tFATType GetFATType(const tFATBPB* pBPB) {
  if (IsFAT32Layout(pBPB)) return ft_FAT32;
  uint32_t ClustersCount = GetClustersCount(pBPB);
  if (ClustersCount < 4085) return ft_FAT12;
  if (ClustersCount < 65525) return ft_FAT16;
  return ft_FAT32;
}

uint32_t GetVolumeSerialNumber(const tFATBPB* pBPB) {
  switch (GetFATType(pBPB)) {
    case ft_FAT12:
    case ft_FAT16: return pBPB->BPB2.FAT1x.VolumeSerialNumber;
    case ft_FAT32: return pBPB->BPB2.FAT32.VolumeSerialNumber;
    default: return 0xFFFFFFFFu;
  }
}

// How many entries a FAT of SectorsPerFAT sectors holds at the width of Type: 12, 16 or 32 bits an
// entry (a FAT32 entry takes 32 bits on the disk, of which 28 are its value). A FAT12/FAT16 FAT
// size is 16-bit, so its products fit; a FAT32 one too big to count holds every cluster anyway.
static uint32_t GetFATEntriesCount(tFATType Type, uint32_t SectorsPerFAT) {
  if (Type == ft_FAT12) return SectorsPerFAT * 1024 / 3;
  if (Type == ft_FAT16) return SectorsPerFAT * 256;
  return SectorsPerFAT >= 0x2000000u ? 0xFFFFFFFFu : SectorsPerFAT * 128;
}

int16_t IsBPBUsable(const tFATBPB* pBPB) {
  const tFATBPB1* p = &pBPB->BPB1;
  if (p->BytesPerSector != 512 || p->SectorsPerCluster == 0 || p->NumberOfFATs == 0) return 0;
  // Sector 0 is the boot sector itself: a FAT there would overwrite the BPB.
  if (p->ReservedSectorsCount == 0) return 0;
  uint32_t SectorsPerFAT = GetSectorsPerFAT(pBPB);
  uint32_t TotalSectors = GetTotalSectorsCount(pBPB);
  if (SectorsPerFAT == 0 || p->ReservedSectorsCount >= TotalSectors) return 0;
  // Add the FAT copies one by one so that a huge SectorsPerFAT cannot wrap the sum round.
  uint32_t Used = p->ReservedSectorsCount;
  for (uint16_t i = 0; i < p->NumberOfFATs; i++) {
    if (SectorsPerFAT > TotalSectors - Used) return 0;
    Used += SectorsPerFAT;
  }
  if (GetRootDirSectorsCount(pBPB) > TotalSectors - Used) return 0;
  Used += GetRootDirSectorsCount(pBPB);
  uint32_t ClustersCount = (TotalSectors - Used) / p->SectorsPerCluster;
  if (ClustersCount == 0) return 0;
  // The fields that mark the layout must agree with each other and with the type: a FAT12/FAT16
  // volume has both a 16-bit FAT size and a fixed root, and a cluster count below FAT32's.
  if ((p->SectorsPerFAT1x == 0) != (p->RootEntriesCount == 0)) return 0;
  // A fixed root that ends inside a sector leaves the start of the data area in doubt: some
  // readers round its sectors up, others down, and fsck.fat refuses such a volume.
  if ((static_cast<uint32_t>(p->RootEntriesCount) * FAT_DIR_ENTRY_SIZE) % p->BytesPerSector != 0) return 0;
  if (!IsFAT32Layout(pBPB) && GetFATType(pBPB) == ft_FAT32) return 0;
  // The FAT must have an entry for every cluster after its two reserved ones: a smaller one leaves
  // clusters whose links lie past its end, in the next FAT copy or the root.
  if (ClustersCount > GetFATEntriesCount(GetFATType(pBPB), SectorsPerFAT) - 2) return 0;
  // A root directory kept as a chain must start on a data cluster.
  if (HasChainedRoot(pBPB)) {
    uint32_t RootClusterNo = pBPB->BPB2.FAT32.RootDirectoryClusterNo;
    if (RootClusterNo < 2 || RootClusterNo > ClustersCount + 1) return 0;
  }
  // The FSInfo sector, read at the mount, must lie in the reserved area after the boot sector.
  if (GetFATType(pBPB) == ft_FAT32) {
    uint16_t FSInfoSectorNo = pBPB->BPB2.FAT32.FSInfoSectorNo;
    if (FSInfoSectorNo == 0 || FSInfoSectorNo >= p->ReservedSectorsCount) return 0;
  }
  return 1;
}

}  // namespace korvane
