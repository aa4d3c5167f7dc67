// Path lookup: a path is walked name part by name part with a small character-driven state
// machine, from the root or from the disk's current directory. The result is the entry the path
// names with a cursor on it, or, when only the last part is missing, where it would be created.
// ".", ".." and a bare drive prefix resolve to the directory's own entry in its parent.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

namespace {

enum tScanState : int16_t { s_START = 0, s_LETTER = 1, s_COLON = 2, s_SLASH = 3 };
enum tEndState : int16_t {
  es_INVALID = 0,
  es_FINISHED_NOT_FOUND = 1,
  es_FINISHED_FOUND = 2,
  es_NOT_FOUND_BEFORE_SLASH = 3,
  es_FINISHED_AFTER_COLON = 4,
  es_FINISHED_AFTER_SLASH = 5,
};

// What the walk has reached so far.
struct tWalk {
  int16_t DiskNo;  // -1: no disk chosen yet (no current disk and no prefix)
  uint32_t DirClusterNo;
  tReadDirState FoundCursor;  // on the entry found
  tFATDirectoryEntry Entry;   // the entry found
};

int16_t IsRootDir(tFATFS* pFATFS, int16_t DiskNo, uint32_t ClusterNo) {
  return IsDiskRootDirCluster(GetLogicDisk(pFATFS, static_cast<uint8_t>(DiskNo)), ClusterNo);
}

tIORes RootResult(tFATFS* pFATFS, uint8_t DiskNo, tFindDirEntryRes* pRes) {
  memset(pRes, 0, sizeof(*pRes));
  pRes->DiskNo = DiskNo;
  pRes->DirClusterNo = GetRootDirNo(pFATFS, DiskNo);
  MakeRootDirEntry(pFATFS, DiskNo, &pRes->DirEntry);
  return ior_DIR_FOUND;
}

// Whether the entry's text form, upper-cased, is the name part of WantedLen characters (upper-
// cased): a name another system stored in lower case is found by its name typed in any case, as
// the names this engine stores (in upper case) are.
int16_t IsNameOf(const char* pText, const char* pPart, int16_t WantedLen) {
  if (static_cast<int16_t>(strlen(pText)) != WantedLen) return 0;
  int16_t j = 0;
  while (j < WantedLen && upcase(pPart[j]) == pText[j]) j++;
  return j == WantedLen;
}

int16_t IsSamePosition(const tReadDirState* pA, const tReadDirState* pB) {
  return pA->CurrentClusterNo == pB->CurrentClusterNo && pA->CurrentSectorNo == pB->CurrentSectorNo &&
         pA->SectorPosition == pB->SectorPosition;
}

// Searches the walk's directory for the name part pPart of length Len; *pIsFound is 1 when it
// was found (the walk then holds the entry and the cursor on it). Read errors are returned. With
// a hint of the directory whose filter proves that no entry before its position holds the name,
// the search starts there; when the filter says "maybe", the entries before it are searched
// first, and the hint, whose filter already holds their names, is kept. Past the hint's position
// every name the search passes goes into the filter, and the hint moves to where the search
// stops.
tIORes SearchPart(tFATFS* pFATFS, tWalk* pWalk, const char* pPart, int16_t Len, int16_t* pIsFound) {
  *pIsFound = 0;
  uint8_t DiskNo = static_cast<uint8_t>(pWalk->DiskNo);
  int16_t WantedLen = static_cast<int16_t>(Len - IsHarmlessLastDot(pPart, Len));
  uint32_t Key = LookupKeyOfPart(pPart, WantedLen);
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, pWalk->DirClusterNo);
  int16_t IsBeforeHint = 0;
  // A census's hint proves only that one entry at most holds the name: a search from it that
  // meets the end goes on from the directory's start up to the hint (IsWrapped).
  int16_t IsWrapped = 0;
  tDirWalk Dir;
  if (pHint != nullptr && pHint->IsTail) {
    tIORes Res;
    if (LookUpInTail(pFATFS, pHint, pPart, WantedLen, Key, &pWalk->FoundCursor, &pWalk->Entry, pIsFound, &Res))
      return Res;
    // A lookup the tail cannot answer searches without moving its hint, from the tail's start
    // where the filter lacks the name.
    if (IsLookupHintUsable(pFATFS, pHint) && !MayHintHoldKey(pFATFS, pHint, Key))
      StartDirWalkAt(&Dir, &pHint->Cursor);
    else
      StartDirWalk(pFATFS, &Dir, DiskNo, pWalk->DirClusterNo);
    pHint = nullptr;
  } else if (pHint == nullptr) {
    pHint = StartLookupHint(pFATFS, DiskNo, pWalk->DirClusterNo);
    StartDirWalk(pFATFS, &Dir, DiskNo, pWalk->DirClusterNo);
  } else if (!MayHintHoldKey(pFATFS, pHint, Key)) {
    StartDirWalkAt(&Dir, &pHint->Cursor);
  } else {
    StartDirWalk(pFATFS, &Dir, DiskNo, pWalk->DirClusterNo);
    IsBeforeHint = 1;
  }
  for (;;) {
    if (IsBeforeHint && IsSamePosition(&Dir.Cursor, &pHint->Cursor)) {
      if (IsWrapped) return ior_OK;
      IsBeforeHint = 0;
    }
    if (!NextDirSlot(pFATFS, &Dir)) {
      // An end before the hint's position means the directory is not what the hint saw.
      if (Dir.Res != ior_OK || IsBeforeHint) {
        ForgetLookupHint(pHint);
        return Dir.Res;
      }
      PlaceLookupHint(pHint, &Dir.At, nullptr);
      if (pHint != nullptr && !pHint->IsCensused) pHint->IsCursorAtEndMark = Dir.IsAtEndMark;
      if (pHint == nullptr || !pHint->IsCensused) return ior_OK;
      StartDirWalk(pFATFS, &Dir, DiskNo, pWalk->DirClusterNo);
      IsBeforeHint = IsWrapped = 1;
      continue;
    }
    if (IsUnnamedForLookup(&Dir.Entry)) continue;
    char aText[13];
    strupr(DirEntryNameToASCIIZ(&Dir.Entry, aText));
    if (IsNameOf(aText, pPart, WantedLen)) {
      if (!IsBeforeHint) PlaceLookupHint(pHint, &Dir.At, &Dir.Entry);
      pWalk->FoundCursor = Dir.At;
      pWalk->Entry = Dir.Entry;
      *pIsFound = 1;
      return ior_OK;
    }
    if (!IsBeforeHint) pHint = AddKeyToHint(pFATFS, pHint, LookupKeyOfText(aText), 0);
  }
}

