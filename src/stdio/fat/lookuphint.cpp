// Lookup hints: what earlier lookups and creations in a directory have learnt about it, kept in
// memory that the caller lends, so that a run of lookups walking forward through a large
// directory (a listing's status queries, deleting or copying every file of it) reads it about
// once instead of once per name. A lookup must still find the first entry of a name, also where
// a damaged directory holds a name twice: a hint is used only where its filter proves that no
// entry before its position holds the name, and every change that could put such an entry there
// adds the name to the filter or forgets the hint.
#include <cstddef>

#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

namespace {

// Probes a name takes in the filter. Eleven suit the sixteen bits a name of the NamesLimit (about
// 18,000 names in the largest loan), where a "maybe" that is not true comes for about one name in
// 3000, each costing one search of the entries before the hint; past it, a census of the
// directory takes the filter's place.
constexpr uint16_t kProbes = 11;
constexpr uint16_t kBitsPerName = 16;
// Names that a listing does not bring (a search's, a copy's destinations) fill the filter down to
// ten bits a name before it starts afresh: "maybe" then comes for about one name in 90, and a
// census could not help them, as it tells nothing of the names no entry holds.
constexpr uint16_t kLeastBitsPerName = 10;
// A loan smaller than this holds too few names to be worth the bookkeeping.
constexpr uint16_t kLeastBitsBytes = 256;
// The census's list of repeated keys takes one part in this many of the loan.
constexpr uint16_t kRepeatedKeysShare = 64;
// A census that would take more passes than this over its directory is not taken.
constexpr uint32_t kMostCensusPasses = 16;

uint32_t Mix(uint32_t h, uint8_t c) { return (h ^ c) * 16777619u; }  // FNV-1a step

// The directory a cursor walks, named as lookups name it.
uint32_t DirOfCursor(const tReadDirState* pCursor) { return pCursor->FirstClusterNo; }

uint32_t KeyOfEntry(const tFATDirectoryEntry* pEntry) {
  char aText[13];
  DirEntryNameToASCIIZ(pEntry, aText);
  return LookupKeyOfText(aText);
}

// The probes of a key salted for one hint, by double hashing: the first bit and a step (never 0)
// worked out once, each further probe a step on round the filter.
struct tProbe {
  uint32_t Bit;
  uint32_t Step;
};

tProbe FirstProbe(const tLookupHints* pHints, uint16_t Salt, uint32_t Key) {
  uint32_t h1 = Mix(Mix(Key, static_cast<uint8_t>(Salt)), static_cast<uint8_t>(Salt >> 8));
  uint32_t h2 = ((Key >> 16) | (Key << 16)) * 2654435761u;
  tProbe Probe;
  Probe.Bit = h1 % pHints->BitsCount;
  Probe.Step = h2 % pHints->BitsCount;
  if (Probe.Step == 0) Probe.Step = 1;
  return Probe;
}

void NextProbe(const tLookupHints* pHints, tProbe* pProbe) {
  pProbe->Bit += pProbe->Step;
  if (pProbe->Bit >= pHints->BitsCount) pProbe->Bit -= pHints->BitsCount;
}

void ClearBits(tLookupHints* pHints) {
  memset(pHints->pBits, 0, static_cast<uint16_t>(pHints->BitsCount / 8));
  pHints->NamesCount = 0;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++) pHints->aHints[i].IsValid = 0;
}

bool IsAtOrPastHint(const tReadDirState* pCursor, const tLookupHint* pHint) {
  return IsCursorAtOrPast(pCursor, &pHint->Cursor);
}

int16_t IsSameCursorPosition(const tReadDirState* pA, const tReadDirState* pB) {
  return pA->Walk.ClusterIndex == pB->Walk.ClusterIndex && pA->CurrentClusterNo == pB->CurrentClusterNo &&
         pA->CurrentSectorNo == pB->CurrentSectorNo && pA->SectorPosition == pB->SectorPosition &&
         pA->IsEndReached == pB->IsEndReached;
}

// Whether the cursor stands on the directory's first entry, as set up.
bool IsAtDirStart(const tReadDirState* pCursor) {
  return pCursor->Walk.ClusterIndex == 0 && pCursor->CurrentSectorNo == 0 && pCursor->SectorPosition == 0 &&
         !pCursor->IsEndReached;
}

}  // namespace

