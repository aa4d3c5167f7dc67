// Positioning an open file: moves inside the buffered sector, to the end, past the end (growing
// the file when it is open for writing) and to any sector inside it, which is loaded (or only
// located, for a write that overwrites it whole). The chain walk to a new sector continues from
// the buffered cluster when the new position lies at or after it, so that reading or writing a
// file from start to end costs time linear in its size; a move backwards walks from the first
// cluster.
#include "stdio/fat/fatdir.h"

namespace korvane {

// Common checks of the operations on an open file; ior_OK when the file may be used.
static tIORes CheckOpenFile(const tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) return ior_INVALID_ARGUMENT;
  if (pFATFile->IsPermanentError) return pFATFile->ErrorCode;
  return ior_OK;
}

static int16_t IsSameSector(uint32_t Position1, uint32_t Position2) { return (Position1 ^ Position2) < FAT_SECTOR_SIZE; }

static int16_t Fail(tIORes* pIORes, tFATFile* pFATFile, tIORes Res) {
  SetFileError(pFATFile, Res);
  *pIORes = Res;
  return 0;
}

// Follows the chain from cluster *pClusterNo for at most Links links, or to its end when Links
// is 0xFFFFFFFF; ior_OK with the cluster reached.
static tIORes FollowChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t* pClusterNo, uint32_t Links) {
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t ClusterNo = *pClusterNo;
  uint32_t LoopCheckClusterNo = 0;
  for (uint32_t i = 0; i < Links; i++) {
    // No chain is longer than the volume has clusters.
    if (!IsDataClusterNo(pDisk, ClusterNo) || i >= pDisk->ClustersCount) return ior_ERR_IO;
    uint32_t Value;
    tIORes Res = GetFATEntry(pFATFS, DiskNo, ClusterNo, &Value);
    if (Res != ior_OK) return Res;
    tFATEntryType Type = GetFATEntryType(pDisk->FATType, Value);
    if (Type == fet_LAST_CLUSTER && Links == 0xFFFFFFFFu) break;
    if (Type != fet_CLUSTER || IsChainLoopClosed(&LoopCheckClusterNo, i + 1, Value)) return ior_ERR_IO;
    ClusterNo = Value;
  }
  *pClusterNo = ClusterNo;
  return ior_OK;
}

// Where the growth of a non-empty chain starts its walk to the end: the last cluster when it is
// known or can be found from the buffered cluster on, else the first cluster, which gives the
// chain walk its own outcome on a damaged chain.
static uint32_t GrowthStartClusterNo(tFATFS* pFATFS, tFATFile* pFATFile, int16_t* pIsLast) {
  *pIsLast = 1;
  if (pFATFile->IsLastClusterKnown) return pFATFile->LastClusterNo;
  uint32_t ClusterNo = pFATFile->IsCurrentClusterIndexKnown ? pFATFile->CurrentClusterNo : pFATFile->FirstClusterNo;
  if (FollowChain(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo), &ClusterNo, 0xFFFFFFFFu) == ior_OK) return ClusterNo;
  *pIsLast = 0;
  return pFATFile->FirstClusterNo;
}

