// Lookup hints: what earlier lookups and creations in a directory have learnt about it, kept in
// memory that the caller lends, so that a run of lookups walking forward through a large
// directory (a listing's status queries, deleting or copying every file of it) reads it about
// once instead of once per name. A lookup must still find the first entry of a name, also where
// a damaged directory holds a name twice: a hint is used only where its filter proves that no
// entry before its position holds the name, and every change that could put such an entry there
// adds the name to the filter or forgets the hint.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

namespace {

// Probes a name takes in the filter. Eleven suit the sixteen or so bits a name that the largest
// loan gives a listing of 16000 names, where a "maybe" that is not true comes for about one name
// in 3000 (each costs one search of the entries before the hint); at the NamesLimit of ten bits a
// name, for about one in 90.
constexpr uint16_t kProbes = 11;
constexpr uint16_t kBitsPerName = 10;
// A loan smaller than this holds too few names to be worth the bookkeeping.
constexpr uint16_t kLeastBitsBytes = 256;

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

// Whether the cursor stands on or after the hint's cursor, both walking the directory from its
// start (so the links each has followed count its place in the chain).
bool IsAtOrPastHint(const tReadDirState* pCursor, const tLookupHint* pHint) {
  const tReadDirState* pAt = &pHint->Cursor;
  if (pCursor->Walk.ClusterIndex != pAt->Walk.ClusterIndex) return pCursor->Walk.ClusterIndex > pAt->Walk.ClusterIndex;
  if (pCursor->CurrentClusterNo != pAt->CurrentClusterNo) return false;  // not one walk: assume before
  if (pCursor->CurrentSectorNo != pAt->CurrentSectorNo) return pCursor->CurrentSectorNo > pAt->CurrentSectorNo;
  return pCursor->SectorPosition >= pAt->SectorPosition;
}

int16_t IsSameCursorPosition(const tReadDirState* pA, const tReadDirState* pB) {
  return pA->Walk.ClusterIndex == pB->Walk.ClusterIndex && pA->CurrentClusterNo == pB->CurrentClusterNo &&
         pA->CurrentSectorNo == pB->CurrentSectorNo && pA->SectorPosition == pB->SectorPosition &&
         pA->IsEndReached == pB->IsEndReached;
}

// Whether two cursors of one directory stand on the same entry slot, however they got there.
bool IsSameEntrySlot(const tReadDirState* pA, const tReadDirState* pB) {
  return pA->CurrentClusterNo == pB->CurrentClusterNo && pA->CurrentSectorNo == pB->CurrentSectorNo &&
         pA->SectorPosition == pB->SectorPosition;
}

// Whether the cursor stands on the directory's first entry, as set up.
bool IsAtDirStart(const tReadDirState* pCursor) {
  return pCursor->Walk.ClusterIndex == 0 && pCursor->CurrentSectorNo == 0 && pCursor->SectorPosition == 0 &&
         !pCursor->IsEndReached;
}

bool IsHintUsable(tFATFS* pFATFS, const tLookupHint* pHint) {
  const tLogicDisk* pDisk = GetLogicDisk(pFATFS, pHint->DiskNo);
  return pHint->IsValid && pDisk->IsValid && pDisk->VolumeSerialNumber == pHint->VolumeSerialNumber;
}

}  // namespace

void FAT_LendLookupHints(tFATFS* pFATFS, void* pBlock, uint16_t BlockSize) {
  pFATFS->pLookupHints = nullptr;
  if (pBlock == nullptr || BlockSize < sizeof(tLookupHints) + kLeastBitsBytes) return;
  tLookupHints* pHints = static_cast<tLookupHints*>(pBlock);
  memset(pHints, 0, sizeof(*pHints));
  pHints->pBits = static_cast<uint8_t*>(pBlock) + sizeof(tLookupHints);
  pHints->BitsCount = static_cast<uint32_t>(BlockSize - sizeof(tLookupHints)) * 8;
  pHints->NamesLimit = pHints->BitsCount / kBitsPerName;
  ClearBits(pHints);
  pFATFS->pLookupHints = pHints;
}

tLookupHint* FindLookupHint(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr) return nullptr;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++) {
    tLookupHint* pHint = &pHints->aHints[i];
    if (pHint->DiskNo != DiskNo || pHint->DirClusterNo != DirClusterNo || !IsHintUsable(pFATFS, pHint)) continue;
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
  InitReadDirState(pFATFS, &pHint->Cursor, DiskNo, DirClusterNo);
  return pHint;
}

uint32_t LookupKeyOfText(const char* pText) {
  uint32_t h = 2166136261u;
  for (const char* p = pText; *p != 0; p++) h = Mix(h, static_cast<uint8_t>(*p));
  return h;
}

uint32_t LookupKeyOfPart(const char* pPart, int16_t Len) {
  uint32_t h = 2166136261u;
  for (int16_t i = 0; i < Len; i++) h = Mix(h, static_cast<uint8_t>(upcase(pPart[i])));
  return h;
}

