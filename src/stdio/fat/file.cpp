// Files: the open modes, opening (lookup, attribute and sharing checks, creation or truncation),
// flushing the one-sector buffer, closing with the time stamp, and the open-file match that the
// C library's registry applies.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

const tTypeAndString aFileOpenModeTypeAndString[16] = {
    {fom_FAIL_IF_NOT_EXIST, "r"},
    {fom_FAIL_IF_NOT_EXIST, "rb"},
    {fom_FAIL_IF_NOT_EXIST, "rt"},
    {fom_FAIL_IF_NOT_EXIST | fom_OPEN_FOR_WRITE, "r+"},
    {fom_FAIL_IF_NOT_EXIST | fom_OPEN_FOR_WRITE, "rb+"},
    {fom_FAIL_IF_NOT_EXIST | fom_OPEN_FOR_WRITE, "rt+"},
    {fom_FAIL_IF_NOT_EXIST | fom_OPEN_FOR_WRITE, "r+b"},
    {fom_FAIL_IF_NOT_EXIST | fom_OPEN_FOR_WRITE, "r+t"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "w"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "wb"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "wt"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "w+"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "wb+"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "wt+"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "w+b"},
    {fom_CREATE_IF_NOT_EXIST | fom_TRUNCATE_IF_EXIST | fom_OPEN_FOR_WRITE, "w+t"},
};

static int16_t FindOpenMode(const char* mode, tFileOpenMode* pOpenMode) {
  if (mode == nullptr) return 0;
  for (uint16_t i = 0; i < 16; i++) {
    if (strcmp(aFileOpenModeTypeAndString[i].pString, mode) == 0) {
      *pOpenMode = static_cast<tFileOpenMode>(aFileOpenModeTypeAndString[i].Type);
      return 1;
    }
  }
  return 0;
}

tFATFile* FindOpenFile(tFATFS* pFATFS, tReadDirState* pReadDirState) {
  if (pFATFS->pOpenFileSearch == nullptr) return nullptr;
  return pFATFS->pOpenFileSearch(pFATFS, pReadDirState, FAT_OpenFilesMatch);
}

int16_t FAT_OpenFilesMatch(tFATFS*, tFATFile* pFATFile, tReadDirState* pReadDirState) {
  const tReadDirState* pOwn = &pFATFile->ReadDirState;
  return pOwn->DiskNo == pReadDirState->DiskNo && pOwn->CurrentClusterNo == pReadDirState->CurrentClusterNo &&
         pOwn->CurrentSectorNo == pReadDirState->CurrentSectorNo &&
         pOwn->SectorPosition == pReadDirState->SectorPosition;
}

// An existing file opened with truncation: the entry is cut to an empty file and written to the
// disk first, and the chain freed after, so that neither a failure nor a write-back cut short
// leaves an entry pointing at freed clusters.
static tIORes TruncateOpenedFile(tFATFS* pFATFS, tFindDirEntryRes* pFound) {
  tFATDirectoryEntry Entry = pFound->DirEntry;
  uint32_t OldFirstClusterNo = GetEntryFirstClusterNo(pFATFS, pFound->DiskNo, &Entry);
  StampDirEntryNow(pFATFS, &Entry);
  SetEntryFirstClusterNo(pFATFS, pFound->DiskNo, &Entry, 0);
  Entry.Size = 0;
  tIORes Res = OldFirstClusterNo == 0 ? WriteDirEntry(pFATFS, &pFound->ReadDirState, &Entry, 0)
                                      : WriteDirEntryThrough(pFATFS, &pFound->ReadDirState, &Entry);
  if (Res != ior_OK) return Res;
  pFound->DirEntry = Entry;
  return TruncateClusterChain(pFATFS, pFound->DiskNo, OldFirstClusterNo, 0);
}

static tIORes CreateFileEntry(tFATFS* pFATFS, tFindDirEntryRes* pFound) {
  if (pFound->pLastNamePart == nullptr) return ior_BAD_NAME;
  tFATDirectoryEntry Entry;
  memset(&Entry, 0, sizeof(Entry));
  if (!_8Dot3NameToDirEntryName(pFound->pLastNamePart, &Entry, 0)) return ior_BAD_NAME;
  Entry.Attribute = dea_ARCHIVE;
  StampDirEntryNow(pFATFS, &Entry);
  tIORes Res = CreateNewDirEntry(pFATFS, pFound->DiskNo, pFound->DirClusterNo, &Entry, &pFound->ReadDirState);
  if (Res != ior_OK) return Res;
  pFound->DirEntry = Entry;
  return ior_OK;
}

