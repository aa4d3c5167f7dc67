// The tail of a directory that a copy of many files fills: a copy looks each destination name up
// (not there) and makes it at the directory's end, so the destination holds the names of the
// source entries copied so far. Past a few ten thousand names no filter of them fits the memory
// lent to the lookups, but none is needed: where every name made at the end was that of the
// source entry a hint of the source stood on, proven the first of its name there, and each further
// on than the last, a source entry's name further on still is in no entry of the tail, and only
// the filter of the names before the tail has to be asked. A lookup then reads nothing, whatever
// the size of the directory. Anything the tail cannot vouch for ends it with its hint.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

namespace {

// The upper-cased text of an entry's name, as lookups compare it, and its key.
void UpperTextOfEntry(const tFATDirectoryEntry* pEntry, char* pText) { strupr(DirEntryNameToASCIIZ(pEntry, pText)); }

uint32_t KeyOfEntryName(const tFATDirectoryEntry* pEntry) {
  char aText[13];
  UpperTextOfEntry(pEntry, aText);
  return LookupKeyOfText(aText);
}

// A usable hint of another directory than (DiskNo, DirClusterNo) that stands on an entry named
// pText (upper-cased, of the key Key), proven the first entry of that name in its directory; of
// the tail's source directory only, when the tail has begun (IsTail). Null when none does.
tLookupHint* FindProvingSource(tFATFS* pFATFS, const tLookupHint* pOwner, uint32_t Key, const char* pText) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++) {
    tLookupHint* pSource = &pHints->aHints[i];
    if (pSource == pOwner || !IsLookupHintUsable(pFATFS, pSource) || !pSource->IsCursorEntryKnown) continue;
    if (pSource->DiskNo == pOwner->DiskNo && pSource->DirClusterNo == pOwner->DirClusterNo) continue;
    if (pOwner->IsTail &&
        (pSource->DiskNo != pHints->Tail.SourceDiskNo || pSource->DirClusterNo != pHints->Tail.SourceDirClusterNo))
      continue;
    if (KeyOfHintCursorEntry(pSource) != Key || MayHintHoldKey(pFATFS, pSource, Key)) continue;
    char aText[13];
    UpperTextOfEntry(&pSource->CursorEntry, aText);
    if (strcmp(aText, pText) == 0) return pSource;
  }
  return nullptr;
}

bool IsUnvouchedKey(const tLookupTail* pTail, uint32_t Key) {
  for (uint16_t i = 0; i < pTail->UnvouchedCount; i++)
    if (pTail->aUnvouchedKeys[i] == Key) return true;
  return false;
}

// Whether the source hint stands further on than the tail's last made name came from.
bool IsPastSourceAt(const tLookupTail* pTail, const tLookupHint* pSource) {
  return IsCursorAtOrPast(&pSource->Cursor, &pTail->SourceAt) && !IsSameEntrySlot(&pSource->Cursor, &pTail->SourceAt);
}

// Starts the tail on the hint, whose cursor stands on the end mark where the name was just made.
void StartTail(tFATFS* pFATFS, tLookupHint* pHint, const tLookupHint* pSource, const tFATDirectoryEntry* pEntry) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++) pHints->aHints[i].IsTail = 0;
  tLookupTail* pTail = &pHints->Tail;
  pTail->SourceDiskNo = pSource->DiskNo;
  pTail->SourceDirClusterNo = pSource->DirClusterNo;
  pTail->SourceAt = pSource->Cursor;
  pTail->HasLast = 0;
  pTail->Pending = pHint->Cursor;
  pTail->IsPending = 1;
  pTail->LastMade = pHint->Cursor;
  memcpy(pTail->aLastMadeName, pEntry->Name, 11);
  pTail->UnvouchedCount = 0;
  pTail->IsAbsentKeyKnown = 0;
  pHint->IsTail = 1;
  pHint->IsCursorAtEndMark = 0;
  pHint->IsCursorEntryKnown = 0;
  pHint->IsPlacedByListing = 0;
}

