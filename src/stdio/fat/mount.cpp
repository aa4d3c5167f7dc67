// Mounting a logical disk: the boot sector and its BPB (refused unless the geometry formulas can
// take it), the layout decided once and kept in tLogicDisk (type, FAT width, root kind and place,
// the sectors the volume may use), the FAT32 FSInfo sector; and the floppy change test
// with what a changed medium costs: every cache slot of its BIOS drive dropped unwritten and its
// disks mounted again.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

const char aReadErrorMsg[] = "Read error, disk %c:, res: %u (@%u)\n";
const char aWriteErrorMsg[] = "Write error, disk %c:, res: %u (@%u)\n";
const char aFATReadErrorMsg[] = "FAT read error, disk %c:, res: %u (@%u)\n";
const char aFATWriteErrorMsg[] = "FAT write error, disk %c:, res: %u (@%u)\n";

void DummyMessageLog(tFATFS*, const char*, ...) {}

void LogDiskError(tFATFS* pFATFS, const char* pFormat, uint8_t DiskNo, tIORes Res, uint16_t CallSite) {
  pFATFS->pMessageLog(pFATFS, pFormat, static_cast<int16_t>('A' + DiskNo), static_cast<uint16_t>(Res), CallSite);
}

void RecordFloppyAccess(tFATFS* pFATFS, tLogicDisk* pLogicDisk) {
  pFATFS->pIsFloppyTooLongUnaccessed(pFATFS, 0, &pLogicDisk->LastAccessTime);
}

int16_t HasFSInfoSignatures(const tFAT32FSInfoSector* pFSInfo) {
  return pFSInfo->LeadingSignature0x41615252 == 0x41615252u && pFSInfo->StrucSignature0x61417272 == 0x61417272u &&
         pFSInfo->TrailingSignature0xAA550000 == 0xAA550000u;
}

// The sectors a volume may use: those its boot sector claims, but on a hard disk no more than
// its partition entry holds, so that a boot sector claiming more never reaches the next volume.
static uint32_t GetVolumeSectorsCount(const tLogicDisk* pLogicDisk, const tFATBPB* pBPB) {
  uint32_t TotalSectors = GetTotalSectorsCount(pBPB);
  uint32_t EntrySectors = pLogicDisk->DiskLocation.PartitionEntry.SectorsCount;
  return !pLogicDisk->IsFloppy && EntrySectors < TotalSectors ? EntrySectors : TotalSectors;
}

// The data clusters that lie wholly inside the volume's sectors.
static uint32_t GetClustersInside(const tLogicDisk* pLogicDisk, const tFATBPB* pBPB) {
  uint32_t ClustersCount = GetClustersCount(pBPB);
  uint32_t DataAreaLBA = pLogicDisk->DataAreaLBA;
  if (pLogicDisk->VolumeSectorsCount <= DataAreaLBA || pBPB->BPB1.SectorsPerCluster == 0) return 0;
  uint32_t Inside = (pLogicDisk->VolumeSectorsCount - DataAreaLBA) / pBPB->BPB1.SectorsPerCluster;
  return Inside < ClustersCount ? Inside : ClustersCount;
}