tFATFile* FAT_fopen(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile, const char* filename, const char* mode) {
  if (pFATFile == nullptr) {
    *pIORes = ior_NO_MEM;
    return nullptr;
  }
  tFileOpenMode OpenMode;
  if (!FindOpenMode(mode, &OpenMode)) {
    *pIORes = ior_INVALID_ARGUMENT;
    return nullptr;
  }
  pFATFile->OpenMode = OpenMode;

  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, filename, &Found);
  if (Res == ior_FILE_FOUND) {
    const uint8_t Attribute = Found.DirEntry.Attribute;
    if ((Attribute & dea_VOLUME_ID) || ((OpenMode & fom_OPEN_FOR_WRITE) && (Attribute & dea_READ_ONLY)) ||
        FindOpenFile(pFATFS, &Found.ReadDirState) != nullptr)
      Res = ior_PROHIBITED;
    else if (OpenMode & fom_TRUNCATE_IF_EXIST) {
      Res = CheckFileChain(pFATFS, Found.DiskNo, &Found.DirEntry);
      if (Res == ior_OK) Res = TruncateOpenedFile(pFATFS, &Found);
    } else {
      Res = ior_OK;
    }
  } else if (Res == ior_NOT_FOUND && (OpenMode & fom_CREATE_IF_NOT_EXIST)) {
    Res = CreateFileEntry(pFATFS, &Found);
  }
  if (Res != ior_OK) {
    *pIORes = Res;
    return nullptr;
  }

  tLogicDisk* pDisk = GetLogicDisk(pFATFS, Found.DiskNo);
  pFATFile->IsOpen = 1;
  pFATFile->BufferedDataState = fbds_INVALID;
  pFATFile->IsTimeUpdateNeeded = 0;
  pFATFile->DiskNo = Found.DiskNo;
  pFATFile->VolumeSerialNumber = pDisk->VolumeSerialNumber;
  pFATFile->FileSize = Found.DirEntry.Size;
  pFATFile->FilePosition = 0;
  pFATFile->FirstClusterNo = GetEntryFirstClusterNo(pFATFS, Found.DiskNo, &Found.DirEntry);
  pFATFile->CurrentClusterNo = 0;
  pFATFile->CurrentSectorNo = 0;
  pFATFile->SectorPosition = 0;
  StartChainWalk(&pFATFile->Walk, 0);
  pFATFile->LastClusterNo = 0;
  pFATFile->DirClusterNo = Found.DirClusterNo;
  pFATFile->ReadDirState = Found.ReadDirState;
  pFATFile->DirectoryEntry = Found.DirEntry;
  pFATFile->IsPermanentError = 0;
  pFATFile->ErrorCode = ior_OK;
  if (!FAT_fseek(pFATFS, pIORes, pFATFile, 0)) return nullptr;
  return pFATFile;
}

int16_t FAT_fflush(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) {
    *pIORes = ior_INVALID_ARGUMENT;
    return 0;
  }
  if (pFATFile->IsPermanentError) {
    *pIORes = pFATFile->ErrorCode;
    return 0;
  }
  if (pFATFile->BufferedDataState != fbds_VALID_UNFLUSHED) {
    pFATFile->ErrorCode = ior_OK;
    *pIORes = ior_OK;
    return 1;
  }
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  tIORes Res;
  if (pFATFile->VolumeSerialNumber != pDisk->VolumeSerialNumber) {
    // Another medium is in the drive: the sector belongs to the old one and must not land here.
    Res = ior_ERR_MEDIA_CHANGED;
  } else if (!IsDataClusterNo(pDisk, pFATFile->CurrentClusterNo)) {
    Res = ior_ERR_IO;
  } else {
    Res = DiskWriteSectorLBA(pFATFS, DiskNo,
                             GetClusterLBA(&pDisk->BPB, pFATFile->CurrentClusterNo) + pFATFile->CurrentSectorNo, 1,
                             pFATFile->aSector);
  }
  SetFileError(pFATFile, Res);
  *pIORes = Res;
  // A sector the disk refused is given up with the change it carried; the file has failed.
  pFATFile->BufferedDataState = Res == ior_OK ? fbds_VALID : fbds_INVALID;
  return Res == ior_OK;
}

int16_t FAT_fclose(tFATFS* pFATFS, tIORes* pIORes, tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) {
    *pIORes = ior_INVALID_ARGUMENT;
    return 0;
  }
  int16_t IsDone = FAT_fflush(pFATFS, pIORes, pFATFile);
  if (IsDone && pFATFile->IsTimeUpdateNeeded) {
    StampDirEntryNow(pFATFS, &pFATFile->DirectoryEntry);
    tIORes Res = WriteDirEntry(pFATFS, &pFATFile->ReadDirState, &pFATFile->DirectoryEntry, 0);
    pFATFile->ErrorCode = Res;
    *pIORes = Res;
    IsDone = Res == ior_OK;
  }
  pFATFile->IsOpen = 0;
  return IsDone;
}

}  // namespace korvane
