// Reading and writing an open file through its one-sector buffer: bytes are copied sector by
// sector, and each step across a sector boundary is a seek that writes back the changed sector
// and loads the next one (unless the write overwrites that one whole).
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

static tIORes CheckOpenFile(const tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) return ior_INVALID_ARGUMENT;
  if (pFATFile->IsPermanentError) return pFATFile->ErrorCode;
  return ior_OK;
}

// The byte count of size items of n bytes, in 16 bits as the callers' int arithmetic gives it.
static uint16_t ByteCount(uint16_t size, uint16_t n) {
  return static_cast<uint16_t>(static_cast<uint32_t>(size) * n);
}

// A transfer that stays inside the buffered sector, short of its end, needs no seek: the seeks
// of the general path would only move the position. Character-wise reading and writing then
// costs a copy per call.
static int16_t IsInsideBufferedSector(tFATFS* pFATFS, const tFATFile* pFATFile, uint16_t Count) {
  return pFATFile->BufferedDataState != fbds_INVALID && pFATFile->SectorPosition + Count < FAT_SECTOR_SIZE &&
         pFATFile->VolumeSerialNumber ==
             GetLogicDisk(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo))->VolumeSerialNumber;
}

static void MoveInsideBufferedSector(tFATFile* pFATFile, uint16_t Count) {
  pFATFile->FilePosition += Count;
  pFATFile->SectorPosition = static_cast<uint16_t>(pFATFile->SectorPosition + Count);
  pFATFile->ErrorCode = ior_OK;
}

uint16_t FAT_fread(tFATFS* pFATFS, tIORes* pIORes, void* ptr, uint16_t size, uint16_t n, tFATFile* pFATFile) {
  tIORes Res = CheckOpenFile(pFATFile);
  *pIORes = Res;
  if (Res != ior_OK) return 0;
  uint16_t Count = ByteCount(size, n);
  uint32_t Left = pFATFile->FileSize - pFATFile->FilePosition;
  if (Count > Left) Count = static_cast<uint16_t>(Left);
  if (Count == 0) {
    pFATFile->ErrorCode = ior_OK;
    return 0;
  }
  if (IsInsideBufferedSector(pFATFS, pFATFile, Count)) {
    memcpy(ptr, &pFATFile->aSector[pFATFile->SectorPosition], Count);
    MoveInsideBufferedSector(pFATFile, Count);
    return static_cast<uint16_t>(Count / size);
  }
  if (!FAT_fseek(pFATFS, pIORes, pFATFile, pFATFile->FilePosition)) return 0;
  uint8_t* pDst = static_cast<uint8_t*>(ptr);
  uint16_t Done = 0;
  while (Done < Count) {
    uint16_t Chunk = static_cast<uint16_t>(FAT_SECTOR_SIZE - pFATFile->SectorPosition);
    if (Chunk > Count - Done) Chunk = static_cast<uint16_t>(Count - Done);
    memcpy(pDst + Done, &pFATFile->aSector[pFATFile->SectorPosition], Chunk);
    Done = static_cast<uint16_t>(Done + Chunk);
    if (!FAT_fseek(pFATFS, pIORes, pFATFile, pFATFile->FilePosition + Chunk)) break;
  }
  return static_cast<uint16_t>(Done / size);
}

uint16_t FAT_ReadBuffered(tFATFS* pFATFS, tFATFile* pFATFile, void* pBuf, uint16_t MaxCount, int16_t StopByte) {
  if (CheckOpenFile(pFATFile) != ior_OK || pFATFile->SectorPosition >= FAT_SECTOR_SIZE - 1) return 0;
  uint16_t Count = static_cast<uint16_t>(FAT_SECTOR_SIZE - 1 - pFATFile->SectorPosition);
  if (Count > MaxCount) Count = MaxCount;
  uint32_t Left = pFATFile->FileSize - pFATFile->FilePosition;
  if (Count > Left) Count = static_cast<uint16_t>(Left);
  if (Count == 0 || !IsInsideBufferedSector(pFATFS, pFATFile, Count)) return 0;
  const uint8_t* pSrc = &pFATFile->aSector[pFATFile->SectorPosition];
  uint8_t* pDst = static_cast<uint8_t*>(pBuf);
  uint16_t Done = 0;
  if (StopByte < 0) {
    memcpy(pDst, pSrc, Count);
    Done = Count;
  } else {
    uint8_t Stop = static_cast<uint8_t>(StopByte);
    while (Done < Count) {
      uint8_t b = pSrc[Done];
      pDst[Done++] = b;
      if (b == Stop) break;
    }
  }
  MoveInsideBufferedSector(pFATFile, Done);
  return Done;
}