// A path that ends on "." or ".." found in a directory (IsEntryFound), or on a bare drive
// prefix: the result is the target directory's own entry in its parent.
tIORes ResolveDotDirectory(tFATFS* pFATFS, tWalk* pWalk, int16_t IsEntryFound, tFindDirEntryRes* pRes) {
  uint8_t DiskNo = static_cast<uint8_t>(pWalk->DiskNo);
  uint32_t T = pWalk->DirClusterNo;
  if (IsEntryFound && !IsDotDirEntry(&pWalk->Entry)) {
    tIORes Res = GetSubDirClusterNo(pFATFS, DiskNo, &pWalk->Entry, &T);
    if (Res != ior_OK) return Res;
  }
  if (IsRootDir(pFATFS, pWalk->DiskNo, T)) return RootResult(pFATFS, DiskNo, pRes);
  uint32_t P;
  tDirWalk Dir;
  tIORes Res = FindOwnEntry(pFATFS, DiskNo, T, &P, &Dir);
  if (Res != ior_OK) return Res;
  pRes->DiskNo = DiskNo;
  pRes->DirClusterNo = P;
  pRes->ReadDirState = Dir.At;
  pRes->DirEntry = Dir.Entry;
  pRes->pLastNamePart = nullptr;
  return ior_DIR_FOUND;
}

// Moves the walk into the directory whose entry it found, in the middle of a path. A ".." leads
// there only where the directory it names is listed by its own parent, as at the end of a path:
// one that is not is missing, like any other directory the path passes.
tIORes EnterFoundDir(tFATFS* pFATFS, tWalk* pWalk) {
  if (pWalk->Entry.Name[0] != '.' || IsDotDirEntry(&pWalk->Entry))
    return GetSubDirClusterNo(pFATFS, static_cast<uint8_t>(pWalk->DiskNo), &pWalk->Entry, &pWalk->DirClusterNo);
  tFindDirEntryRes Via;
  memset(&Via, 0, sizeof(Via));
  tIORes Res = ResolveDotDirectory(pFATFS, pWalk, 1, &Via);
  if (Res == ior_NOT_FOUND) return ior_BAD_NAME;
  if (Res != ior_DIR_FOUND) return Res;
  return GetFoundDirClusterNo(pFATFS, &Via, &pWalk->DirClusterNo);
}

}  // namespace