int16_t MayHintHoldKey(tFATFS* pFATFS, const tLookupHint* pHint, uint32_t Key) {
  const tLookupHints* pHints = pFATFS->pLookupHints;
  tProbe Probe = FirstProbe(pHints, pHint->Salt, Key);
  for (uint16_t i = 0; i < kProbes; i++, NextProbe(pHints, &Probe))
    if (!(pHints->pBits[Probe.Bit >> 3] & (1u << (Probe.Bit & 7)))) return 0;
  return 1;
}

tLookupHint* AddKeyToHint(tFATFS* pFATFS, tLookupHint* pHint, uint32_t Key) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr || pHint == nullptr) return nullptr;
  if (++pHints->NamesCount > pHints->NamesLimit) {
    ClearBits(pHints);
    return nullptr;
  }
  tProbe Probe = FirstProbe(pHints, pHint->Salt, Key);
  for (uint16_t i = 0; i < kProbes; i++, NextProbe(pHints, &Probe))
    pHints->pBits[Probe.Bit >> 3] = static_cast<uint8_t>(pHints->pBits[Probe.Bit >> 3] | (1u << (Probe.Bit & 7)));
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
}

void NoteDirEntryStored(tFATFS* pFATFS, const tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry) {
  if (pFATFS->pLookupHints == nullptr) return;
  uint8_t DiskNo = static_cast<uint8_t>(pReadDirState->DiskNo);
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirOfCursor(pReadDirState));
  if (pHint == nullptr) return;
  if (IsSameEntrySlot(pReadDirState, &pHint->Cursor)) {
    // The slot the hint stands on now holds this entry (were the change given up, so would the
    // hints be).
    pHint->CursorEntry = *pDirEntry;
    pHint->IsCursorEntryKnown = 1;
    pHint->IsCursorKeyKnown = 0;
    pHint->IsPlacedByListing = 0;
  }
  uint8_t First = pDirEntry->Name[0];
  if (First == FAT_ENTRY_NEVER_USED) {
    // A never-used entry ends every search: one before the cursor would end them earlier.
    ForgetLookupHint(pHint);
  } else if (First == FAT_ENTRY_DELETED) {
    pHint->IsFreeSlotKnown = 0;
  } else if (!IsUnnamedForLookup(pDirEntry) && !IsAtOrPastHint(pReadDirState, pHint)) {
    // A name stored before the cursor goes into the filter; one on or past it, where every
    // search from the hint still looks (a creation in the slot the last search ended on), not.
    AddKeyToHint(pFATFS, pHint, KeyOfEntry(pDirEntry));
  }
}

void PlaceLookupHint(tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntryAt) {
  if (pHint == nullptr) return;
  pHint->Cursor = *pAt;
  pHint->Cursor.IsEndReached = 0;
  pHint->IsCursorEntryKnown = pEntryAt != nullptr;
  pHint->IsCursorKeyKnown = 0;
  pHint->IsPlacedByListing = 0;
  if (pEntryAt != nullptr) pHint->CursorEntry = *pEntryAt;
}

void PlaceLookupHintOnListed(tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntryAt) {
  PlaceLookupHint(pHint, pAt, pEntryAt);
  if (pHint != nullptr) pHint->IsPlacedByListing = 1;
}

// The key of the entry the hint knows it stands on, worked out once.
static uint32_t KeyOfCursorEntry(tLookupHint* pHint) {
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
  return pHint->IsCursorEntryKnown && AdvanceDirPosition(pFATFS, pNext, 1) == ior_OK &&
         IsSameCursorPosition(pNext, pListing);
}

tLookupHint* FollowListingWithHint(tFATFS* pFATFS, const tReadDirState* pListing) {
  if (pFATFS->pLookupHints == nullptr || pListing->IsPermanentError) return nullptr;
  uint8_t DiskNo = static_cast<uint8_t>(pListing->DiskNo);
  uint32_t DirClusterNo = DirOfCursor(pListing);
  tLookupHint* pHint = FindLookupHint(pFATFS, DiskNo, DirClusterNo);
  if (pHint == nullptr) return IsAtDirStart(pListing) ? StartLookupHint(pFATFS, DiskNo, DirClusterNo) : nullptr;
  if (pHint->Cursor.VolumeSerialNumber != pListing->VolumeSerialNumber) return nullptr;
  if (IsSameCursorPosition(&pHint->Cursor, pListing)) return pHint;
  // The listing has passed the entry the hint stands on (the one it returned last): the hint
  // takes it in and moves on to where the listing stands. Anywhere else the hint is left alone.
  // A hint never stands past the directory's last entry: the directory may grow there.
  tReadDirState Next;
  if (!IsHintJustBehind(pFATFS, pHint, pListing, &Next) || Next.IsEndReached) return nullptr;
  if (!IsUnnamedForLookup(&pHint->CursorEntry)) pHint = AddKeyToHint(pFATFS, pHint, KeyOfCursorEntry(pHint));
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
  return !MayHintHoldKey(pFATFS, pHint, KeyOfCursorEntry(pHint));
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
