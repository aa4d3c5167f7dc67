// Positioning an open file: moves inside the buffered sector, to the end, past the end (growing
// the file when it is open for writing) and to any sector inside it, which is loaded; and the
// runs of whole sectors that reads and writes move past the buffer. Sectors are found through
// the sector map on the file's own chain walk, which goes on from where it stands when the new
// position lies at or after it, so that reading or writing a file from start to end costs time
// linear in its size; a move backwards walks from the first cluster.
#include "stdio/fat/fatdir.h"

#include "platform.h"

namespace korvane {

// Common checks of the operations on an open file; ior_OK when the file may be used.
static tIORes CheckOpenFile(const tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) return ior_INVALID_ARGUMENT;
  if (pFATFile->IsPermanentError) return pFATFile->ErrorCode;
  return ior_OK;
}

static int16_t IsSameSector(uint32_t Position1, uint32_t Position2) {
  return (Position1 ^ Position2) < FAT_SECTOR_SIZE;
}

// Where the growth of a non-empty chain whose last cluster is not known starts its walk to the
// end: the last cluster when it can be found from the walk's cluster on, else the first
// cluster, which gives the chain walk its own outcome on a damaged chain.
static uint32_t GrowthStartClusterNo(tFATFS* pFATFS, tFATFile* pFATFile) {
  tChainWalk Walk = pFATFile->Walk;
  if (Walk.ClusterNo == 0) StartChainWalk(&Walk, pFATFile->FirstClusterNo);
  if (WalkChainToEnd(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo), &Walk) == ior_OK) return Walk.ClusterNo;
  return pFATFile->FirstClusterNo;
}

// Adds Added clusters after the end of the file's chain: after its known last cluster without a
// walk, else after the end a walk finds (a file with no cluster gets a chain, *pFirstClusterNo).
// *pFirstNewNo is the first new cluster when it was linked after the known last one, else 0.
static tIORes GrowChainOfFile(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t Added, uint32_t* pFirstClusterNo,
                              uint32_t* pFirstNewNo, uint32_t* pNewLastNo) {
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  *pFirstNewNo = 0;
  if (*pFirstClusterNo != 0 && pFATFile->LastClusterNo != 0)
    return AppendClusters(pFATFS, DiskNo, pFATFile->LastClusterNo, Added, pFirstNewNo, pNewLastNo);
  uint32_t ChainClusterNo = *pFirstClusterNo == 0 ? 0 : GrowthStartClusterNo(pFATFS, pFATFile);
  tIORes Res = GrowClusterChain(pFATFS, DiskNo, &ChainClusterNo, Added, pNewLastNo);
  if (Res == ior_OK && *pFirstClusterNo == 0) *pFirstClusterNo = ChainClusterNo;
  return Res;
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
  uint32_t BytesPerCluster = static_cast<uint32_t>(pDisk->SectorsPerCluster) * FAT_SECTOR_SIZE;
  uint32_t NewSize = pFATFile->FileSize + FileGrowthAmount;
  uint32_t ClustersNow = pFATFile->FileSize / BytesPerCluster + (pFATFile->FileSize % BytesPerCluster != 0);
  uint32_t ClustersNeeded = NewSize / BytesPerCluster + (NewSize % BytesPerCluster != 0);
  uint32_t FirstClusterNo = pFATFile->FirstClusterNo;
  tIORes Res;
  if (ClustersNeeded != ClustersNow) {
    uint32_t Added = ClustersNeeded - ClustersNow;
    uint32_t OldLastClusterNo = pFATFile->LastClusterNo, FirstNewClusterNo, NewLastClusterNo = 0;
    // The growth may fail the file on its way (a FAT window given up): it is then over, and no
    // entry names what it linked.
    Res = GrowChainOfFile(pFATFS, pFATFile, Added, &FirstClusterNo, &FirstNewClusterNo, &NewLastClusterNo);
    // A replacement allowed to take the old file's clusters takes them once the free ones have
    // run out, and not before (see file.cpp).
    if (Res == ior_NO_SPACE && pFATFile->IsReplacement && pFATFile->IsReplacedDataToGo) {
      Res = GiveUpReplacedDataNow(pFATFS, pFATFile);
      if (Res == ior_OK)
        Res = GrowChainOfFile(pFATFS, pFATFile, Added, &FirstClusterNo, &FirstNewClusterNo, &NewLastClusterNo);
    }
    Res = SetFileError(pFATFile, Res);
    // A replacement that could not be written whole must not take the old file's place.
    if (Res != ior_OK && pFATFile->IsReplacement) pFATFile->IsPermanentError = 1;
    if (Res != ior_OK) return Res;
    // The new clusters follow the chain's end.
    pFATFile->LastClusterNo = NewLastClusterNo;
    // A walk that stands on the old last cluster, with the position already past it, goes on
    // along the link just made, which then need not be read back for the next transfer.
    if (FirstNewClusterNo != 0 && pFATFile->Walk.ClusterNo == OldLastClusterNo &&
        pFATFile->FilePosition / BytesPerCluster > pFATFile->Walk.ClusterIndex) {
      int16_t IsEnd;
      FollowChainLink(pDisk, &pFATFile->Walk, FirstNewClusterNo, &IsEnd);
    }
  }
  tFATDirectoryEntry Entry = pFATFile->DirectoryEntry;
  Entry.Size = NewSize;
  if (pFATFile->FirstClusterNo == 0) SetEntryFirstClusterNo(pFATFS, DiskNo, &Entry, FirstClusterNo);
  // A replacement's entry keeps naming the old chain until the close (see file.cpp).
  if (!pFATFile->IsReplacement) {
    Res = SetFileError(pFATFile, WriteDirEntry(pFATFS, &pFATFile->ReadDirState, &Entry, 0));
    if (Res != ior_OK) return Res;
  }
  pFATFile->DirectoryEntry = Entry;
  pFATFile->FileSize = NewSize;
  pFATFile->FirstClusterNo = FirstClusterNo;
  return ior_OK;
}