int16_t IsHarmlessLastDot(const char* pName, int16_t len) {
  if (len <= 1) return 0;
  if (len == 2 && pName[0] == '.' && pName[1] == '.') return 0;
  return pName[len - 1] == '.';
}

tIORes FindDirectoryEntry(tFATFS* pFATFS, const char* pPath, tFindDirEntryRes* pFindDirEntryRes) {
  memset(pFindDirEntryRes, 0, sizeof(*pFindDirEntryRes));
  if (pPath == nullptr || pPath[0] == 0) return ior_BAD_NAME;
  tWalk Walk;
  memset(&Walk, 0, sizeof(Walk));
  Walk.DiskNo = pFATFS->CurrentLogicDiskNo;
  if (Walk.DiskNo < 0 || Walk.DiskNo >= FAT_LOGIC_DISKS_COUNT ||
      !GetLogicDisk(pFATFS, static_cast<uint8_t>(Walk.DiskNo))->Exists) {
    Walk.DiskNo = -1;
  } else {
    MountIfNeeded(pFATFS, static_cast<uint8_t>(Walk.DiskNo));
    Walk.DirClusterNo = GetLogicDisk(pFATFS, static_cast<uint8_t>(Walk.DiskNo))->CurrentDirClusterNo;
  }

  tScanState State = s_START;
  tEndState End = es_INVALID;
  int16_t First = 0;     // index of the first character of the current name part
  int16_t EndIndex = 0;  // index of the character that ended the last part
  int16_t IsFound = 0;
  for (int16_t i = 0; End == es_INVALID; i++) {
    char c = pPath[i];
    switch (State) {
      case s_START:
        if (Walk.DiskNo < 0 && !(c != '\\' && pPath[1] == ':')) return ior_BAD_NAME;
        if (c == '\\') {
          Walk.DirClusterNo = GetRootDirNo(pFATFS, static_cast<uint8_t>(Walk.DiskNo));
          State = s_SLASH;
        } else {
          First = i;
          State = s_LETTER;
        }
        break;
      case s_COLON:
        if (c == '\\') {
          Walk.DirClusterNo = GetRootDirNo(pFATFS, static_cast<uint8_t>(Walk.DiskNo));
          State = s_SLASH;
        } else if (c == 0) {
          End = es_FINISHED_AFTER_COLON;
        } else {
          First = i;
          State = s_LETTER;
        }
        break;
      case s_SLASH:
        if (c == 0) {
          End = es_FINISHED_AFTER_SLASH;
        } else {
          First = i;
          State = s_LETTER;
        }
        break;
      case s_LETTER:
        if (c == ':' && i == 1) {
          int16_t DiskNo = static_cast<int16_t>(upcase(pPath[0]) - 'A');
          if (DiskNo < 0 || DiskNo >= FAT_LOGIC_DISKS_COUNT ||
              !GetLogicDisk(pFATFS, static_cast<uint8_t>(DiskNo))->Exists)
            return ior_BAD_NAME;
          Walk.DiskNo = DiskNo;
          MountIfNeeded(pFATFS, static_cast<uint8_t>(DiskNo));
          Walk.DirClusterNo = GetLogicDisk(pFATFS, static_cast<uint8_t>(DiskNo))->CurrentDirClusterNo;
          State = s_COLON;
        } else if (c == '\\' || c == 0) {
          if (Walk.DiskNo < 0) return ior_BAD_NAME;
          EndIndex = i;
          int16_t Len = static_cast<int16_t>(i - First);
          if (Len == 1 && pPath[First] == '.' && IsRootDir(pFATFS, Walk.DiskNo, Walk.DirClusterNo)) {
            // "." in the root is the root itself, which has no such entry.
            if (c == 0) {
              End = es_FINISHED_AFTER_SLASH;
            } else {
              Walk.DirClusterNo = GetRootDirNo(pFATFS, static_cast<uint8_t>(Walk.DiskNo));
              State = s_SLASH;
            }
            break;
          }
          tIORes Res = SearchPart(pFATFS, &Walk, pPath + First, Len, &IsFound);
          if (Res != ior_OK) return Res;
          if (c == 0) {
            End = IsFound ? es_FINISHED_FOUND : es_FINISHED_NOT_FOUND;
          } else if (!IsFound) {
            End = es_NOT_FOUND_BEFORE_SLASH;
          } else if (!(Walk.Entry.Attribute & dea_DIRECTORY)) {
            return ior_BAD_NAME;
          } else if (pPath[i + 1] == 0) {
            End = es_FINISHED_FOUND;
          } else {
            Res = EnterFoundDir(pFATFS, &Walk);
            if (Res != ior_OK) return Res;
            State = s_SLASH;
          }
        }
        break;
    }
  }

  uint8_t DiskNo = static_cast<uint8_t>(Walk.DiskNo);
  switch (End) {
    case es_NOT_FOUND_BEFORE_SLASH:
      if (pPath[EndIndex + 1] != 0) return ior_BAD_NAME;
      [[fallthrough]];
    case es_FINISHED_NOT_FOUND:
      pFindDirEntryRes->DiskNo = DiskNo;
      pFindDirEntryRes->DirClusterNo = Walk.DirClusterNo;
      pFindDirEntryRes->pLastNamePart = pPath + First;
      return ior_NOT_FOUND;
    case es_FINISHED_FOUND: {
      if ((Walk.Entry.Attribute & dea_DIRECTORY) && Walk.Entry.Name[0] == '.')
        return ResolveDotDirectory(pFATFS, &Walk, 1, pFindDirEntryRes);
      pFindDirEntryRes->DiskNo = DiskNo;
      pFindDirEntryRes->DirClusterNo = Walk.DirClusterNo;
      pFindDirEntryRes->ReadDirState = Walk.FoundCursor;
      pFindDirEntryRes->DirEntry = Walk.Entry;
      return (Walk.Entry.Attribute & dea_DIRECTORY) ? ior_DIR_FOUND : ior_FILE_FOUND;
    }
    case es_FINISHED_AFTER_COLON:
      if (IsRootDir(pFATFS, Walk.DiskNo, Walk.DirClusterNo)) return RootResult(pFATFS, DiskNo, pFindDirEntryRes);
      return ResolveDotDirectory(pFATFS, &Walk, 0, pFindDirEntryRes);
    case es_FINISHED_AFTER_SLASH: return RootResult(pFATFS, DiskNo, pFindDirEntryRes);
    default: return ior_ERR_IO;
  }
}