// The seek to the next sector a write fills: a sector that the rest of the write covers whole
// is not read first, since all its old bytes are overwritten before anything can see them. A
// sector written in part is read, also at the end of the file: its other bytes stay as the disk
// held them.
static int16_t SeekForWrite(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile, uint32_t Position, uint16_t Left) {
  if (Left >= FAT_SECTOR_SIZE) return SeekToOverwrittenSector(pFATFS, pIORes, pFATFile, Position);
  return FAT_fseek(pFATFS, pIORes, pFATFile, Position);
}

uint16_t FAT_fwrite(tFATFS* pFATFS, tIORes* pIORes, const void* ptr, uint16_t size, uint16_t n,
                    tFATFile* pFATFile) {
  tIORes Res = CheckOpenFile(pFATFile);
  *pIORes = Res;
  if (Res != ior_OK) return 0;
  if (pFATFile->DirectoryEntry.Attribute & dea_READ_ONLY) {
    *pIORes = ior_PROHIBITED;
    return 0;
  }
  uint16_t Count = ByteCount(size, n);
  if (Count == 0) {
    pFATFile->ErrorCode = ior_OK;
    return 0;
  }
  // A file cannot pass 4 GiB - 1 bytes; a write that would is cut at that end.
  uint32_t Room = 0xFFFFFFFFu - pFATFile->FilePosition;
  if (Count > Room) Count = static_cast<uint16_t>(Room);
  uint32_t End = pFATFile->FilePosition + Count;
  if (End <= pFATFile->FileSize && IsInsideBufferedSector(pFATFS, pFATFile, Count)) {
    memcpy(&pFATFile->aSector[pFATFile->SectorPosition], ptr, Count);
    pFATFile->BufferedDataState = fbds_VALID_UNFLUSHED;
    pFATFile->IsTimeUpdateNeeded = 1;
    MoveInsideBufferedSector(pFATFile, Count);
    return static_cast<uint16_t>(Count / size);
  }
  if (End > pFATFile->FileSize) {
    Res = GrowFile(pFATFS, pFATFile, End - pFATFile->FileSize);
    if (Res != ior_OK) {
      *pIORes = Res;
      return 0;
    }
  }
  if (!SeekForWrite(pFATFS, pIORes, pFATFile, pFATFile->FilePosition, Count)) return 0;
  const uint8_t* pSrc = static_cast<const uint8_t*>(ptr);
  uint16_t Done = 0;
  while (Done < Count) {
    uint16_t Chunk = static_cast<uint16_t>(FAT_SECTOR_SIZE - pFATFile->SectorPosition);
    if (Chunk > Count - Done) Chunk = static_cast<uint16_t>(Count - Done);
    memcpy(&pFATFile->aSector[pFATFile->SectorPosition], pSrc + Done, Chunk);
    pFATFile->BufferedDataState = fbds_VALID_UNFLUSHED;
    pFATFile->IsTimeUpdateNeeded = 1;
    Done = static_cast<uint16_t>(Done + Chunk);
    if (!SeekForWrite(pFATFS, pIORes, pFATFile, pFATFile->FilePosition + Chunk, static_cast<uint16_t>(Count - Done)))
      break;
  }
  return static_cast<uint16_t>(Done / size);
}

}  // namespace korvane