// Both cursors walk the directory from its start, so the links each has followed count its place
// in the chain.
bool IsCursorAtOrPast(const tReadDirState* pA, const tReadDirState* pB) {
  if (pA->Walk.ClusterIndex != pB->Walk.ClusterIndex) return pA->Walk.ClusterIndex > pB->Walk.ClusterIndex;
  if (pA->CurrentClusterNo != pB->CurrentClusterNo) return false;  // not one walk: assume before
  if (pA->CurrentSectorNo != pB->CurrentSectorNo) return pA->CurrentSectorNo > pB->CurrentSectorNo;
  return pA->SectorPosition >= pB->SectorPosition;
}

// However the two cursors of one directory got there.
bool IsSameEntrySlot(const tReadDirState* pA, const tReadDirState* pB) {
  return pA->CurrentClusterNo == pB->CurrentClusterNo && pA->CurrentSectorNo == pB->CurrentSectorNo &&
         pA->SectorPosition == pB->SectorPosition;
}

bool IsLookupHintUsable(tFATFS* pFATFS, const tLookupHint* pHint) {
  const tLogicDisk* pDisk = GetLogicDisk(pFATFS, pHint->DiskNo);
  return pHint->IsValid && pDisk->IsValid && pDisk->VolumeSerialNumber == pHint->VolumeSerialNumber;
}

void FAT_LendLookupHints(tFATFS* pFATFS, void* pBlock, uint16_t BlockSize) {
  pFATFS->pLookupHints = nullptr;
  if (pBlock == nullptr || BlockSize < sizeof(tLookupHints) + kLeastBitsBytes) return;
  tLookupHints* pHints = static_cast<tLookupHints*>(pBlock);
  memset(pHints, 0, sizeof(*pHints));
  // The census's share holds the tail and the list of repeated keys (none in the smallest loans).
  uint16_t ShareBytes =
      static_cast<uint16_t>(BlockSize / kRepeatedKeysShare / (sizeof(uint32_t) + 1) * (sizeof(uint32_t) + 1));
  if (ShareBytes < sizeof(tLookupTail)) ShareBytes = sizeof(tLookupTail);
  const uint16_t KeysLimit = static_cast<uint16_t>((ShareBytes - sizeof(tLookupTail)) / (sizeof(uint32_t) + 1));
  // The record's head, without the tail, as the record would be laid out without it.
  const uint16_t HeadBytes =
      static_cast<uint16_t>((offsetof(tLookupHints, Tail) + alignof(tLookupHints) - 1) & ~(alignof(tLookupHints) - 1));
  const uint16_t BitsBytes = static_cast<uint16_t>(BlockSize - HeadBytes - ShareBytes) & ~3u;
  pHints->pBits = static_cast<uint8_t*>(pBlock) + sizeof(tLookupHints);
  pHints->pRepeatedKeys = reinterpret_cast<uint32_t*>(pHints->pBits + BitsBytes);
  pHints->pRepeatedKeysSeen = reinterpret_cast<uint8_t*>(pHints->pRepeatedKeys + KeysLimit);
  pHints->RepeatedKeysLimit = KeysLimit;
  pHints->BitsCount = static_cast<uint32_t>(BitsBytes) * 8;
  pHints->NamesLimit = pHints->BitsCount / kBitsPerName;
  pHints->NamesHardLimit = pHints->BitsCount / kLeastBitsPerName;
  ClearBits(pHints);
  pFATFS->pLookupHints = pHints;
}

tLookupHint* FindLookupHint(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr) return nullptr;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++) {
    tLookupHint* pHint = &pHints->aHints[i];
    if (pHint->DiskNo != DiskNo || pHint->DirClusterNo != DirClusterNo || !IsLookupHintUsable(pFATFS, pHint)) continue;
    pHint->LastUse = ++pHints->Clock;
    return pHint;
  }
  return nullptr;
}

