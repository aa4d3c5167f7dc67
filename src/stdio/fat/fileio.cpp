// Reading and writing an open file. The whole sectors that a request covers move in runs
// straight between the disk and the caller's buffer, as many at a time as follow each other on
// the disk; the rest goes through the file's one-sector buffer, each step across a sector
// boundary a seek that writes back the changed sector and loads the next one.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

static tIORes CheckOpenFile(const tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) return ior_INVALID_ARGUMENT;
  if (pFATFile->IsPermanentError) return pFATFile->ErrorCode;
  return ior_OK;
}

// The byte count of size items of n bytes, in 16 bits as the callers' int arithmetic gives it.
static uint16_t ByteCount(uint16_t size, uint16_t n) { return static_cast<uint16_t>(static_cast<uint32_t>(size) * n); }

// A transfer that stays inside the buffered sector, short of its end, needs no seek: the seeks
// of the general path would only move the position. Character-wise reading and writing then
// costs a copy per call.
static int16_t IsInsideBufferedSector(tFATFS* pFATFS, const tFATFile* pFATFile, uint16_t Count) {
  return pFATFile->BufferedDataState != fbds_INVALID && SectorOffsetOf(pFATFile) + Count < FAT_SECTOR_SIZE &&
         pFATFile->VolumeSerialNumber ==
             GetLogicDisk(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo))->VolumeSerialNumber;
}

static void MoveInsideBufferedSector(tFATFile* pFATFile, uint16_t Count) {
  pFATFile->FilePosition += Count;
  SetFileError(pFATFile, ior_OK);
  KV_ASSERT(pFATFile->FilePosition <= pFATFile->FileSize);
}

// Whether the next part of a request of Left bytes is a run of whole sectors: the position is at
// the start of a sector that is not buffered, and the request covers that sector whole. (A
// buffered sector is the one the position lies in; it is served from the buffer.)
static int16_t IsRunAhead(const tFATFile* pFATFile, uint16_t Left) {
  return SectorOffsetOf(pFATFile) == 0 && Left >= FAT_SECTOR_SIZE && pFATFile->BufferedDataState == fbds_INVALID;
}

// Reads Count sectors from LBA into pBuf in one transfer. A run that cannot be read whole is read
// again a sector at a time, so that the sectors before the one that fails still arrive, as they
// do when the file is read a sector at a time; *pRead is the sectors that arrived. (Only a read
// error, or a run the volume cannot hold whole, is tried again: after a changed medium the
// sectors are another disk's.)
static tIORes ReadRun(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint32_t Count, uint8_t* pBuf, uint32_t* pRead) {
  tIORes Res = DiskReadSectorLBA(pFATFS, DiskNo, LBA, static_cast<uint8_t>(Count), pBuf);
  *pRead = Res == ior_OK ? Count : 0;
  if ((Res != ior_ERR_IO && Res != ior_ERR_CORRUPT) || Count == 1) return Res;
  for (uint32_t i = 0; i < Count; i++) {
    Res = DiskReadSectorLBA(pFATFS, DiskNo, LBA + i, 1, pBuf + i * FAT_SECTOR_SIZE);
    if (Res != ior_OK) return Res;
    *pRead = i + 1;
  }
  return Res;
}

// Moves whole sectors of the request between the disk and pBuf, from the position on: at most
// Left / 512 of them, and no more than follow each other on the disk. The bytes moved, which a
// failure (its outcome in *pIORes and the file) may leave short of the run: a read keeps the
// sectors that arrived before the one that failed.
static uint16_t TransferRun(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile, uint8_t* pBuf, uint16_t Left,
                            int16_t IsWrite) {
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  uint32_t LBA, Count, Moved = 0;
  tIORes Res = LocateSectorRun(pFATFS, pFATFile, Left / FAT_SECTOR_SIZE, &LBA, &Count);
  // A write keeps the caches true to it (a cached image of one of those sectors, on a damaged,
  // cross-linked volume, is given up): DiskWriteSectorLBA sees to that.
  if (Res == ior_OK && IsWrite) {
    Res = DiskWriteSectorLBA(pFATFS, DiskNo, LBA, static_cast<uint8_t>(Count), pBuf);
    if (Res == ior_OK) Moved = Count;
  } else if (Res == ior_OK) {
    Res = ReadRun(pFATFS, DiskNo, LBA, Count, pBuf, &Moved);
  }
  uint16_t Bytes = static_cast<uint16_t>(Moved * FAT_SECTOR_SIZE);
  if (Moved != 0) {
    if (IsWrite) pFATFile->IsTimeUpdateNeeded = 1;
    MoveToSectorStart(pFATFile, pFATFile->FilePosition + Bytes);
  }
  *pIORes = SetFileError(pFATFile, Res);
  return Bytes;
}