tIORes GrowFile(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t FileGrowthAmount) {
  if (FileGrowthAmount == 0) return ior_OK;
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  // Growing after the medium was exchanged would allocate in another volume's FAT.
  if (pFATFile->VolumeSerialNumber != pDisk->VolumeSerialNumber) {
    SetFileError(pFATFile, ior_ERR_MEDIA_CHANGED);
    return ior_ERR_MEDIA_CHANGED;
  }
  uint32_t BytesPerCluster = static_cast<uint32_t>(pDisk->BPB.BPB1.SectorsPerCluster) * FAT_SECTOR_SIZE;
  uint32_t NewSize = pFATFile->FileSize + FileGrowthAmount;
  uint32_t ClustersNow = pFATFile->FileSize / BytesPerCluster + (pFATFile->FileSize % BytesPerCluster != 0);
  uint32_t ClustersNeeded = NewSize / BytesPerCluster + (NewSize % BytesPerCluster != 0);
  uint32_t FirstClusterNo = pFATFile->FirstClusterNo;
  tIORes Res;
  if (ClustersNeeded != ClustersNow) {
    uint32_t Added = ClustersNeeded - ClustersNow;
    int16_t IsStartLast = 1;
    uint32_t OldLastClusterNo = FirstClusterNo == 0 ? 0 : GrowthStartClusterNo(pFATFS, pFATFile, &IsStartLast);
    uint32_t ChainClusterNo = OldLastClusterNo;
    Res = GrowClusterChain(pFATFS, DiskNo, &ChainClusterNo, Added);
    SetFileError(pFATFile, Res);
    if (Res != ior_OK) return Res;
    // The new last cluster lies Added links after the old last one (or Added - 1 after the new
    // first one of an empty chain).
    uint32_t LastClusterNo = ChainClusterNo;
    if (FirstClusterNo == 0) FirstClusterNo = ChainClusterNo;
    pFATFile->IsLastClusterKnown =
        IsStartLast && FollowChain(pFATFS, DiskNo, &LastClusterNo, OldLastClusterNo == 0 ? Added - 1 : Added) == ior_OK;
    pFATFile->LastClusterNo = LastClusterNo;
  }
  tFATDirectoryEntry Entry = pFATFile->DirectoryEntry;
  Entry.Size = NewSize;
  if (pFATFile->FirstClusterNo == 0) SetEntryFirstClusterNo(pFATFS, DiskNo, &Entry, FirstClusterNo);
  Res = WriteDirEntry(pFATFS, &pFATFile->ReadDirState, &Entry, 0);
  SetFileError(pFATFile, Res);
  if (Res != ior_OK) return Res;
  if (pFATFile->FirstClusterNo == 0) {
    pFATFile->CurrentClusterNo = FirstClusterNo;
    pFATFile->CurrentSectorNo = 0;
  }
  pFATFile->DirectoryEntry = Entry;
  pFATFile->FileSize = NewSize;
  pFATFile->FirstClusterNo = FirstClusterNo;
  return ior_OK;
}

// Makes the sector that holds Position (inside the file) the buffered one, reading it when
// IsRead is set; a sector the caller overwrites whole is only located.
static tIORes LoadSectorAt(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t Position, int16_t IsRead) {
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t SectorsPerCluster = pDisk->BPB.BPB1.SectorsPerCluster;
  uint32_t SectorIndex = Position / FAT_SECTOR_SIZE;
  uint32_t ClusterIndex = SectorIndex / SectorsPerCluster;
  uint32_t SectorInCluster = SectorIndex % SectorsPerCluster;
  // No chain is longer than the volume has clusters: a size beyond that is damage.
  if (ClusterIndex >= pDisk->ClustersCount) return ior_ERR_IO;

  uint32_t ClusterNo = pFATFile->FirstClusterNo;
  uint32_t Index = 0;
  uint32_t LoopCheckClusterNo = 0;
  if (pFATFile->IsCurrentClusterIndexKnown && ClusterIndex >= pFATFile->CurrentClusterIndex) {
    ClusterNo = pFATFile->CurrentClusterNo;
    Index = pFATFile->CurrentClusterIndex;
    LoopCheckClusterNo = pFATFile->LoopCheckClusterNo;
  }
  if (!IsDataClusterNo(pDisk, ClusterNo)) return ior_ERR_IO;
  for (; Index < ClusterIndex; Index++) {
    uint32_t Value;
    tIORes Res = GetFATEntry(pFATFS, DiskNo, ClusterNo, &Value);
    if (Res != ior_OK) return Res;
    if (GetFATEntryType(pDisk->FATType, Value) != fet_CLUSTER || !IsDataClusterNo(pDisk, Value) ||
        IsChainLoopClosed(&LoopCheckClusterNo, Index + 1, Value))
      return ior_ERR_IO;
    ClusterNo = Value;
  }
  tIORes Res = IsRead ? DiskReadSectorLBA(pFATFS, DiskNo, GetClusterLBA(&pDisk->BPB, ClusterNo) + SectorInCluster,
                                          1, pFATFile->aSector)
                      : ior_OK;
  if (Res != ior_OK) {
    pFATFile->BufferedDataState = fbds_INVALID;
    return Res;
  }
  pFATFile->BufferedDataState = fbds_VALID;
  pFATFile->CurrentClusterNo = ClusterNo;
  pFATFile->CurrentSectorNo = SectorInCluster;
  pFATFile->CurrentClusterIndex = ClusterIndex;
  pFATFile->IsCurrentClusterIndexKnown = 1;
  pFATFile->LoopCheckClusterNo = LoopCheckClusterNo;
  return ior_OK;
}