tLookupHint* StartLookupHint(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr) return nullptr;
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirClusterNo);
  for (uint16_t i = 0; pHint == nullptr && i < FAT_LOOKUP_HINTS_COUNT; i++)
    if (!pHints->aHints[i].IsValid) pHint = &pHints->aHints[i];
  for (uint16_t i = 0; pHint == nullptr && i < FAT_LOOKUP_HINTS_COUNT; i++)
    if (i == 0 || static_cast<uint16_t>(pHints->Clock - pHints->aHints[i].LastUse) >
                      static_cast<uint16_t>(pHints->Clock - pHint->LastUse))
      pHint = &pHints->aHints[i];
  // A new salt leaves whatever the filter holds for the hint's past unread.
  pHint->Salt = ++pHints->NextSalt;
  pHint->IsValid = 1;
  pHint->DiskNo = DiskNo;
  pHint->DirClusterNo = DirClusterNo;
  pHint->VolumeSerialNumber = GetLogicDisk(pFATFS, DiskNo)->VolumeSerialNumber;
  pHint->LastUse = ++pHints->Clock;
  pHint->IsFreeSlotKnown = 0;
  pHint->IsCursorEntryKnown = 0;
  pHint->IsPlacedByListing = 0;
  pHint->IsCensused = 0;
  pHint->IsCursorAtEndMark = 0;
  pHint->IsTail = 0;
  InitReadDirState(pFATFS, &pHint->Cursor, DiskNo, DirClusterNo);
  return pHint;
}

uint32_t LookupKeyOfText(const char* pText) {
  uint32_t h = 2166136261u;
  for (; *pText != '\0'; ++pText) h = Mix(h, static_cast<uint8_t>(upcase(*pText)));
  return h;
}

uint32_t LookupKeyOfPart(const char* pPart, int16_t Len) {
  uint32_t h = 2166136261u;
  for (int16_t i = 0; i < Len; i++) h = Mix(h, static_cast<uint8_t>(upcase(pPart[i])));
  return h;
}

namespace {

int16_t MayBitsHoldKey(const tLookupHints* pHints, uint16_t Salt, uint32_t Key) {
  tProbe Probe = FirstProbe(pHints, Salt, Key);
  for (uint16_t i = 0; i < kProbes; i++, NextProbe(pHints, &Probe))
    if (!(pHints->pBits[Probe.Bit >> 3] & (1u << (Probe.Bit & 7)))) return 0;
  return 1;
}

void SetBitsOfKey(tLookupHints* pHints, uint16_t Salt, uint32_t Key) {
  tProbe Probe = FirstProbe(pHints, Salt, Key);
  for (uint16_t i = 0; i < kProbes; i++, NextProbe(pHints, &Probe))
    pHints->pBits[Probe.Bit >> 3] = static_cast<uint8_t>(pHints->pBits[Probe.Bit >> 3] | (1u << (Probe.Bit & 7)));
}

// The place of a key in the census's list, or RepeatedKeysCount.
uint16_t FindRepeatedKey(const tLookupHints* pHints, uint32_t Key) {
  uint16_t i = 0;
  while (i < pHints->RepeatedKeysCount && pHints->pRepeatedKeys[i] != Key) i++;
  return i;
}

bool IsRepeatedKey(const tLookupHints* pHints, uint32_t Key) {
  return FindRepeatedKey(pHints, Key) < pHints->RepeatedKeysCount;
}

// Adds a key to the census's list; false when the list is full.
bool AddRepeatedKey(tLookupHints* pHints, uint32_t Key) {
  if (IsRepeatedKey(pHints, Key)) return true;
  if (pHints->RepeatedKeysCount >= pHints->RepeatedKeysLimit) return false;
  pHints->pRepeatedKeys[pHints->RepeatedKeysCount++] = Key;
  return true;
}

// Every named entry of the directory, in order, to Visit (which returns false to stop); false
// on a read error, a stop, or a directory longer than FAT16's largest. Visit works out the key
// itself where it needs one (the pass that counts the names does not).
template <typename tVisit>
bool VisitNamedEntries(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, tVisit Visit) {
  tDirWalk Dir;
  StartDirWalk(pFATFS, &Dir, DiskNo, DirClusterNo);
  for (uint32_t Entries = 0; NextDirEntry(pFATFS, &Dir); Entries++)
    if (Entries > 65536 || (!IsUnnamedForLookup(&Dir.Entry) && !Visit(&Dir.Entry))) return false;
  return Dir.Res == ior_OK;
}

// Which of a census's passes takes a key: its high bits, apart from the filter's probes.
uint32_t PassOfKey(uint32_t Key, uint32_t Passes) { return ((Key * 2246822519u) >> 16) % Passes; }

// Counts the entries of each key the census listed (the filter, holding the list's keys, passes
// over nearly every other entry at once) and keeps only the keys of two entries or more.
bool KeepOnlyRepeatedKeys(tFATFS* pFATFS, const tLookupHint* pHint) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  memset(pHints->pBits, 0, static_cast<uint16_t>(pHints->BitsCount / 8));
  for (uint16_t i = 0; i < pHints->RepeatedKeysCount; i++) {
    SetBitsOfKey(pHints, pHint->Salt, pHints->pRepeatedKeys[i]);
    pHints->pRepeatedKeysSeen[i] = 0;
  }
  bool IsWhole = VisitNamedEntries(pFATFS, pHint->DiskNo, pHint->DirClusterNo, [&](const tFATDirectoryEntry* pEntry) {
    const uint32_t Key = KeyOfEntry(pEntry);
    if (!MayBitsHoldKey(pHints, pHint->Salt, Key)) return true;
    uint16_t i = FindRepeatedKey(pHints, Key);
    if (i < pHints->RepeatedKeysCount && pHints->pRepeatedKeysSeen[i] < 2) pHints->pRepeatedKeysSeen[i]++;
    return true;
  });
  if (!IsWhole) return false;
  uint16_t Kept = 0;
  for (uint16_t i = 0; i < pHints->RepeatedKeysCount; i++)
    if (pHints->pRepeatedKeysSeen[i] >= 2) pHints->pRepeatedKeys[Kept++] = pHints->pRepeatedKeys[i];
  pHints->RepeatedKeysCount = Kept;
  return true;
}

