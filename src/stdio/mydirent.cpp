// Directory streams over the engine's directory cursor. readdir tells the end of a directory
// (null, errno untouched) from a read error (null, errno set), so that a listing of a damaged
// disk is reported rather than shown as empty.
// A stream also keeps the engine's record of the entry it returned last, so that _statdirent can
// give an entry's status without looking its name up again when the engine can prove that a
// lookup would find that very entry (the stream carries the directory's lookup hint along with
// it): a lookup walks the directory from its start and would make a listing of n entries cost
// n * n / 2 entry reads.
// A listing returns the entries that were there when it began, each once: a file that its user
// makes in the listed directory meanwhile (COPY of every file onto a new name beside them) is
// passed over, wherever its entry lands.
#include "stdio/dirent.h"
#include "stdio/errno.h"
#include "stdio/mystdio.h"
#include "stdio/stdio.h"
#include "stdlib/stdlib.h"
#include "string/string.h"

namespace korvane {

namespace {

uint32_t HashText(const char* p, uint16_t Len) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (uint16_t i = 0; i < Len; ++i) {
    h ^= static_cast<uint8_t>(p[i]);
    h *= 16777619u;
  }
  return h;
}

// The stream starts again from the directory's first entry with nothing returned yet.
void ForgetReturnedEntries(tFATDIR* pDir) {
  pDir->IsLastEntryValid = 0;
  pDir->BornCount = 0;
  pDir->DiskChangesCount = stdio_DiskChangesCount;
}

void RememberEntry(tFATDIR* pDir, const tFATDirectoryEntry* pEntry) {
  pDir->LastEntry = *pEntry;
  pDir->IsLastEntryValid = 1;
}

// The length of the part of pPath before the name, or -1 when pPath does not end in the name
// joined as the stream's user joins it.
int16_t PathPrefixLength(const char* pPath, const char* pName) {
  uint16_t PathLen = strlen(pPath), NameLen = strlen(pName);
  if (PathLen <= NameLen || strcmp(pPath + PathLen - NameLen, pName) != 0) return -1;
  uint16_t PrefixLen = static_cast<uint16_t>(PathLen - NameLen);
  char Sep = pPath[PrefixLen - 1];
  return (Sep == '\\' || Sep == ':') ? static_cast<int16_t>(PrefixLen) : -1;
}

// Looks pPath up once: the stream's answers stand for paths of this prefix when the lookup
// searches the stream's directory on the same disk and finds there the stream's entry.
int16_t CheckPathTrust(tFATDIR* pDir, const char* pPath, uint16_t PrefixLen) {
  int16_t IsSame = FAT_IsFoundByLookup(&stdio_FATFS, pPath, &pDir->ReadDirState, &pDir->LastEntry);
  pDir->PathPrefixLen = PrefixLen;
  pDir->PathPrefixHash = HashText(pPath, PrefixLen);
  return IsSame ? 1 : -1;
}

// The volume label is listed but no lookup finds it: its status is what its entry says.
bool IsLabelJustRead(const tFATDIR* pDir) {
  return pDir->IsLastEntryValid && (pDir->LastEntry.Attribute & dea_VOLUME_ID) != 0;
}

bool CanAnswerFromStream(tFATDIR* pDir, const char* pPath) {
  if (IsLabelJustRead(pDir)) return true;
  if (!pDir->IsLastEntryValid) return false;
  if (pDir->DiskChangesCount != stdio_DiskChangesCount) return false;
  if (!FAT_IsLiteralName(pDir->de.d_name)) return false;
  int16_t PrefixLen = PathPrefixLength(pPath, pDir->de.d_name);
  if (PrefixLen < 0 || pDir->PathTrust < 0) return false;
  if (!FAT_IsListedFirstOfName(&stdio_FATFS, &pDir->ReadDirState, &pDir->LastEntry)) return false;
  if (pDir->PathTrust == 0) {
    pDir->PathTrust = CheckPathTrust(pDir, pPath, static_cast<uint16_t>(PrefixLen));
    return pDir->PathTrust > 0;
  }
  return pDir->PathPrefixLen == static_cast<uint16_t>(PrefixLen) &&
         pDir->PathPrefixHash == HashText(pPath, static_cast<uint16_t>(PrefixLen));
}

// The engine's lookup hints let the lookups that a command makes while it walks a directory (the
// status of each entry, deleting, copying or opening each file) go on from where the last one
// stopped instead of reading the directory from its start each time. They get as much of the
// heap as it can spare while a stream is open, keeping back enough for what a command does with
// each file: a copy's buffer and its two streams. The loan is the largest block, in steps of
// 1 KB, that leaves that much: a filter that falls short of a directory's names by a few hundred
// makes its listing take a census, which reads the directory several times more.
constexpr uint16_t kMostHintBlockSize = 36864;
constexpr uint16_t kLeastHintBlockSize = 4096;
constexpr uint16_t kHintBlockStep = 1024;
constexpr uint16_t kHeapKeptBack = 7168;

// One loan at a time: the stream that made it takes it back when it closes.
bool IsHintLoanOut = false;

// The open streams, newest first, for the files made in their directories.
tFATDIR* pOpenDirs = nullptr;

constexpr uint8_t kBornNamesMax = sizeof(tFATDIR::aBornNames) / sizeof(tFATDIR::aBornNames[0]);

bool IsSameDirectory(const tReadDirState* a, const tReadDirState* b) {
  return a->DiskNo == b->DiskNo && a->VolumeSerialNumber == b->VolumeSerialNumber &&
         a->FirstClusterNo == b->FirstClusterNo;
}

// The place of Name among the names of files made since the stream started, or -1.
int16_t BornNameIndex(const tFATDIR* pDir, const uint8_t* pName) {
  for (uint8_t i = 0; i < pDir->BornCount; ++i)
    if (memcmp(pDir->aBornNames[i], pName, 11) == 0) return i;
  return -1;
}

// Whether the entry is one of the files made since the stream started; its name is dropped then,
// as the stream passes its entry once.
bool IsBornEntry(tFATDIR* pDir, const tFATDirectoryEntry* pEntry) {
  int16_t i = BornNameIndex(pDir, pEntry->Name);
  if (i < 0) return false;
  memcpy(pDir->aBornNames[i], pDir->aBornNames[--pDir->BornCount], 11);
  return true;
}

void UnlinkOpenDir(tFATDIR* pDir) {
  for (tFATDIR** ppLink = &pOpenDirs; *ppLink != nullptr; ppLink = &(*ppLink)->pNextOpen) {
    if (*ppLink == pDir) {
      *ppLink = pDir->pNextOpen;
      return;
    }
  }
}

void LendLookupHints(tFATDIR* pDir) {
  pDir->pLentHints = nullptr;
  if (IsHintLoanOut) return;
  for (uint16_t Size = kMostHintBlockSize; Size >= kLeastHintBlockSize;
       Size = static_cast<uint16_t>(Size - kHintBlockStep)) {
    void* pBlock = malloc(Size);
    if (pBlock == nullptr) continue;
    void* pKept = malloc(kHeapKeptBack);
    if (pKept == nullptr) {
      free(pBlock);
      continue;
    }
    free(pKept);
    FAT_LendLookupHints(&stdio_FATFS, pBlock, Size);
    pDir->pLentHints = pBlock;
    IsHintLoanOut = true;
    return;
  }
}

void TakeBackLookupHints(tFATDIR* pDir) {
  if (pDir->pLentHints == nullptr) return;
  FAT_LendLookupHints(&stdio_FATFS, nullptr, 0);
  free(pDir->pLentHints);
  pDir->pLentHints = nullptr;
  IsHintLoanOut = false;
}

}  // namespace