// A named entry stored at or past the tail's start: the last made entry again (its file written,
// its time set), or a name made in a slot of the tail freed since or just past its last slot. A
// name made from a source entry further on is vouched for by the source; any other (its source
// entry not proven the first of its name: the source's filter erred towards "maybe") goes into the
// filter, as the names before the tail. false when the tail cannot take the store.
bool TakeNameIntoTail(tFATFS* pFATFS, tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntry) {
  tLookupTail* pTail = &pFATFS->pLookupHints->Tail;
  if (IsSameEntrySlot(pAt, &pTail->LastMade) && memcmp(pEntry->Name, pTail->aLastMadeName, 11) == 0) return true;
  char aText[13];
  UpperTextOfEntry(pEntry, aText);
  const uint32_t Key = LookupKeyOfText(aText);
  const tLookupHint* pSource = FindProvingSource(pFATFS, pHint, Key, aText);
  const bool IsVouched = pSource != nullptr && IsPastSourceAt(pTail, pSource);
  if (!IsVouched && !IsUnvouchedKey(pTail, Key)) {
    if (pTail->UnvouchedCount == sizeof(pTail->aUnvouchedKeys) / sizeof(pTail->aUnvouchedKeys[0])) return false;
    pTail->aUnvouchedKeys[pTail->UnvouchedCount++] = Key;
  }
  const bool IsInTail = (pTail->HasLast && IsCursorAtOrPast(&pTail->Last, pAt)) ||
                        (pTail->IsPending && IsSameEntrySlot(pAt, &pTail->Pending));
  if (!IsInTail) {
    // Made past the last slot: the end mark's place, it is known only once a lookup has read
    // that nothing follows it.
    if (pTail->IsPending) return false;
    pTail->Pending = *pAt;
    pTail->IsPending = 1;
  }
  if (IsVouched) {
    pTail->SourceAt = pSource->Cursor;
    pTail->LastMade = *pAt;
    memcpy(pTail->aLastMadeName, pEntry->Name, 11);
  }
  return true;
}

// Whether the slot after the cursor is the directory's end: past its last slot, or never used.
tIORes IsEndAfter(tFATFS* pFATFS, const tReadDirState* pAt, bool* pIsEnd) {
  tDirWalk Walk;
  StartDirWalkAt(&Walk, pAt);
  Walk.Cursor.IsEndReached = 0;
  tIORes Res = AdvanceDirPosition(pFATFS, &Walk.Cursor, 1);
  if (Res != ior_OK) return Res;
  *pIsEnd = !NextDirSlot(pFATFS, &Walk) && Walk.Res == ior_OK;
  return Walk.Res;
}

// Settles the slot made past the tail's last one: it must follow that slot, the directory's end
// after it. false when it does not (or cannot be read): the tail cannot vouch for what follows.
bool SettlePending(tFATFS* pFATFS, const tLookupHint* pHint, tLookupTail* pTail) {
  if (!pTail->IsPending) return true;
  if (pTail->HasLast) {
    tReadDirState Next = pTail->Last;
    Next.IsEndReached = 0;
    if (AdvanceDirPosition(pFATFS, &Next, 1) != ior_OK || Next.IsEndReached || !IsSameEntrySlot(&Next, &pTail->Pending))
      return false;
  } else if (!IsSameEntrySlot(&pTail->Pending, &pHint->Cursor)) {
    return false;
  }
  bool IsEnd = false;
  if (IsEndAfter(pFATFS, &pTail->Pending, &IsEnd) != ior_OK || !IsEnd) return false;
  pTail->Last = pTail->Pending;
  pTail->HasLast = 1;
  pTail->IsPending = 0;
  return true;
}

// Searches the entries before the tail's start for the name (upper-cased): true when that
// settles the lookup (found there, or a read error), false when the tail is to be asked.
bool SearchBeforeTail(tFATFS* pFATFS, const tLookupHint* pHint, const char* pText, tReadDirState* pFoundAt,
                      tFATDirectoryEntry* pFound, int16_t* pIsFound, tIORes* pRes) {
  tDirWalk Walk;
  StartDirWalk(pFATFS, &Walk, pHint->DiskNo, pHint->DirClusterNo);
  while (!IsSameEntrySlot(&Walk.Cursor, &pHint->Cursor) && NextDirSlot(pFATFS, &Walk)) {
    if (IsUnnamedForLookup(&Walk.Entry)) continue;
    char aText[13];
    UpperTextOfEntry(&Walk.Entry, aText);
    if (strcmp(aText, pText) == 0) {
      *pFoundAt = Walk.At;
      *pFound = Walk.Entry;
      *pIsFound = 1;
      return true;
    }
  }
  *pRes = Walk.Res;
  // An end before the tail's start: the directory is not what the hint saw.
  return Walk.Res != ior_OK || Walk.IsEnded;
}

}  // namespace