// Every link up to the walk's cluster has been followed to get there; the link of the file's last
// cluster (by its size) never is. A run of *pCount sectors from SectorIndex that reaches that
// cluster (the walk stands on the run's last cluster) checks it, so that a cluster the FAT calls
// free (and may have given to another file), bad or reserved is never read as the file's data.
// Damage there cuts the run short of that cluster, so the sectors before it arrive as they do
// before a bad sector; a run that lies wholly in it fails. The last cluster that this file's own
// growth linked needs no check: the growth wrote its end mark.
static tIORes CheckRunEnd(tFATFS* pFATFS, const tFATFile* pFATFile, const tChainWalk* pWalk, uint32_t SectorIndex,
                          uint32_t* pCount) {
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  uint32_t SectorsPerCluster = GetLogicDisk(pFATFS, DiskNo)->SectorsPerCluster;
  uint32_t ClusterStart = pWalk->ClusterIndex * SectorsPerCluster;
  if (pFATFile->FileSize == 0 || (pFATFile->FileSize - 1) / FAT_SECTOR_SIZE - ClusterStart >= SectorsPerCluster ||
      (pFATFile->LastClusterNo != 0 && pWalk->ClusterNo == pFATFile->LastClusterNo))
    return ior_OK;
  tChainWalk Next = *pWalk;
  int16_t IsEnd;
  tIORes Res = StepChainWalk(pFATFS, DiskNo, &Next, &IsEnd);
  if (Res == ior_OK) return ior_OK;
  if (SectorIndex >= ClusterStart) return Res;
  *pCount = ClusterStart - SectorIndex;
  return ior_OK;
}

// Reads the sector that holds Position (inside the file) into the buffer.
static tIORes LoadSectorAt(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t Position) {
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  tChainWalk Walk = pFATFile->Walk;
  uint32_t LBA, Count;
  tIORes Res =
      MapChainSectors(pFATFS, DiskNo, pFATFile->FirstClusterNo, &Walk, Position / FAT_SECTOR_SIZE, 1, &LBA, &Count);
  // A chain shorter than the file's size is damage.
  if (Res == ior_OK && Count == 0) Res = ior_ERR_CORRUPT;
  if (Res == ior_OK) Res = CheckRunEnd(pFATFS, pFATFile, &Walk, Position / FAT_SECTOR_SIZE, &Count);
  if (Res == ior_OK) Res = DiskReadSectorLBA(pFATFS, DiskNo, LBA, 1, pFATFile->aSector);
  if (Res != ior_OK) {
    pFATFile->BufferedDataState = fbds_INVALID;
    return Res;
  }
  pFATFile->BufferedDataState = fbds_VALID;
  pFATFile->Walk = Walk;
  return ior_OK;
}

tIORes LocateBufferedSector(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t* pLBA) {
  KV_ASSERT(pFATFile->BufferedDataState != fbds_INVALID);
  uint32_t Count;
  tIORes Res = MapChainSectors(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo), pFATFile->FirstClusterNo,
                               &pFATFile->Walk, pFATFile->FilePosition / FAT_SECTOR_SIZE, 1, pLBA, &Count);
  // The chain reached the sector when it was buffered; one that no longer does is damaged.
  return Res == ior_OK && Count == 0 ? ior_ERR_CORRUPT : Res;
}

// The position never lies past the end: a seek there grows the file first.
static void SetPosition(tFATFile* pFATFile, uint32_t Position) {
  KV_ASSERT(Position <= pFATFile->FileSize);
  pFATFile->FilePosition = Position;
}

