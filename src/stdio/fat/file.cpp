// Files: the open modes, opening (lookup, attribute and sharing checks, creation or truncation),
// flushing the one-sector buffer, closing (a written file's data, FAT and stamped entry reach the
// disk before the close reports it done), and the context's list of the files open now, which the
// open links a file into and the close unlinks it from.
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
  for (tFATFile* pFATFile = pFATFS->pOpenFiles; pFATFile != nullptr; pFATFile = pFATFile->pNextOpen) {
    const tReadDirState* pOwn = &pFATFile->ReadDirState;
    if (pOwn->DiskNo == pReadDirState->DiskNo && pOwn->CurrentClusterNo == pReadDirState->CurrentClusterNo &&
        pOwn->CurrentSectorNo == pReadDirState->CurrentSectorNo &&
        pOwn->SectorPosition == pReadDirState->SectorPosition)
      return pFATFile;
  }
  return nullptr;
}

// Takes the record off the list of open files, wherever it stands; one not on it is left alone
// (a record the caller hands to an open may hold anything).
static void UnlinkOpenFile(tFATFS* pFATFS, tFATFile* pFATFile) {
  for (tFATFile** ppLink = &pFATFS->pOpenFiles; *ppLink != nullptr; ppLink = &(*ppLink)->pNextOpen) {
    if (*ppLink == pFATFile) {
      *ppLink = pFATFile->pNextOpen;
      return;
    }
  }
}

// An existing file opened with truncation is a new, empty file for the caller, but its old data
// stays where it is: the entry on the disk names the old chain until the close has put the new
// file there whole (see FAT_fclose), so a replacement that fails, or is cut short, costs nothing
// of the old file. The new chain takes free clusters beside the old one. *pReplacedClusterNo is
// the old chain.
static tIORes TruncateOpenedFile(tFATFS* pFATFS, tFindDirEntryRes* pFound, uint32_t* pReplacedClusterNo) {
  // On a read-only volume no replacement could ever be written: refused at once.
  if (IsReadOnlyDisk(pFATFS, pFound->DiskNo)) return ior_ERR_IO;
  tFATDirectoryEntry Entry = pFound->DirEntry;
  *pReplacedClusterNo = GetEntryFirstClusterNo(pFATFS, pFound->DiskNo, &Entry);
  StampDirEntryNow(pFATFS, &Entry);
  SetEntryFirstClusterNo(pFATFS, pFound->DiskNo, &Entry, 0);
  Entry.Size = 0;
  pFound->DirEntry = Entry;
  return ior_OK;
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

tIORes FAT_fopen(tFATFS* pFATFS, tFATFile* pFATFile, const char* filename, const char* mode) {
  if (pFATFile == nullptr) return ior_NO_MEM;
  tFileOpenMode OpenMode;
  if (!FindOpenMode(mode, &OpenMode)) return ior_INVALID_ARGUMENT;
  pFATFile->OpenMode = OpenMode;

  tFindDirEntryRes Found;
  int16_t IsReplacement = 0, IsCreated = 0;
  uint32_t ReplacedClusterNo = 0;
  tIORes Res = FindDirectoryEntry(pFATFS, filename, &Found);
  if (Res == ior_FILE_FOUND) {
    const uint8_t Attribute = Found.DirEntry.Attribute;
    if ((Attribute & dea_VOLUME_ID) || ((OpenMode & fom_OPEN_FOR_WRITE) && (Attribute & dea_READ_ONLY)) ||
        FindOpenFile(pFATFS, &Found.ReadDirState) != nullptr)
      Res = ior_PROHIBITED;
    else if (OpenMode & fom_TRUNCATE_IF_EXIST) {
      Res = CheckFileChain(pFATFS, Found.DiskNo, &Found.DirEntry);
      if (Res == ior_OK) Res = TruncateOpenedFile(pFATFS, &Found, &ReplacedClusterNo);
      IsReplacement = Res == ior_OK;
    } else {
      Res = ior_OK;
    }
  } else if (Res == ior_NOT_FOUND && (OpenMode & fom_CREATE_IF_NOT_EXIST)) {
    Res = CreateFileEntry(pFATFS, &Found);
    IsCreated = Res == ior_OK;
  }
  if (Res != ior_OK) return Res;

  tLogicDisk* pDisk = GetLogicDisk(pFATFS, Found.DiskNo);
  pFATFile->IsOpen = 1;
  pFATFile->BufferedDataState = fbds_INVALID;
  // A replacement, and a new file, are written at the close even when nothing is written to
  // them: the close says whether the disk holds the file.
  pFATFile->IsTimeUpdateNeeded = IsReplacement || IsCreated;
  pFATFile->IsReplacement = IsReplacement;
  pFATFile->ReplacedClusterNo = ReplacedClusterNo;
  pFATFile->IsReplacedDataToGo = 0;
  pFATFile->IsReplacedDataGone = 0;
  pFATFile->IsCreated = IsCreated;
  pFATFile->DiskNo = Found.DiskNo;
  pFATFile->VolumeSerialNumber = pDisk->VolumeSerialNumber;
  pFATFile->FileSize = Found.DirEntry.Size;
  pFATFile->FilePosition = 0;
  pFATFile->FirstClusterNo = GetEntryFirstClusterNo(pFATFS, Found.DiskNo, &Found.DirEntry);
  StartChainWalk(&pFATFile->Walk, 0);
  pFATFile->LastClusterNo = 0;
  pFATFile->DirClusterNo = Found.DirClusterNo;
  pFATFile->ReadDirState = Found.ReadDirState;
  pFATFile->DirectoryEntry = Found.DirEntry;
  pFATFile->IsPermanentError = 0;
  pFATFile->ErrorCode = ior_OK;
  Res = FAT_fseek(pFATFS, pFATFile, 0);
  if (Res != ior_OK) {
    pFATFile->IsOpen = 0;
    return Res;
  }
  UnlinkOpenFile(pFATFS, pFATFile);
  pFATFile->pNextOpen = pFATFS->pOpenFiles;
  pFATFS->pOpenFiles = pFATFile;
  return ior_OK;
}

tIORes FAT_fflush(tFATFS* pFATFS, tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) return ior_INVALID_ARGUMENT;
  if (pFATFile->IsPermanentError) return pFATFile->ErrorCode;
  if (pFATFile->BufferedDataState != fbds_VALID_UNFLUSHED) {
    SetFileError(pFATFile, ior_OK);
    return ior_OK;
  }
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  tIORes Res;
  if (pFATFile->VolumeSerialNumber != pDisk->VolumeSerialNumber) {
    // Another medium is in the drive: the sector belongs to the old one and must not land here.
    Res = ior_ERR_MEDIA_CHANGED;
  } else {
    uint32_t LBA;
    Res = LocateBufferedSector(pFATFS, pFATFile, &LBA);
    if (Res == ior_OK) Res = DiskWriteSectorLBA(pFATFS, DiskNo, LBA, 1, pFATFile->aSector);
  }
  // A sector the disk refused is given up with the change it carried; the file has failed.
  pFATFile->BufferedDataState = Res == ior_OK ? fbds_VALID : fbds_INVALID;
  return SetFileError(pFATFile, Res);
}