static void SetPosition(tFATFile* pFATFile, uint32_t Position) {
  pFATFile->FilePosition = Position;
  pFATFile->SectorPosition = static_cast<uint16_t>(Position % FAT_SECTOR_SIZE);
}

int16_t FAT_fseek(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile, uint32_t Position) {
  tIORes Res = CheckOpenFile(pFATFile);
  if (Res != ior_OK) {
    *pIORes = Res;
    return 0;
  }
  if (pFATFile->VolumeSerialNumber != GetLogicDisk(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo))->VolumeSerialNumber)
    return Fail(pIORes, pFATFile, ior_ERR_MEDIA_CHANGED);
  int16_t IsSame = IsSameSector(Position, pFATFile->FilePosition);

  if (Position > pFATFile->FileSize) {
    if (!(pFATFile->OpenMode & fom_OPEN_FOR_WRITE)) return Fail(pIORes, pFATFile, ior_ARGUMENT_OUT_OF_RANGE);
    if (!IsSame && !FAT_fflush(pFATFS, pIORes, pFATFile)) return 0;
    Res = GrowFile(pFATFS, pFATFile, Position - pFATFile->FileSize);
    if (Res != ior_OK) {
      *pIORes = Res;
      return 0;
    }
    pFATFile->IsTimeUpdateNeeded = 1;
    if (!IsSame) pFATFile->BufferedDataState = fbds_INVALID;
  } else if (Position == pFATFile->FileSize) {
    // No sector is loaded: the end may lie in a cluster that does not exist yet.
    if (!IsSame) {
      if (!FAT_fflush(pFATFS, pIORes, pFATFile)) return 0;
      pFATFile->BufferedDataState = fbds_INVALID;
    }
  } else if (pFATFile->BufferedDataState == fbds_INVALID || !IsSame) {
    if (!FAT_fflush(pFATFS, pIORes, pFATFile)) return 0;
    Res = LoadSectorAt(pFATFS, pFATFile, Position, 1);
    if (Res != ior_OK) return Fail(pIORes, pFATFile, Res);
  }
  SetPosition(pFATFile, Position);
  pFATFile->ErrorCode = ior_OK;
  *pIORes = ior_OK;
  return 1;
}

int16_t SeekToOverwrittenSector(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile, uint32_t Position) {
  if (Position % FAT_SECTOR_SIZE != 0 || Position >= pFATFile->FileSize || pFATFile->IsPermanentError ||
      (pFATFile->BufferedDataState != fbds_INVALID && IsSameSector(Position, pFATFile->FilePosition)) ||
      pFATFile->VolumeSerialNumber != GetLogicDisk(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo))->VolumeSerialNumber)
    return FAT_fseek(pFATFS, pIORes, pFATFile, Position);
  if (!FAT_fflush(pFATFS, pIORes, pFATFile)) return 0;
  tIORes Res = LoadSectorAt(pFATFS, pFATFile, Position, 0);
  if (Res != ior_OK) return Fail(pIORes, pFATFile, Res);
  SetPosition(pFATFile, Position);
  pFATFile->ErrorCode = ior_OK;
  *pIORes = ior_OK;
  return 1;
}

void FAT_rewind(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile) { FAT_fseek(pFATFS, pIORes, pFATFile, 0); }

int16_t FAT_ftell(tFATFS*, tIORes* pIORes, tFATFile* pFATFile, uint32_t* pPosition) {
  *pPosition = 0;
  tIORes Res = CheckOpenFile(pFATFile);
  *pIORes = Res;
  if (Res != ior_OK) return 0;
  *pPosition = pFATFile->FilePosition;
  pFATFile->ErrorCode = ior_OK;
  return 1;
}

int16_t FAT_fsize(tFATFS*, tIORes* pIORes, tFATFile* pFATFile, uint32_t* pSize) {
  *pSize = 0;
  tIORes Res = CheckOpenFile(pFATFile);
  *pIORes = Res;
  if (Res != ior_OK) return 0;
  *pSize = pFATFile->FileSize;
  pFATFile->ErrorCode = ior_OK;
  return 1;
}

int16_t FAT_feof(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile, int16_t* pIsEOF) {
  uint32_t Position;
  int16_t IsDone = FAT_ftell(pFATFS, pIORes, pFATFile, &Position);
  // A failed query reports the end of file; the file record is only read once it is known good.
  *pIsEOF = IsDone ? Position >= pFATFile->FileSize : 1;
  return IsDone;
}

}  // namespace korvane