int16_t FAT_IsLiteralName(const char* pName) {
  if (pName == nullptr || pName[0] == '\0' || pName[0] == '.') return 0;
  char Last = '\0';
  for (const char* p = pName; *p != '\0'; ++p) {
    char c = *p;
    if (c == '\\' || c == '/' || c == ':' || upcase(c) != c) return 0;
    Last = c;
  }
  return Last != '.';
}

int16_t FAT_IsCursorCurrent(tFATFS* pFATFS, const tReadDirState* pReadDirState) {
  if (pReadDirState->IsPermanentError) return 0;
  if (pReadDirState->DiskNo < 0 || pReadDirState->DiskNo >= FAT_LOGIC_DISKS_COUNT) return 0;
  const tLogicDisk* pDisk = GetLogicDisk(pFATFS, static_cast<uint8_t>(pReadDirState->DiskNo));
  return pDisk->IsValid && pDisk->VolumeSerialNumber == pReadDirState->VolumeSerialNumber;
}

int16_t FAT_IsFoundByLookup(tFATFS* pFATFS, const char* pPath, const tReadDirState* pReadDirState,
                            const tFATDirectoryEntry* pDirEntry) {
  if (!FAT_IsCursorCurrent(pFATFS, pReadDirState)) return 0;
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  return (Res == ior_FILE_FOUND || Res == ior_DIR_FOUND) && Found.DiskNo == pReadDirState->DiskNo &&
         Found.DirClusterNo == pReadDirState->FirstClusterNo &&
         memcmp(&Found.DirEntry, pDirEntry, sizeof(Found.DirEntry)) == 0;
}

}  // namespace korvane