tIORes FAT_fseek(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t Position) {
  tIORes Res = CheckOpenFile(pFATFile);
  if (Res != ior_OK) return Res;
  if (pFATFile->VolumeSerialNumber != GetLogicDisk(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo))->VolumeSerialNumber)
    return SetFileError(pFATFile, ior_ERR_MEDIA_CHANGED);
  int16_t IsSame = IsSameSector(Position, pFATFile->FilePosition);

  if (Position > pFATFile->FileSize) {
    if (!(pFATFile->OpenMode & fom_OPEN_FOR_WRITE)) return SetFileError(pFATFile, ior_ARGUMENT_OUT_OF_RANGE);
    if (!IsSame) {
      Res = FAT_fflush(pFATFS, pFATFile);
      if (Res != ior_OK) return Res;
    }
    Res = GrowFile(pFATFS, pFATFile, Position - pFATFile->FileSize);
    if (Res != ior_OK) return Res;
    pFATFile->IsTimeUpdateNeeded = 1;
    if (!IsSame) pFATFile->BufferedDataState = fbds_INVALID;
  } else if (Position == pFATFile->FileSize) {
    // No sector is loaded: the end may lie in a cluster that does not exist yet.
    if (!IsSame) {
      Res = FAT_fflush(pFATFS, pFATFile);
      if (Res != ior_OK) return Res;
      pFATFile->BufferedDataState = fbds_INVALID;
    }
  } else if (pFATFile->BufferedDataState == fbds_INVALID || !IsSame) {
    Res = FAT_fflush(pFATFS, pFATFile);
    if (Res != ior_OK) return Res;
    Res = LoadSectorAt(pFATFS, pFATFile, Position);
    if (Res != ior_OK) return SetFileError(pFATFile, Res);
  }
  SetPosition(pFATFile, Position);
  return SetFileError(pFATFile, ior_OK);
}

tIORes LocateSectorRun(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount) {
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  tIORes Res;
  if (pFATFile->VolumeSerialNumber != GetLogicDisk(pFATFS, DiskNo)->VolumeSerialNumber) {
    Res = ior_ERR_MEDIA_CHANGED;
  } else {
    Res = FAT_fflush(pFATFS, pFATFile);
    if (Res != ior_OK) return Res;
    pFATFile->BufferedDataState = fbds_INVALID;
    Res = MapChainSectors(pFATFS, DiskNo, pFATFile->FirstClusterNo, &pFATFile->Walk,
                          pFATFile->FilePosition / FAT_SECTOR_SIZE, MaxCount, pLBA, pCount);
    // A chain shorter than the file's size is damage.
    if (Res == ior_OK && *pCount == 0) Res = ior_ERR_CORRUPT;
    if (Res == ior_OK)
      Res = CheckRunEnd(pFATFS, pFATFile, &pFATFile->Walk, pFATFile->FilePosition / FAT_SECTOR_SIZE, pCount);
  }
  return SetFileError(pFATFile, Res);
}

void MoveToSectorStart(tFATFile* pFATFile, uint32_t Position) {
  KV_ASSERT(Position % FAT_SECTOR_SIZE == 0 && Position <= pFATFile->FileSize);
  KV_ASSERT(pFATFile->BufferedDataState == fbds_INVALID);
  SetPosition(pFATFile, Position);
  SetFileError(pFATFile, ior_OK);
}

tIORes FAT_rewind(tFATFS* pFATFS, tFATFile* pFATFile) { return FAT_fseek(pFATFS, pFATFile, 0); }

tIORes FAT_ftell(tFATFS*, tFATFile* pFATFile, uint32_t* pPosition) {
  *pPosition = 0;
  tIORes Res = CheckOpenFile(pFATFile);
  if (Res != ior_OK) return Res;
  *pPosition = pFATFile->FilePosition;
  SetFileError(pFATFile, ior_OK);
  return ior_OK;
}

tIORes FAT_fsize(tFATFS*, tFATFile* pFATFile, uint32_t* pSize) {
  *pSize = 0;
  tIORes Res = CheckOpenFile(pFATFile);
  if (Res != ior_OK) return Res;
  *pSize = pFATFile->FileSize;
  SetFileError(pFATFile, ior_OK);
  return ior_OK;
}

tIORes FAT_feof(tFATFS* pFATFS, tFATFile* pFATFile, int16_t* pIsEOF) {
  uint32_t Position;
  tIORes Res = FAT_ftell(pFATFS, pFATFile, &Position);
  // A failed query reports the end of file; the file record is only read once it is known good.
  *pIsEOF = Res == ior_OK ? Position >= pFATFile->FileSize : 1;
  return Res;
}

}  // namespace korvane