// The census of the hint's directory: the keys that more than one entry may hold, found with the
// filter in as many passes over the directory as keep each pass's names within NamesLimit (a key
// the filter may already hold is listed: a repeated name, or a false "maybe", which only costs a
// search). The filter's bits serve every pass, so the other hints, whose names they held, go.
bool TakeCensus(tFATFS* pFATFS, tLookupHint* pHint) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  const uint8_t DiskNo = pHint->DiskNo;
  tLookupHint* pTail = nullptr;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++) {
    tLookupHint* pOther = &pHints->aHints[i];
    if (pOther != pHint && pOther->IsTail && IsLookupHintUsable(pFATFS, pOther)) pTail = pOther;
    if (pOther != pHint) pOther->IsValid = 0;
  }
  uint32_t Names = 0;
  if (!VisitNamedEntries(pFATFS, DiskNo, pHint->DirClusterNo, [&](const tFATDirectoryEntry*) { return ++Names, true; }))
    return false;
  const uint32_t Passes = Names / pHints->NamesLimit + 1;
  if (Passes > kMostCensusPasses) return false;
  pHints->RepeatedKeysCount = 0;
  for (uint32_t Pass = 0; Pass < Passes; Pass++) {
    memset(pHints->pBits, 0, static_cast<uint16_t>(pHints->BitsCount / 8));
    bool IsWhole = VisitNamedEntries(pFATFS, DiskNo, pHint->DirClusterNo, [&](const tFATDirectoryEntry* pEntry) {
      const uint32_t Key = KeyOfEntry(pEntry);
      if (PassOfKey(Key, Passes) != Pass) return true;
      if (MayBitsHoldKey(pHints, pHint->Salt, Key)) return AddRepeatedKey(pHints, Key);
      SetBitsOfKey(pHints, pHint->Salt, Key);
      return true;
    });
    if (!IsWhole) return false;
  }
  // The filter's false "maybe"s go (one more pass, when any key is listed).
  if (pHints->RepeatedKeysCount != 0 && !KeepOnlyRepeatedKeys(pFATFS, pHint)) return false;
  memset(pHints->pBits, 0, static_cast<uint16_t>(pHints->BitsCount / 8));
  pHints->NamesCount = 0;
  pHint->IsCensused = 1;
  // A tail's hint (a copy from this directory into another) comes back with the names before
  // the tail: what follows them the tail vouches for without the filter.
  if (pTail != nullptr) {
    pTail->IsValid = 1;
    RefillTailHint(pFATFS, pTail);
  }
  return true;
}

}  // namespace