void InitDiskFromBPB(tFATFS* pFATFS, tLogicDisk* pLogicDisk, const tFATBPB* pBPB) {
  pLogicDisk->IsValid = 1;
  pLogicDisk->FATErrorsCount = 0;
  pLogicDisk->MiscErrorsCount = 0;
  memcpy(&pLogicDisk->BPB, pBPB, sizeof(tFATBPB));
  pLogicDisk->VolumeSerialNumber = GetVolumeSerialNumber(pBPB);
  // The layout, decided here once: the type (by layout, then by cluster count), with it the FAT
  // width's row and the root's kind and place.
  pLogicDisk->FATType = GetFATType(pBPB);
  pLogicDisk->pFATEntryOps = GetFATEntryOps(pLogicDisk->FATType);
  pLogicDisk->IsRootDirChained = pLogicDisk->FATType == ft_FAT32;
  pLogicDisk->RootDirClusterNo = GetRootDirClusterNo(pBPB);
  pLogicDisk->RootDirSectorsCount = GetRootDirSectorsCount(pBPB);
  pLogicDisk->SectorsPerCluster = pBPB->BPB1.SectorsPerCluster;
  pLogicDisk->FAT1LBA = GetFirstFATSectorLBA(pBPB);
  pLogicDisk->SectorsPerFAT = GetSectorsPerFAT(pBPB);
  pLogicDisk->NumberOfFATs = GetNumberOfFATs(pBPB);
  pLogicDisk->RootDirectoryLBA = GetRootDirFirstSectorLBA(pBPB);
  pLogicDisk->DataAreaLBA = GetFirstDataSectorLBA(pBPB);
  pLogicDisk->DataSectorsCount = GetDataSectorsCount(pBPB);
  pLogicDisk->VolumeSectorsCount = GetVolumeSectorsCount(pLogicDisk, pBPB);
  pLogicDisk->ClustersCount = GetClustersInside(pLogicDisk, pBPB);
  pLogicDisk->CurrentDirClusterNo = pLogicDisk->RootDirClusterNo;
  pLogicDisk->FirstClusterToCheckIfFree = 0xFFFFFFFFu;
  if (pLogicDisk->IsFloppy)
    RecordFloppyAccess(pFATFS, pLogicDisk);
  else
    pLogicDisk->LastAccessTime = 0;
}

tIORes InitDisk(tFATFS* pFATFS, uint8_t DiskNo) {
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  tSectorBuf Sector;
  uint32_t VolumeLBA = pDisk->DiskLocation.PartitionEntry.StartSectorLBA;
  pDisk->IsValid = 0;
  memset(&Sector, 0, sizeof(Sector));
  tIORes Res = pFATFS->pReadSectorLBA(pFATFS, nullptr, pDisk->DiskLocation.BIOSDrive, VolumeLBA, 1, &Sector);
  if (Res != ior_OK) return Res;
  // A BPB that the geometry formulas cannot take is refused like a sector without its signature.
  if (Sector.Boot.Signature0xAA55 != 0xAA55u || !IsBPBUsable(&Sector.Boot.BPB)) return ior_ERR_CORRUPT;
  InitDiskFromBPB(pFATFS, pDisk, &Sector.Boot.BPB);
  // A partition entry too short for the FATs, the root and one cluster holds no usable volume.
  if (pDisk->ClustersCount == 0) {
    pDisk->IsValid = 0;
    return ior_ERR_CORRUPT;
  }
  if (pDisk->FATType != ft_FAT32) return ior_OK;
  // The FSInfo sector lies in the reserved area, inside the volume; its number must not wrap round
  // to the drive's start either.
  if (pDisk->BPB.BPB2.FAT32.FSInfoSectorNo > 0xFFFFFFFFu - VolumeLBA) {
    pDisk->IsValid = 0;
    return ior_ERR_CORRUPT;
  }
  uint32_t FSInfoLBA = VolumeLBA + pDisk->BPB.BPB2.FAT32.FSInfoSectorNo;
  memset(&Sector, 0, sizeof(Sector));
  Res = pFATFS->pReadSectorLBA(pFATFS, nullptr, pDisk->DiskLocation.BIOSDrive, FSInfoLBA, 1, &Sector);
  if (Res != ior_OK) {
    pDisk->IsValid = 0;
    return Res;
  }
  if (!HasFSInfoSignatures(&Sector.FSInfo)) {
    pDisk->IsValid = 0;
    return ior_ERR_CORRUPT;
  }
  pDisk->FirstClusterToCheckIfFree = Sector.FSInfo.FirstClusterToCheckIfFree;
  return ior_OK;
}

tIORes MountIfNeeded(tFATFS* pFATFS, uint8_t DiskNo) {
  tIORes Res = ior_OK;
  if (DiskNo >= FAT_LOGIC_DISKS_COUNT || !pFATFS->aLogicDisks[DiskNo].Exists) return ior_ERR_IO;
  if (pFATFS->aLogicDisks[DiskNo].IsValid) return ior_OK;
  for (uint16_t Attempt = 0; Attempt < 5; Attempt++) {
    Res = InitDisk(pFATFS, DiskNo);
    if (Res == ior_OK) break;
  }
  return Res;
}