// A replacement that is not completed: the old file is still on the disk, untouched; the new
// chain, which nothing on the disk names, is freed (not on another medium, whose FAT it is not,
// and not once a FAT window given up has made the file forget it, see coherence.cpp).
static void DropReplacement(tFATFS* pFATFS, tFATFile* pFATFile) {
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  if (pFATFile->FirstClusterNo != 0 && pFATFile->VolumeSerialNumber == GetLogicDisk(pFATFS, DiskNo)->VolumeSerialNumber)
    TruncateClusterChain(pFATFS, DiskNo, pFATFile->FirstClusterNo, 0);
}

// The entry of a written file gets its time stamp and goes to the disk at once, after its data
// and the FAT that allocates its chain (CommitDirEntry), so that the close says whether the disk
// holds the file: a refused first FAT copy fails it, a refused mirror does not. Only then is the
// chain of a file it replaces freed.
static tIORes WriteClosedEntry(tFATFS* pFATFS, tFATFile* pFATFile) {
  StampDirEntryNow(pFATFS, &pFATFile->DirectoryEntry);
  tIORes Res = CommitDirEntry(pFATFS, &pFATFile->ReadDirState, &pFATFile->DirectoryEntry);
  if (Res == ior_OK && pFATFile->ReplacedClusterNo != 0)
    FreeChainOfGoneEntry(pFATFS, static_cast<uint8_t>(pFATFile->DiskNo), pFATFile->ReplacedClusterNo);
  return Res;
}

tIORes FAT_fclose(tFATFS* pFATFS, tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) return ior_INVALID_ARGUMENT;
  tIORes Res = FAT_fflush(pFATFS, pFATFile);
  if (Res == ior_OK && pFATFile->IsTimeUpdateNeeded) Res = SetFileError(pFATFile, WriteClosedEntry(pFATFS, pFATFile));
  if (Res != ior_OK && pFATFile->IsReplacement) DropReplacement(pFATFS, pFATFile);
  pFATFile->IsOpen = 0;
  UnlinkOpenFile(pFATFS, pFATFile);
  return Res;
}

// A replacement that the disk has room for only in the old file's clusters needs them; keeping
// the entry where it stands keeps the file where a listing of its directory finds it.
tIORes FAT_GiveUpReplacedData(tFATFS*, tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen || !pFATFile->IsReplacement) return ior_INVALID_ARGUMENT;
  pFATFile->IsReplacedDataToGo = 1;
  return ior_OK;
}

tIORes GiveUpReplacedDataNow(tFATFS* pFATFS, tFATFile* pFATFile) {
  // The entry, naming no cluster, goes to the disk before the old chain is freed (a kill between
  // them leaves lost clusters, never a chain two files name). The new chain written so far is
  // named by the entry only as the file's growth and close write it, after their FAT, as for any
  // new file: a kill from here on leaves lost clusters at worst.
  uint8_t DiskNo = static_cast<uint8_t>(pFATFile->DiskNo);
  tFATDirectoryEntry Empty = pFATFile->DirectoryEntry;
  SetEntryFirstClusterNo(pFATFS, DiskNo, &Empty, 0);
  Empty.Size = 0;
  tIORes Res = SetFileError(pFATFile, WriteDirEntryThrough(pFATFS, &pFATFile->ReadDirState, &Empty));
  if (Res != ior_OK) return Res;
  if (pFATFile->ReplacedClusterNo != 0) FreeChainOfGoneEntry(pFATFS, DiskNo, pFATFile->ReplacedClusterNo);
  pFATFile->IsReplacement = 0;
  pFATFile->ReplacedClusterNo = 0;
  pFATFile->IsReplacedDataGone = 1;
  return ior_OK;
}

tIORes FAT_fabandon(tFATFS* pFATFS, tFATFile* pFATFile) {
  if (pFATFile == nullptr || !pFATFile->IsOpen) return ior_INVALID_ARGUMENT;
  // A file that has failed writes nothing more at its close.
  if (!pFATFile->IsPermanentError) SetFileError(pFATFile, ior_ERR_IO);
  FAT_fclose(pFATFS, pFATFile);
  return ior_OK;
}

}  // namespace korvane