int16_t MayHintHoldKey(tFATFS* pFATFS, const tLookupHint* pHint, uint32_t Key) {
  const tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHint->IsCensused) return IsRepeatedKey(pHints, Key);
  return MayBitsHoldKey(pHints, pHint->Salt, Key);
}

tLookupHint* AddKeyToHint(tFATFS* pFATFS, tLookupHint* pHint, uint32_t Key, int16_t IsListed) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr || pHint == nullptr) return nullptr;
  if (pHint->IsCensused) return pHint;
  ++pHints->NamesCount;
  if (IsListed && pHints->NamesCount > pHints->NamesLimit) {
    // The filter is full for a listing: a census of its directory takes its place, or, failing
    // that (a read error, too many repeated names), every hint starts afresh.
    if (TakeCensus(pFATFS, pHint)) return pHint;
    ClearBits(pHints);
    return nullptr;
  }
  if (pHints->NamesCount > pHints->NamesHardLimit) {
    ClearBits(pHints);
    return nullptr;
  }
  SetBitsOfKey(pHints, pHint->Salt, Key);
  return pHint;
}

void ForgetLookupHint(tLookupHint* pHint) {
  if (pHint != nullptr) pHint->IsValid = 0;
}

void ForgetLookupHintsOfDir(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr) return;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++)
    if (pHints->aHints[i].DiskNo == DiskNo && pHints->aHints[i].DirClusterNo == DirClusterNo)
      pHints->aHints[i].IsValid = 0;
  EndTailFedBy(pFATFS, DiskNo, DirClusterNo);
}

void NoteDirEntryStored(tFATFS* pFATFS, const tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry) {
  if (pFATFS->pLookupHints == nullptr) return;
  uint8_t DiskNo = static_cast<uint8_t>(pReadDirState->DiskNo);
  EndTailFedBy(pFATFS, DiskNo, DirOfCursor(pReadDirState));
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirOfCursor(pReadDirState));
  if (pHint == nullptr) return;
  if (IsAtOrPastHint(pReadDirState, pHint) && NoteStoreInTail(pFATFS, pHint, pReadDirState, pDirEntry)) return;
  if (pHint->IsTail) pFATFS->pLookupHints->Tail.IsAbsentKeyKnown = 0;  // stored before the tail
  if (IsSameEntrySlot(pReadDirState, &pHint->Cursor)) {
    pHint->IsCursorAtEndMark = 0;
    // The slot the hint stands on now holds this entry (were the change given up, so would the
    // hints be).
    pHint->CursorEntry = *pDirEntry;
    pHint->IsCursorEntryKnown = 1;
    pHint->IsCursorKeyKnown = 0;
    pHint->IsPlacedByListing = 0;
  }
  uint8_t First = pDirEntry->Name[0];
  if (pHint->IsCensused && !IsUnnamedForLookup(pDirEntry)) {
    // The name may now be held twice; with no room to say so, the census is given up.
    if (!AddRepeatedKey(pFATFS->pLookupHints, KeyOfEntry(pDirEntry))) ForgetLookupHint(pHint);
  }
  if (First == FAT_ENTRY_NEVER_USED) {
    // A never-used entry ends every search: one before the cursor would end them earlier.
    ForgetLookupHint(pHint);
  } else if (First == FAT_ENTRY_DELETED) {
    pHint->IsFreeSlotKnown = 0;
  } else if (!IsUnnamedForLookup(pDirEntry) && !IsAtOrPastHint(pReadDirState, pHint)) {
    // A name stored before the cursor goes into the filter; one on or past it, where every
    // search from the hint still looks (a creation in the slot the last search ended on), not.
    AddKeyToHint(pFATFS, pHint, KeyOfEntry(pDirEntry), 0);
  }
}

void PlaceLookupHint(tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntryAt) {
  if (pHint == nullptr) return;
  pHint->Cursor = *pAt;
  pHint->Cursor.IsEndReached = 0;
  pHint->IsCursorEntryKnown = pEntryAt != nullptr;
  pHint->IsCursorKeyKnown = 0;
  pHint->IsPlacedByListing = 0;
  pHint->IsCursorAtEndMark = 0;
  if (pEntryAt != nullptr) pHint->CursorEntry = *pEntryAt;
}

void PlaceLookupHintOnListed(tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntryAt) {
  PlaceLookupHint(pHint, pAt, pEntryAt);
  if (pHint != nullptr) pHint->IsPlacedByListing = 1;
}