tIORes CheckFloppyChange(tFATFS* pFATFS, uint8_t DiskNo) {
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  if (!IsImageCheckedAtUse(pDisk)) return ior_OK;
  if (!pFATFS->pIsFloppyTooLongUnaccessed(pFATFS, pDisk->LastAccessTime, nullptr)) return ior_OK;
  tSectorBuf Sector;
  memset(&Sector, 0, sizeof(Sector));
  tDiskGeometry Geometry;
  GetDiskGeometry(&pDisk->BPB, &Geometry);
  tIORes Res = pFATFS->pReadSectorLBA(pFATFS, &Geometry, pDisk->DiskLocation.BIOSDrive, 0, 1, &Sector);
  if (Res != ior_OK) return Res;
  if (GetVolumeSerialNumber(&Sector.Boot.BPB) != GetVolumeSerialNumber(&pDisk->BPB) ||
      memcmp(&Sector.Boot.BPB.BPB1, &pDisk->BPB.BPB1, sizeof(tFATBPB1)) != 0)
    return ior_ERR_MEDIA_CHANGED;
  // Floppies written with dd from one image share serial and layout: the one in the drive may
  // be another, so nothing clean that was read before the idle time is used again. Changes not
  // yet written stay (the exchange cannot be proven) and are written as usual.
  GiveUpCachedImagesOfDisk(pFATFS, DiskNo, 1);
  RecordFloppyAccess(pFATFS, pDisk);
  return ior_OK;
}

int16_t IsCachedImageStillValid(tFATFS* pFATFS, tCacheEntry* pCacheEntry, uint8_t DiskNo, uint16_t CallSite) {
  tIORes Res = CheckFloppyChange(pFATFS, DiskNo);
  // after the idle time a clean image was given up by the check
  if (Res == ior_OK) return Cache_GetIsValid(pCacheEntry);
  if (Res == ior_ERR_MEDIA_CHANGED) FAT_OnMediaHasChanged(pFATFS, pFATFS->aLogicDisks[DiskNo].DiskLocation.BIOSDrive);
  pFATFS->aLogicDisks[DiskNo].MiscErrorsCount++;
  LogDiskError(pFATFS, aReadErrorMsg, DiskNo, Res, CallSite);
  if (Res == ior_ERR_MEDIA_CHANGED) return 0;
  // The check could not read the floppy, so it proves no exchange. A sector must never be held
  // by two slots: a copy read afresh would hide this one's changes and the two would overwrite
  // each other when written back. A clean image is given up and read again; a changed one is
  // kept and used, as the disk layer keeps a transfer whose check failed this way.
  if (!Cache_GetIsDirty(pCacheEntry)) {
    Cache_ResetIsValid(pCacheEntry);
    return 0;
  }
  return 1;
}

void FAT_OnMediaHasChanged(tFATFS* pFATFS, uint8_t BIOSDrive) {
  for (uint8_t DiskNo = 0; DiskNo < FAT_LOGIC_DISKS_COUNT; DiskNo++) {
    tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
    if (!pDisk->Exists || pDisk->DiskLocation.BIOSDrive != BIOSDrive) continue;
    GiveUpCachedImagesOfDisk(pFATFS, DiskNo, 0);
    ForgetLookupHintsOfDisk(pFATFS, DiskNo);
    InitDisk(pFATFS, DiskNo);
  }
}

void FAT_CheckMediaChanges(tFATFS* pFATFS, int16_t (*pHasChanged)(uint8_t BIOSDrive)) {
  // A drive of several disks is asked for each: the first answer that it changed takes all of
  // them, and a change line reads as changed once.
  for (uint8_t DiskNo = 0; DiskNo < FAT_LOGIC_DISKS_COUNT; DiskNo++) {
    const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
    if (pDisk->Exists && pDisk->IsValid && pHasChanged(pDisk->DiskLocation.BIOSDrive))
      FAT_OnMediaHasChanged(pFATFS, pDisk->DiskLocation.BIOSDrive);
  }
}

int16_t IsDataClusterNo(const tLogicDisk* pLogicDisk, uint32_t ClusterNo) {
  return pLogicDisk->IsValid && ClusterNo >= 2 && ClusterNo - 2 < pLogicDisk->ClustersCount;
}

}  // namespace korvane