void RefillTailHint(tFATFS* pFATFS, tLookupHint* pHint) {
  tDirWalk Walk;
  StartDirWalk(pFATFS, &Walk, pHint->DiskNo, pHint->DirClusterNo);
  const tLookupHints* pHints = pFATFS->pLookupHints;
  while (!IsSameEntrySlot(&Walk.Cursor, &pHint->Cursor) && NextDirSlot(pFATFS, &Walk)) {
    if (IsUnnamedForLookup(&Walk.Entry)) continue;
    // Names that would fill the filter cost the tail alone, not the census's hint.
    if (pHints->NamesCount >= pHints->NamesHardLimit) break;
    AddKeyToHint(pFATFS, pHint, KeyOfEntryName(&Walk.Entry), 0);
  }
  if (Walk.IsEnded || !IsSameEntrySlot(&Walk.Cursor, &pHint->Cursor)) ForgetLookupHint(pHint);
}

int16_t NoteStoreInTail(tFATFS* pFATFS, tLookupHint* pHint, const tReadDirState* pAt,
                        const tFATDirectoryEntry* pEntry) {
  if (!pHint->IsTail) {
    if (!pHint->IsCursorAtEndMark || !IsSameEntrySlot(pAt, &pHint->Cursor) || IsUnnamedForLookup(pEntry)) return 0;
    char aText[13];
    UpperTextOfEntry(pEntry, aText);
    const tLookupHint* pSource = FindProvingSource(pFATFS, pHint, LookupKeyOfText(aText), aText);
    if (pSource == nullptr) return 0;
    StartTail(pFATFS, pHint, pSource, pEntry);
    return 1;
  }
  const uint8_t First = pEntry->Name[0];
  if (First == FAT_ENTRY_DELETED) {
    pHint->IsFreeSlotKnown = 0;
  } else if (First == FAT_ENTRY_NEVER_USED ||
             (!IsUnnamedForLookup(pEntry) && !TakeNameIntoTail(pFATFS, pHint, pAt, pEntry))) {
    ForgetLookupHint(pHint);
  }
  return 1;
}

void EndTailFedBy(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr || pHints->Tail.SourceDiskNo != DiskNo || pHints->Tail.SourceDirClusterNo != DirClusterNo)
    return;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++)
    if (pHints->aHints[i].IsTail) ForgetLookupHint(&pHints->aHints[i]);
}

int16_t LookUpInTail(tFATFS* pFATFS, tLookupHint* pHint, const char* pPart, int16_t Len, uint32_t Key,
                     tReadDirState* pFoundAt, tFATDirectoryEntry* pFound, int16_t* pIsFound, tIORes* pRes) {
  *pIsFound = 0;
  *pRes = ior_OK;
  tLookupTail* pTail = &pFATFS->pLookupHints->Tail;
  // Every lookup settles the slot made last, so that the next one made finds none pending.
  if (!SettlePending(pFATFS, pHint, pTail)) {
    ForgetLookupHint(pHint);
    return 0;
  }
  if (Len > 12 || IsUnvouchedKey(pTail, Key)) return 0;
  char aText[13];
  for (int16_t i = 0; i < Len; i++) aText[i] = upcase(pPart[i]);
  aText[Len] = '\0';
  const tLookupHint* pSource = FindProvingSource(pFATFS, pHint, Key, aText);
  if (pSource == nullptr || !IsCursorAtOrPast(&pSource->Cursor, &pTail->SourceAt)) return 0;
  // The names before the tail, where the filter may hold the name, are searched; the tail is not.
  if (MayHintHoldKey(pFATFS, pHint, Key) && !(pTail->IsAbsentKeyKnown && pTail->AbsentKey == Key)) {
    if (SearchBeforeTail(pFATFS, pHint, aText, pFoundAt, pFound, pIsFound, pRes)) return 1;
    pTail->AbsentKey = Key;
    pTail->IsAbsentKeyKnown = 1;
  }
  if (IsPastSourceAt(pTail, pSource)) return 1;
  // The source entry the last name was made from: that entry alone may hold the name.
  tDirWalk Walk;
  StartDirWalkAt(&Walk, &pTail->LastMade);
  if (!NextDirSlot(pFATFS, &Walk)) {
    *pRes = Walk.Res;
    return 1;
  }
  char aMade[13];
  UpperTextOfEntry(&Walk.Entry, aMade);
  if (!IsUnnamedForLookup(&Walk.Entry) && strcmp(aMade, aText) == 0) {
    *pFoundAt = Walk.At;
    *pFound = Walk.Entry;
    *pIsFound = 1;
  }
  return 1;
}

}  // namespace korvane
