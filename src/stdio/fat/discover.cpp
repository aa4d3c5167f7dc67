// Volume discovery and drive letters: the floppy drives A: and B:, then the FAT partitions of
// BIOS disks 80h-83h from C: on, in three passes (the boot partition of each disk, then the
// logical partitions of each disk in chain order, then the remaining primaries), and the choice
// of the current drive. A hard disk whose sector 0 is a volume's boot sector rather than a
// partition table (a whole device formatted, as sticks often are) is that one volume, given its
// letter in the first pass. A damaged table gets no second letter for a volume: a looping EBR
// chain is cut, and an entry starting where an added disk starts is passed over.
#include "stdio/fat/fatint.h"
#include "string/string.h"

namespace korvane {

static const uint8_t aBIOSDrivesToScan[4] = {0x80, 0x81, 0x82, 0x83};

// A chain of extended boot records longer than this is taken as damaged (a loop) and not
// followed further; disks keep what was found before.
enum : uint16_t { MAX_EBRS_PER_DRIVE = 64 };

int16_t AddDiskPartition(tFATFS* pFATFS, uint8_t BIOSDrive, const tPartitionEntry* pPartitionEntry) {
  if (pFATFS->LogicDisksCount >= FAT_MAX_PARTITIONS) return 0;
  tLogicDisk* pDisk = &pFATFS->aLogicDisks[pFATFS->LogicDisksCount + 2];
  pFATFS->LogicDisksCount++;
  pDisk->Exists = 1;
  memcpy(&pDisk->DiskLocation.PartitionEntry, pPartitionEntry, sizeof(tPartitionEntry));
  pDisk->DiskLocation.BIOSDrive = BIOSDrive;
  return 1;
}

int16_t IsPartitionAlreadyAdded(tFATFS* pFATFS, uint8_t BIOSDrive, const tPartitionEntry* pPartitionEntry) {
  for (uint16_t DiskNo = 2; DiskNo < FAT_LOGIC_DISKS_COUNT; DiskNo++) {
    const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
    if (pDisk->Exists && pDisk->DiskLocation.BIOSDrive == BIOSDrive &&
        memcmp(&pDisk->DiskLocation.PartitionEntry, pPartitionEntry, sizeof(tPartitionEntry)) == 0)
      return 1;
  }
  return 0;
}

// 1 when a disk of the drive already starts at StartLBA. Entries that differ but start at the same
// sector (a damaged table) name one volume; two letters for it would mean two caches writing the
// same FAT unaware of each other.
static int16_t IsVolumeStartTaken(tFATFS* pFATFS, uint8_t BIOSDrive, uint32_t StartLBA) {
  for (uint16_t DiskNo = 2; DiskNo < FAT_LOGIC_DISKS_COUNT; DiskNo++) {
    const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
    if (pDisk->Exists && pDisk->DiskLocation.BIOSDrive == BIOSDrive &&
        pDisk->DiskLocation.PartitionEntry.StartSectorLBA == StartLBA)
      return 1;
  }
  return 0;
}

// Reads a partition sector (MBR or EBR); 0 when it cannot be read or lacks its signature.
static int16_t ReadPartitionSector(tFATFS* pFATFS, uint8_t BIOSDrive, uint32_t LBA, tSectorBuf* pSector) {
  memset(pSector, 0, sizeof(*pSector));
  if (pFATFS->pReadSectorLBA(pFATFS, nullptr, BIOSDrive, LBA, 1, pSector) != ior_OK) return 0;
  return pSector->Partition.Signature0xAA55 == 0xAA55u;
}

// 1 when sector 0 names at least one partition and every status byte is one a partition table
// holds. An entry from sector 0 (mkfs.fat --mbr writes one over the whole disk) names the
// volume that starts there, not a partition.
static int16_t NamesPartitions(const tPartitionSector* pSector) {
  int16_t Names = 0;
  for (uint16_t i = 0; i < 4; i++) {
    const tPartitionEntry* p = &pSector->aPartitions[i];
    if (p->PartitionStatus != 0 && p->PartitionStatus != 0x80) return 0;
    if (p->PartitionType != 0 && p->StartSectorLBA != 0 && p->SectorsCount != 0) Names = 1;
  }
  return Names;
}

// Sector 0 of a hard disk is a volume's boot sector when it holds a usable BPB with a FAT media
// byte and names no partition: the tests by which Linux and mtools tell a whole formatted device
// from a partitioned one. A partition table that names partitions always wins.
static int16_t IsWholeDiskVolume(const tSectorBuf* pSector) {
  uint8_t Media = pSector->Boot.BPB.BPB1.MediaType;
  if (Media != 0xF0 && Media < 0xF8) return 0;
  return IsBPBUsable(&pSector->Boot.BPB) && !NamesPartitions(&pSector->Partition);
}

enum tDiskStart : uint8_t { ds_NONE, ds_TABLE, ds_VOLUME };

// What sector 0 of a hard disk holds: nothing usable, a partition table, or a volume.
static tDiskStart ReadDiskStart(tFATFS* pFATFS, uint8_t BIOSDrive, tSectorBuf* pSector) {
  if (!pFATFS->pDoesDriveExist(pFATFS, BIOSDrive) || !ReadPartitionSector(pFATFS, BIOSDrive, 0, pSector))
    return ds_NONE;
  return IsWholeDiskVolume(pSector) ? ds_VOLUME : ds_TABLE;
}

static int16_t ReadMBR(tFATFS* pFATFS, uint8_t BIOSDrive, tSectorBuf* pSector) {
  return ReadDiskStart(pFATFS, BIOSDrive, pSector) == ds_TABLE;
}

// The volume of a whole disk, as the partition entry that would hold it: from sector 0, as long
// as its boot sector says. Returns 0 when the disk table is full.
static int16_t AddWholeDiskVolume(tFATFS* pFATFS, uint8_t BIOSDrive, const tSectorBuf* pSector) {
  tPartitionEntry Entry;
  memset(&Entry, 0, sizeof(Entry));
  Entry.PartitionStatus = 0x80;
  Entry.PartitionType = GetFATType(&pSector->Boot.BPB) == ft_FAT32 ? 0x0C : 0x06;
  Entry.SectorsCount = GetTotalSectorsCount(&pSector->Boot.BPB);
  return AddDiskPartition(pFATFS, BIOSDrive, &Entry);
}

// The active FAT partition of the MBR, else its first FAT partition; -1 when there is none.
static int16_t FindBootPartition(const tPartitionSector* pMBR) {
  for (int16_t i = 0; i < 4; i++)
    if (IsPrimaryPartition(pMBR->aPartitions[i].PartitionType) && pMBR->aPartitions[i].PartitionStatus == 0x80)
      return i;
  for (int16_t i = 0; i < 4; i++)
    if (IsPrimaryPartition(pMBR->aPartitions[i].PartitionType)) return i;
  return -1;
}

// Pass 1. Returns 0 when the disk table is full.
static int16_t AddBootPartitions(tFATFS* pFATFS) {
  tSectorBuf Sector;
  for (uint8_t BIOSDrive : aBIOSDrivesToScan) {
    tDiskStart Start = ReadDiskStart(pFATFS, BIOSDrive, &Sector);
    if (Start == ds_VOLUME && !AddWholeDiskVolume(pFATFS, BIOSDrive, &Sector)) return 0;
    if (Start != ds_TABLE) continue;
    int16_t i = FindBootPartition(&Sector.Partition);
    if (i >= 0 && !AddDiskPartition(pFATFS, BIOSDrive, &Sector.Partition.aPartitions[i])) return 0;
  }
  return 1;
}

static int16_t FindExtendedEntry(const tPartitionSector* pSector) {
  for (int16_t i = 0; i < 4; i++)
    if (IsExtendedPartition(pSector->aPartitions[i].PartitionType)) return i;
  return -1;
}

// Pass 2 on one drive: the FAT logical partitions along the EBR chain. An EBR's entries are
// relative to the EBR itself; its link to the next EBR is relative to the start of the extended
// partition. Returns 0 when the disk table is full.
static int16_t AddLogicalPartitionsOfDrive(tFATFS* pFATFS, uint8_t BIOSDrive) {
  tSectorBuf Sector;
  uint32_t CurrentLBA = 0, FirstExtPartLBA = 0;
  for (uint16_t EBRsCount = 0; EBRsCount <= MAX_EBRS_PER_DRIVE; EBRsCount++) {
    if (!ReadPartitionSector(pFATFS, BIOSDrive, CurrentLBA, &Sector)) return 1;
    // The bytes where a table would be are a whole disk volume's boot code.
    if (CurrentLBA == 0 && IsWholeDiskVolume(&Sector)) return 1;
    if (FirstExtPartLBA != 0) {
      for (uint16_t i = 0; i < 4; i++) {
        tPartitionEntry Entry = Sector.Partition.aPartitions[i];
        if (!IsPrimaryPartition(Entry.PartitionType)) continue;
        Entry.StartSectorLBA += CurrentLBA;
        // A chain that comes round to an EBR already read must not give a volume two letters.
        if (IsPartitionAlreadyAdded(pFATFS, BIOSDrive, &Entry) ||
            IsVolumeStartTaken(pFATFS, BIOSDrive, Entry.StartSectorLBA))
          continue;
        if (!AddDiskPartition(pFATFS, BIOSDrive, &Entry)) return 0;
      }
    }
    int16_t Ext = FindExtendedEntry(&Sector.Partition);
    if (Ext < 0) return 1;
    uint32_t Start = Sector.Partition.aPartitions[Ext].StartSectorLBA;
    if (FirstExtPartLBA == 0) {
      // An extended partition at sector 0 would lead back to the MBR.
      if (Start == 0) return 1;
      FirstExtPartLBA = CurrentLBA = Start;
    } else {
      CurrentLBA = FirstExtPartLBA + Start;
    }
  }
  return 1;
}

static int16_t AddLogicalPartitions(tFATFS* pFATFS) {
  for (uint8_t BIOSDrive : aBIOSDrivesToScan) {
    if (!pFATFS->pDoesDriveExist(pFATFS, BIOSDrive)) continue;
    if (!AddLogicalPartitionsOfDrive(pFATFS, BIOSDrive)) return 0;
  }
  return 1;
}

// Pass 3.
static void AddRemainingPrimaryPartitions(tFATFS* pFATFS) {
  tSectorBuf Sector;
  for (uint8_t BIOSDrive : aBIOSDrivesToScan) {
    if (!ReadMBR(pFATFS, BIOSDrive, &Sector)) continue;
    for (uint16_t i = 0; i < 4; i++) {
      const tPartitionEntry* pEntry = &Sector.Partition.aPartitions[i];
      if (!IsPrimaryPartition(pEntry->PartitionType) || IsPartitionAlreadyAdded(pFATFS, BIOSDrive, pEntry) ||
          IsVolumeStartTaken(pFATFS, BIOSDrive, pEntry->StartSectorLBA))
        continue;
      if (!AddDiskPartition(pFATFS, BIOSDrive, pEntry)) return;
    }
  }
}

static void InitLogicDisks(tFATFS* pFATFS) {
  for (uint8_t DiskNo = 0; DiskNo < FAT_LOGIC_DISKS_COUNT; DiskNo++) {
    tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
    pDisk->IsValid = 0;
    if (DiskNo < 2) {
      pDisk->Exists = pFATFS->pDoesDriveExist(pFATFS, DiskNo) ? 1 : 0;
      pDisk->IsFloppy = 1;
      pDisk->DiskLocation.BIOSDrive = DiskNo;
      pDisk->DiskLocation.PartitionEntry.StartSectorLBA = 0;
      pFATFS->LogicDisksCount = static_cast<int16_t>(pFATFS->LogicDisksCount + pDisk->Exists);
    }
    // Floppies are mounted on their first read; a failed mount is retried then as well.
    if (pDisk->Exists && !pDisk->IsFloppy) InitDisk(pFATFS, DiskNo);
  }
}

static void ChooseCurrentDrive(tFATFS* pFATFS, int16_t FATBootDiskHint) {
  pFATFS->CurrentLogicDiskNo = -1;
  if (FATBootDiskHint >= 0 && FATBootDiskHint < FAT_LOGIC_DISKS_COUNT && pFATFS->aLogicDisks[FATBootDiskHint].Exists) {
    pFATFS->CurrentLogicDiskNo = FATBootDiskHint;
    return;
  }
  for (int16_t DiskNo = 0; DiskNo < FAT_LOGIC_DISKS_COUNT; DiskNo++) {
    if (pFATFS->aLogicDisks[DiskNo].Exists) {
      pFATFS->CurrentLogicDiskNo = DiskNo;
      return;
    }
  }
}

static void InitCaches(tFATFS* pFATFS) {
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
    Cache_InitEntry(&pFATFS->aFATCacheEntries[i], &pFATFS->aFATImages[i]);
    Cache_InitEntry(&pFATFS->aDirCacheEntries[i], &pFATFS->aDirImages[i]);
    pFATFS->aFATImages[i].pFATFS = pFATFS;
    pFATFS->aDirImages[i].pFATFS = pFATFS;
  }
}