// Worked out once.
uint32_t KeyOfHintCursorEntry(tLookupHint* pHint) {
  if (!pHint->IsCursorKeyKnown) {
    pHint->CursorKey = KeyOfEntry(&pHint->CursorEntry);
    pHint->IsCursorKeyKnown = 1;
  }
  return pHint->CursorKey;
}

// Whether the hint stands, knowing the entry there, on the entry just before the listing's
// cursor; *pNext is then the hint's cursor moved past it.
static bool IsHintJustBehind(tFATFS* pFATFS, const tLookupHint* pHint, const tReadDirState* pListing,
                             tReadDirState* pNext) {
  *pNext = pHint->Cursor;
  return pHint->IsCursorEntryKnown && !pNext->IsEndReached && AdvanceDirPosition(pFATFS, pNext, 1) == ior_OK &&
         IsSameCursorPosition(pNext, pListing);
}

tLookupHint* FollowListingWithHint(tFATFS* pFATFS, const tReadDirState* pListing) {
  if (pFATFS->pLookupHints == nullptr || pListing->IsPermanentError) return nullptr;
  uint8_t DiskNo = static_cast<uint8_t>(pListing->DiskNo);
  uint32_t DirClusterNo = DirOfCursor(pListing);
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirClusterNo);
  // A listing would move a tail's hint off the tail's start: the tail ends.
  if (pHint != nullptr && pHint->IsTail) {
    ForgetLookupHint(pHint);
    pHint = nullptr;
  }
  if (pHint == nullptr) return IsAtDirStart(pListing) ? StartLookupHint(pFATFS, DiskNo, DirClusterNo) : nullptr;
  if (pHint->Cursor.VolumeSerialNumber != pListing->VolumeSerialNumber) return nullptr;
  if (IsSameCursorPosition(&pHint->Cursor, pListing)) return pHint;
  // The listing has passed the entry the hint stands on (the one it returned last): the hint
  // takes it in and moves on to where the listing stands. Anywhere else the hint is left alone.
  // A hint never stands past the directory's last entry: the directory may grow there.
  tReadDirState Next;
  if (!IsHintJustBehind(pFATFS, pHint, pListing, &Next) || Next.IsEndReached) return nullptr;
  if (!IsUnnamedForLookup(&pHint->CursorEntry)) pHint = AddKeyToHint(pFATFS, pHint, KeyOfHintCursorEntry(pHint), 1);
  PlaceLookupHint(pHint, &Next, nullptr);
  return pHint;
}

int16_t IsListedEntryFirstOfName(tFATFS* pFATFS, const tReadDirState* pListing, const tFATDirectoryEntry* pEntry) {
  if (pFATFS->pLookupHints == nullptr || pListing->IsPermanentError || IsUnnamedForLookup(pEntry)) return 0;
  uint8_t DiskNo = static_cast<uint8_t>(pListing->DiskNo);
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirOfCursor(pListing));
  if (pHint == nullptr || pHint->Cursor.VolumeSerialNumber != pListing->VolumeSerialNumber) return 0;
  // The hint must stand on the entry the listing returned last, placed there by the listing.
  tReadDirState Next;
  if (!pHint->IsPlacedByListing || !IsHintJustBehind(pFATFS, pHint, pListing, &Next)) return 0;
  return !MayHintHoldKey(pFATFS, pHint, KeyOfHintCursorEntry(pHint));
}

int16_t StartAtFreeSlotHint(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, tReadDirState* pCursor) {
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirClusterNo);
  if (pHint == nullptr || !pHint->IsFreeSlotKnown) return 0;
  *pCursor = pHint->FreeSlotCursor;
  return 1;
}

void RememberFreeSlot(tFATFS* pFATFS, const tReadDirState* pCursor) {
  uint8_t DiskNo = static_cast<uint8_t>(pCursor->DiskNo);
  uint32_t DirClusterNo = DirOfCursor(pCursor);
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirClusterNo);
  if (pHint == nullptr) pHint = StartLookupHint(pFATFS, DiskNo, DirClusterNo);
  if (pHint == nullptr) return;
  pHint->FreeSlotCursor = *pCursor;
  pHint->IsFreeSlotKnown = 1;
}

}  // namespace korvane