// The step after Chunk bytes of the buffered sector were used, Left bytes of the request still
// to go. Leaving the sector for a run, the changed sector is written and nothing loaded; else it
// is a seek, which loads the next sector when the chunk ended the buffered one inside the file
// (for a write, the sector that the rest changes in part).
static tIORes StepAfterChunk(tFATFS* pFATFS, tFATFile* pFATFile, uint16_t Chunk, uint16_t Left) {
  uint32_t Position = pFATFile->FilePosition + Chunk;
  if (Position % FAT_SECTOR_SIZE != 0 || Left < FAT_SECTOR_SIZE) return FAT_fseek(pFATFS, pFATFile, Position);
  tIORes Res = FAT_fflush(pFATFS, pFATFile);
  if (Res != ior_OK) return Res;
  pFATFile->BufferedDataState = fbds_INVALID;
  MoveToSectorStart(pFATFile, Position);
  return ior_OK;
}

tIORes FAT_fread(tFATFS* pFATFS, void* ptr, uint16_t size, uint16_t n, tFATFile* pFATFile, uint16_t* pCount) {
  *pCount = 0;
  tIORes Res = CheckOpenFile(pFATFile);
  if (Res != ior_OK) return Res;
  uint16_t Count = ByteCount(size, n);
  uint32_t Left = pFATFile->FileSize - pFATFile->FilePosition;
  if (Count > Left) Count = static_cast<uint16_t>(Left);
  if (Count == 0) return SetFileError(pFATFile, ior_OK);
  if (IsInsideBufferedSector(pFATFS, pFATFile, Count)) {
    memcpy(ptr, &pFATFile->aSector[SectorOffsetOf(pFATFile)], Count);
    MoveInsideBufferedSector(pFATFile, Count);
    *pCount = static_cast<uint16_t>(Count / size);
    return ior_OK;
  }
  uint8_t* pDst = static_cast<uint8_t*>(ptr);
  uint16_t Done = 0;
  while (Done < Count) {
    if (IsRunAhead(pFATFile, static_cast<uint16_t>(Count - Done))) {
      Done = static_cast<uint16_t>(
          Done + TransferRun(pFATFS, &Res, pFATFile, pDst + Done, static_cast<uint16_t>(Count - Done), 0));
      if (Res != ior_OK) break;
      continue;
    }
    Res = FAT_fseek(pFATFS, pFATFile, pFATFile->FilePosition);
    if (Res != ior_OK) break;
    uint16_t Chunk = static_cast<uint16_t>(FAT_SECTOR_SIZE - SectorOffsetOf(pFATFile));
    if (Chunk > Count - Done) Chunk = static_cast<uint16_t>(Count - Done);
    memcpy(pDst + Done, &pFATFile->aSector[SectorOffsetOf(pFATFile)], Chunk);
    Done = static_cast<uint16_t>(Done + Chunk);
    Res = StepAfterChunk(pFATFS, pFATFile, Chunk, static_cast<uint16_t>(Count - Done));
    if (Res != ior_OK) break;
  }
  *pCount = static_cast<uint16_t>(Done / size);
  return Res;
}