int16_t FAT_Init(tFATFS* pFATFS, tpDoesDriveExistFxn pDoesDriveExist, tpReadSectorLBAFxn pReadSectorLBA,
                 tpWriteSectorLBAFxn pWriteSectorLBA, tpGetDateAndTime pGetDateAndTime,
                 tpIsFloppyTooLongUnaccessed pIsFloppyTooLongUnaccessed, tpMessageLogFxn pMessageLog,
                 int16_t FATBootDiskHint) {
  memset(pFATFS, 0, sizeof(tFATFS));
  pFATFS->pDoesDriveExist = pDoesDriveExist;
  pFATFS->pReadSectorLBA = pReadSectorLBA;
  pFATFS->pWriteSectorLBA = pWriteSectorLBA;
  pFATFS->pGetDateAndTime = pGetDateAndTime;
  pFATFS->pIsFloppyTooLongUnaccessed = pIsFloppyTooLongUnaccessed;
  pFATFS->pMessageLog = pMessageLog != nullptr ? pMessageLog : DummyMessageLog;
  // A full disk table ends the discovery at once.
  if (AddBootPartitions(pFATFS) && AddLogicalPartitions(pFATFS)) AddRemainingPrimaryPartitions(pFATFS);
  InitLogicDisks(pFATFS);
  ChooseCurrentDrive(pFATFS, FATBootDiskHint);
  InitCaches(pFATFS);
  return pFATFS->CurrentLogicDiskNo >= 0;
}

}  // namespace korvane