DIR* opendir(const char* dirname) {
  if (!stdio_IsFATFSInit) return nullptr;
  if (IsRefusedArgument(dirname == nullptr || *dirname == '\0')) return nullptr;
  tFATDIR* pDir = static_cast<tFATDIR*>(malloc(sizeof(tFATDIR)));
  if (pDir == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  tIORes Res = FAT_opendir(&stdio_FATFS, dirname, &pDir->ReadDirState);
  if (Res != ior_OK) {
    free(pDir);
    errno = stdio_Err2ErrNo(Res);
    return nullptr;
  }
  pDir->de.d_name[0] = '\0';
  pDir->PathTrust = 0;
  ForgetReturnedEntries(pDir);
  LendLookupHints(pDir);
  pDir->pNextOpen = pOpenDirs;
  pOpenDirs = pDir;
  return pDir;
}

void stdio_NoteFileMade(const tFATFile* pFile) {
  const uint8_t* pName = pFile->DirectoryEntry.Name;
  for (tFATDIR* pDir = pOpenDirs; pDir != nullptr; pDir = pDir->pNextOpen) {
    // A name noted already is that file's, deleted since and made again; past the most that a
    // stream notes, a file made is listed like the others.
    if (!IsSameDirectory(&pDir->ReadDirState, &pFile->ReadDirState) || BornNameIndex(pDir, pName) >= 0 ||
        pDir->BornCount == kBornNamesMax)
      continue;
    memcpy(pDir->aBornNames[pDir->BornCount++], pName, 11);
  }
}

dirent* readdir(DIR* dir) {
  if (!stdio_IsFATFSInit) return nullptr;
  if (IsRefusedArgument(dir == nullptr)) return nullptr;
  dir->IsLastEntryValid = 0;
  tFATDirectoryEntry Entry;
  tIORes Res;
  do Res = FAT_readdir(&stdio_FATFS, &dir->ReadDirState, &Entry);
  while (Res == ior_OK && dir->BornCount != 0 && IsBornEntry(dir, &Entry));
  if (Res == ior_NO_MORE_FILES) return nullptr;
  if (Res != ior_OK) {
    errno = stdio_Err2ErrNo(Res);
    return nullptr;
  }
  DirEntryNameToASCIIZ(&Entry, dir->de.d_name);
  RememberEntry(dir, &Entry);
  return &dir->de;
}

void rewinddir(DIR* dir) {
  if (!stdio_IsFATFSInit) return;
  if (dir == nullptr) {
    errno = EINVAL;
    return;
  }
  tIORes Res = FAT_rewinddir(&stdio_FATFS, &dir->ReadDirState);
  ForgetReturnedEntries(dir);
  if (Res != ior_OK) errno = stdio_Err2ErrNo(Res);
}

int16_t closedir(DIR* dir) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(dir == nullptr)) return -1;
  tIORes Res = FAT_closedir(&stdio_FATFS, &dir->ReadDirState);
  TakeBackLookupHints(dir);
  UnlinkOpenDir(dir);
  free(dir);
  if (Res != ior_OK) {
    errno = stdio_Err2ErrNo(Res);
    return -1;
  }
  return 0;
}

int16_t _statdirent(DIR* dir, const char* path, struct stat* statbuf) {
  if (!stdio_IsFATFSInit || dir == nullptr || path == nullptr || statbuf == nullptr || !CanAnswerFromStream(dir, path))
    return stat(path, statbuf);
  memset(statbuf, 0, sizeof(*statbuf));
  tFATFileStatus Status;
  FAT_EntryStatus(static_cast<uint8_t>(dir->ReadDirState.DiskNo), &dir->LastEntry, &Status);
  stdio_FileStatusToStat(&Status, statbuf);
  return 0;
}

}  // namespace korvane