uint16_t FAT_ReadBuffered(tFATFS* pFATFS, tFATFile* pFATFile, void* pBuf, uint16_t MaxCount, int16_t StopByte) {
  if (CheckOpenFile(pFATFile) != ior_OK || SectorOffsetOf(pFATFile) >= FAT_SECTOR_SIZE - 1) return 0;
  uint16_t Count = static_cast<uint16_t>(FAT_SECTOR_SIZE - 1 - SectorOffsetOf(pFATFile));
  if (Count > MaxCount) Count = MaxCount;
  uint32_t Left = pFATFile->FileSize - pFATFile->FilePosition;
  if (Count > Left) Count = static_cast<uint16_t>(Left);
  if (Count == 0 || !IsInsideBufferedSector(pFATFS, pFATFile, Count)) return 0;
  const uint8_t* pSrc = &pFATFile->aSector[SectorOffsetOf(pFATFile)];
  if (StopByte >= 0) {
    const void* pStop = memchr(pSrc, StopByte, Count);
    if (pStop != nullptr) Count = static_cast<uint16_t>(static_cast<const uint8_t*>(pStop) - pSrc + 1);
  }
  memcpy(pBuf, pSrc, Count);
  MoveInsideBufferedSector(pFATFile, Count);
  return Count;
}

tIORes FAT_fwrite(tFATFS* pFATFS, const void* ptr, uint16_t size, uint16_t n, tFATFile* pFATFile, uint16_t* pCount) {
  *pCount = 0;
  tIORes Res = CheckOpenFile(pFATFile);
  if (Res != ior_OK) return Res;
  if (pFATFile->DirectoryEntry.Attribute & dea_READ_ONLY) return ior_PROHIBITED;
  uint16_t Count = ByteCount(size, n);
  if (Count == 0) return SetFileError(pFATFile, ior_OK);
  // A file cannot pass 4 GiB - 1 bytes; a write that would is cut at that end.
  uint32_t Room = 0xFFFFFFFFu - pFATFile->FilePosition;
  if (Count > Room) Count = static_cast<uint16_t>(Room);
  uint32_t End = pFATFile->FilePosition + Count;
  if (End <= pFATFile->FileSize && IsInsideBufferedSector(pFATFS, pFATFile, Count)) {
    memcpy(&pFATFile->aSector[SectorOffsetOf(pFATFile)], ptr, Count);
    pFATFile->BufferedDataState = fbds_VALID_UNFLUSHED;
    pFATFile->IsTimeUpdateNeeded = 1;
    MoveInsideBufferedSector(pFATFile, Count);
    *pCount = static_cast<uint16_t>(Count / size);
    return ior_OK;
  }
  if (End > pFATFile->FileSize) {
    Res = GrowFile(pFATFS, pFATFile, End - pFATFile->FileSize);
    if (Res != ior_OK) return Res;
  }
  // A run overwrites its sectors whole, so they are never read; a sector written in part is read
  // first (by the seek), also at the end of the file: its other bytes stay as the disk held them.
  const uint8_t* pSrc = static_cast<const uint8_t*>(ptr);
  uint16_t Done = 0;
  while (Done < Count) {
    if (IsRunAhead(pFATFile, static_cast<uint16_t>(Count - Done))) {
      Done = static_cast<uint16_t>(Done + TransferRun(pFATFS, &Res, pFATFile, const_cast<uint8_t*>(pSrc + Done),
                                                      static_cast<uint16_t>(Count - Done), 1));
      if (Res != ior_OK) break;
      continue;
    }
    Res = FAT_fseek(pFATFS, pFATFile, pFATFile->FilePosition);
    if (Res != ior_OK) break;
    uint16_t Chunk = static_cast<uint16_t>(FAT_SECTOR_SIZE - SectorOffsetOf(pFATFile));
    if (Chunk > Count - Done) Chunk = static_cast<uint16_t>(Count - Done);
    memcpy(&pFATFile->aSector[SectorOffsetOf(pFATFile)], pSrc + Done, Chunk);
    pFATFile->BufferedDataState = fbds_VALID_UNFLUSHED;
    pFATFile->IsTimeUpdateNeeded = 1;
    Done = static_cast<uint16_t>(Done + Chunk);
    Res = StepAfterChunk(pFATFS, pFATFile, Chunk, static_cast<uint16_t>(Count - Done));
    if (Res != ior_OK) break;
  }
  *pCount = static_cast<uint16_t>(Done / size);
  return Res;
}

}  // namespace korvane
