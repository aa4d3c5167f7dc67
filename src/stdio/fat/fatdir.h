// Helpers shared by the engine's directory, path, file and directory-operation files: entry
// tests, the made-up root entry, time stamps and the read-only test of FAT32 volumes.
#ifndef KORVANE_STDIO_FAT_FATDIR_H
#define KORVANE_STDIO_FAT_FATDIR_H

#include "stdio/fat/fatint.h"

namespace korvane {

inline tLogicDisk* GetLogicDisk(tFATFS* pFATFS, uint8_t DiskNo) { return &pFATFS->aLogicDisks[DiskNo]; }

// The number a directory is named by is its first cluster; the root's is its layout record's
// RootDirClusterNo: its first cluster when chained (FAT32), 0 for the fixed region. A ".." that
// names 0 stands for it (GetSubDirClusterNo), and a cursor set up on 0 walks it.
inline uint32_t GetRootDirNo(tFATFS* pFATFS, uint8_t DiskNo) { return GetLogicDisk(pFATFS, DiskNo)->RootDirClusterNo; }

// FAT32 volumes are read only: every change to them is refused before anything is touched.
inline int16_t IsReadOnlyDisk(tFATFS* pFATFS, uint8_t DiskNo) { return IsReadOnlyVolume(GetLogicDisk(pFATFS, DiskNo)); }
// Whether the cursor stands on its directory's first slot, from which no step leads back. (Inline:
// the removals of the first code segment ask it in their loop.)
inline int16_t IsAtFirstDirSlot(tFATFS* pFATFS, const tReadDirState* pReadDirState) {
  if (pReadDirState->IsEndReached || pReadDirState->SectorPosition != 0 || pReadDirState->CurrentSectorNo != 0)
    return 0;
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[pReadDirState->DiskNo];
  return IsDiskRootDirCluster(pDisk, pReadDirState->CurrentClusterNo) ||
         pReadDirState->CurrentClusterNo == pReadDirState->FirstClusterNo;
}

inline int16_t IsDeletedOrLongName(const tFATDirectoryEntry* pDirEntry) {
  return pDirEntry->Name[0] == FAT_ENTRY_DELETED || pDirEntry->Attribute == dea_LONG_NAME;
}

// An entry that no lookup matches: deleted, a long-name part, or the volume label (which only
// listings show).
inline int16_t IsUnnamedForLookup(const tFATDirectoryEntry* pDirEntry) {
  return IsDeletedOrLongName(pDirEntry) || (pDirEntry->Attribute & dea_VOLUME_ID) != 0;
}

// ---- lookup hints (lookuphint.cpp) ----
// A hint of a directory says that no entry before Cursor holds a name that a lookup can find,
// except those whose names were added to the hint's part of the name filter (a bit filter, which
// can only err towards "maybe"); a lookup whose name the filter surely lacks starts at Cursor and
// finds the same first entry of that name as a search from the start. A hint also knows, when
// IsFreeSlotKnown, that no free slot lies before FreeSlotCursor. Every entry written through the
// images is reported (NoteDirEntryStored), and every change that could bring back a name the
// filter may lack (cached changes given up, a changed medium, a removed directory) forgets the
// hints concerned. A hint whose filter has filled holds a census of its directory instead
// (IsCensused): a name the census does not list as repeated is held by one entry at most, and a
// lookup of it starts at Cursor and, meeting the end, goes on from the start up to Cursor.
struct tLookupHint {
  int16_t IsValid;
  uint8_t DiskNo;
  // When IsTail, the hint holds its loan's tail (tLookupTail below) and Cursor stays on its start.
  uint8_t IsTail;
  uint32_t DirClusterNo;  // the directory's first cluster; the root's own number for the root
  uint32_t VolumeSerialNumber;
  uint16_t Salt;  // mixes the hint's names into the shared filter apart from the others'
  uint16_t LastUse;
  tReadDirState Cursor;  // on the first entry the hint does not cover
  // When IsCursorEntryKnown, CursorEntry is the entry under Cursor: nothing has been stored there
  // since the hint was placed on it. CursorKey is its name's key once IsCursorKeyKnown. When
  // IsPlacedByListing, a listing placed the hint there, on the entry it returned, and nothing has
  // moved the hint or stored there since.
  int16_t IsCursorEntryKnown;
  int16_t IsPlacedByListing;
  int16_t IsCursorKeyKnown;
  // When IsCursorAtEndMark, Cursor stands on the directory's end mark, where a search met it.
  int16_t IsCursorAtEndMark;
  uint32_t CursorKey;
  tFATDirectoryEntry CursorEntry;
  int16_t IsFreeSlotKnown;
  tReadDirState FreeSlotCursor;
  // When IsCensused, the census of the whole directory stands for the filter: a name whose key
  // the census's list of repeated keys lacks is held by one entry at most, wherever it lies.
  int16_t IsCensused;
};

// The tail of a directory that a copy fills from another one, held by one hint of the loan (the
// one whose IsTail is set; the tail starts at its Cursor): every entry from there on was made under the name of the entry that a
// hint of the source directory stood on, proven there the first entry of its name, each one
// further on in the source than the last (SourceAt), and no other name is stored there. A lookup
// of the name of the source's entry further on than SourceAt, which the filter (holding every name
// before the tail) lacks, is then answered without a read: no entry holds it, as every name of the
// tail comes from an earlier source entry of another name; on SourceAt itself only LastMade may
// hold it; a name made there that no source entry vouched for is listed apart. Last is the tail's last slot (HasLast), followed by the directory's end; a slot made
// past it is Pending until a lookup has read that the end follows it.
struct tLookupTail {
  uint8_t SourceDiskNo;
  uint32_t SourceDirClusterNo;
  tReadDirState SourceAt;
  tReadDirState Last;
  int16_t HasLast;
  tReadDirState Pending;
  int16_t IsPending;
  tReadDirState LastMade;
  uint8_t aLastMadeName[11];
  // The keys of names made in the tail that no source entry vouched for (the source's filter said
  // "maybe"): a lookup of one searches.
  uint32_t aUnvouchedKeys[8];
  uint16_t UnvouchedCount;
  // When IsAbsentKeyKnown, no entry before the tail holds a name of the key AbsentKey (a search
  // found none, and nothing has been stored before the tail since).
  int16_t IsAbsentKeyKnown;
  uint32_t AbsentKey;
};

enum : uint16_t { FAT_LOOKUP_HINTS_COUNT = 4 };

// The lent block begins with this record; the filter's bits fill the rest of it.
struct tLookupHints {
  tLookupHint aHints[FAT_LOOKUP_HINTS_COUNT];
  uint16_t Clock;
  uint16_t NextSalt;
  uint8_t* pBits;
  uint32_t BitsCount;
  uint32_t NamesCount;      // names added since the bits were last cleared
  uint32_t NamesLimit;      // beyond it a listing's names would meet "maybe" too often: a census
  uint32_t NamesHardLimit;  // beyond it the filter says "maybe" too often for any name: afresh
  // The census (one directory at a time): the keys that more than one of its entries may hold
  // (names stored since then added), in the block's last bytes.
  uint32_t* pRepeatedKeys;
  uint8_t* pRepeatedKeysSeen;  // the census's count of each key's entries, up to 2
  uint16_t RepeatedKeysLimit;
  uint16_t RepeatedKeysCount;
  tLookupTail Tail;  // in the census's share of the loan, so that the filter keeps its size
};

// The hint of a directory, or null.
tLookupHint* FindLookupHint(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo);
// A hint of the directory that covers nothing yet (its cursor on the first entry), taking the
// place of the least recently used one; null while no memory is lent.
tLookupHint* StartLookupHint(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo);
// The filter key of a name part as a lookup compares it: Len characters, upper-cased; and of an
// entry's name in its text form, upper-cased alike. A part that matches an entry has its key.
uint32_t LookupKeyOfPart(const char* pPart, int16_t Len);
uint32_t LookupKeyOfText(const char* pText);
int16_t MayHintHoldKey(tFATFS* pFATFS, const tLookupHint* pHint, uint32_t Key);
// Adds a name (IsListed: one a listing passed, whose directory may then take a census when the
// filter is full); returns the hint, or null when the filter had to start afresh (all hints gone).
tLookupHint* AddKeyToHint(tFATFS* pFATFS, tLookupHint* pHint, uint32_t Key, int16_t IsListed);
void ForgetLookupHint(tLookupHint* pHint);
// Inline, so that the volume layer (media changes) needs nothing else of the hints.
inline void ForgetLookupHintsOfDisk(tFATFS* pFATFS, uint8_t DiskNo) {
  tLookupHints* pHints = pFATFS->pLookupHints;
  if (pHints == nullptr) return;
  for (uint16_t i = 0; i < FAT_LOOKUP_HINTS_COUNT; i++)
    if (pHints->aHints[i].DiskNo == DiskNo || (pHints->aHints[i].IsTail && pHints->Tail.SourceDiskNo == DiskNo))
      pHints->aHints[i].IsValid = 0;
}
void ForgetLookupHintsOfDir(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo);
// An entry was stored under the cursor through the images.
void NoteDirEntryStored(tFATFS* pFATFS, const tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry);
// Puts the hint on the entry slot under pAt, the first one it does not cover, the entry found
// there being pEntryAt (null when not read, or the end): a hint that knows the entry it stands on
// spares a listing that follows it reading that entry again.
void PlaceLookupHint(tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntryAt);
// The same for a listing that returns pEntryAt, the entry under pAt.
void PlaceLookupHintOnListed(tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntryAt);
// A listing (a directory stream) walks its directory with its own cursor and carries the
// directory's hint along, so that a lookup of the entry it returned last starts on that entry.
// FollowListingWithHint, before the listing reads on: the hint of the listing's directory made to
// stand where the listing stands (started there when the listing is at the directory's start; one
// standing on the entry the listing returned last takes that entry's name in); null when no hint
// can follow the listing. PlaceLookupHint then puts it on the entry the listing returns (or where
// the listing ends), past entries that hold no name a lookup finds.
tLookupHint* FollowListingWithHint(tFATFS* pFATFS, const tReadDirState* pListing);
// 1 when the hint of the listing's directory stands on the entry the listing returned last, which
// is pEntry, and its filter surely lacks that name: a lookup of it finds this very entry.
int16_t IsListedEntryFirstOfName(tFATFS* pFATFS, const tReadDirState* pListing, const tFATDirectoryEntry* pEntry);
// Sets *pCursor on the directory's first possibly free slot as far as a hint knows it; 0 (cursor
// untouched) when no hint knows.
int16_t StartAtFreeSlotHint(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, tReadDirState* pCursor);
// The slot under the cursor was the directory's first free one (and is now taken).
void RememberFreeSlot(tFATFS* pFATFS, const tReadDirState* pCursor);
// Whether the hint is usable (valid, its volume still mounted); the key of the entry it knows it
// stands on; whether cursor A, walking the directory from its start as B does, stands on or past B.
bool IsLookupHintUsable(tFATFS* pFATFS, const tLookupHint* pHint);
uint32_t KeyOfHintCursorEntry(tLookupHint* pHint);
bool IsCursorAtOrPast(const tReadDirState* pA, const tReadDirState* pB);
bool IsSameEntrySlot(const tReadDirState* pA, const tReadDirState* pB);

// ---- the tail a copy fills (tailhint.cpp) ----
// An entry stored at or past the hint's cursor: 1 when the tail took it in (starting the tail on a
// name made at the end mark the hint stands on, or ending it, with the hint, on a store it cannot
// vouch for), 0 when the hint's usual rules apply.
int16_t NoteStoreInTail(tFATFS* pFATFS, tLookupHint* pHint, const tReadDirState* pAt, const tFATDirectoryEntry* pEntry);
// A store in a directory ends the tail it feeds (with its hint).
void EndTailFedBy(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo);
// The filter was cleared (by a census): the tail's hint puts the names before the tail back into
// it, or goes.
void RefillTailHint(tFATFS* pFATFS, tLookupHint* pHint);
// A lookup of a name part (its key) in the directory of a tail hint: 1 when the tail answers it
// (*pIsFound, and when found the cursor on the entry and the entry; *pRes a read error), 0 when
// the lookup must search (the hint then may be gone: the caller looks it up again).
int16_t LookUpInTail(tFATFS* pFATFS, tLookupHint* pHint, const char* pPart, int16_t Len, uint32_t Key,
                     tReadDirState* pFoundAt, tFATDirectoryEntry* pFound, int16_t* pIsFound, tIORes* pRes);

// The "." entry of a directory (first name bytes '.' and ' ').
int16_t IsDotDirEntry(const tFATDirectoryEntry* pDirEntry);
// The ".." entry of a directory (first name bytes '.' and '.').
int16_t IsDotDotDirEntry(const tFATDirectoryEntry* pDirEntry);

// An entry's first cluster as the disk's layout reads it: FirstClusterHiWord counts on FAT32
// only, and on FAT12/FAT16 belongs to other systems. Setting it keeps that word there.
uint32_t GetEntryFirstClusterNo(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry);
void SetEntryFirstClusterNo(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry, uint32_t ClusterNo);
// ior_OK when the chain a file's entry names can be given up whole: none (first cluster 0), or a
// chain of data clusters that ends with its end mark. Damage (a first cluster that is no data
// cluster, a free or bad entry, a link outside the data clusters, a loop) is ior_ERR_CORRUPT, and a
// FAT sector that cannot be read gives its error. Checked before the entry is removed or cut, so
// that a chain that cannot be freed whole refuses the change with nothing changed: the entry
// must not go while its clusters stay taken.
tIORes CheckFileChain(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry);
// The directory a directory entry leads to. A ".." entry naming cluster 0 leads to the root; any
// other entry naming a cluster that is no data cluster (0 and 1 among them) is damage,
// ior_ERR_CORRUPT,
// and never the root.
tIORes GetSubDirClusterNo(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry, uint32_t* pDirClusterNo);

// ---- the directory walk (dirwalk.cpp) ----
// A directory's entry slots in order, up to its end: the first never-used slot (the end mark) or
// the last slot of its last sector. Every reader of a directory is a loop over NextDirSlot or
// NextDirEntry, so that all of them end where the end mark is and stop at the same damage.
struct tDirWalk {
  tReadDirState Cursor;      // on the next slot to read
  tReadDirState At;          // on the slot read last (the entry under it is Entry), or the end
  tFATDirectoryEntry Entry;  // the entry under At
  tIORes Res;                // ior_OK (an end, not a failure), or the failure that ended the walk
  int16_t IsEnded;           // the end or a failure was met; the walk yields nothing more
  int16_t IsAtEndMark;       // the walk ended on the end mark, under At
};

// A walk from the directory's first slot, or from the slot under pFrom.
void StartDirWalk(tFATFS* pFATFS, tDirWalk* pWalk, uint8_t DiskNo, uint32_t DirClusterNo);
void StartDirWalkAt(tDirWalk* pWalk, const tReadDirState* pFrom);
// 1 with the next slot read (At on it, its entry in Entry), deleted entries and long-name parts
// included; 0 once the walk has ended, Res saying whether it ended at the directory's end
// (ior_OK) or failed. The cursor has then moved past the slot read last, as a +1 read moves it.
int16_t NextDirSlot(tFATFS* pFATFS, tDirWalk* pWalk);
// The same past deleted entries and long-name parts: the entries that stand for something.
int16_t NextDirEntry(tFATFS* pFATFS, tDirWalk* pWalk);
// The entry of directory DirClusterNo that names the subdirectory SubDirClusterNo: a directory
// entry, not a dot entry, with that first cluster (pWalk->At on it). ior_NOT_FOUND when the
// directory ends without one.
tIORes FindSubDirEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, uint32_t SubDirClusterNo,
                       tDirWalk* pWalk);
// The parent a directory below the root names in its ".." entry, as a directory number (the
// root's own number where ".." names cluster 0). Its first two slots must be the directory
// entries "." and "..": anything else is damage, ior_ERR_CORRUPT.
tIORes ReadParentDir(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, uint32_t* pParentClusterNo);
// A directory's own entry, as the parent its ".." names lists it: ReadParentDir, then
// FindSubDirEntry. ior_NOT_FOUND when that parent does not list it.
tIORes FindOwnEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, uint32_t* pParentClusterNo, tDirWalk* pWalk);
// ior_OK when the directory holds nothing but dot entries, deleted entries and long-name parts;
// ior_PROHIBITED when it holds anything else.
tIORes CheckDirIsEmpty(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo);
// Walks on to the first slot a new entry may take: a deleted one, or the end mark. *pIsFound 0
// when the directory ends full (its last slot read).
tIORes FindFreeDirSlot(tFATFS* pFATFS, tDirWalk* pWalk, int16_t* pIsFound);

// The root directory has no entry of its own; lookups give this one in its place.
void MakeRootDirEntry(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry);
// A lookup result that stands for the root directory (its entry is the made-up one, whose
// cursor is all zero and must never be written through).
int16_t IsRootResult(const tFindDirEntryRes* pRes);
// The directory a lookup result names: the root for the root result, else as GetSubDirClusterNo.
tIORes GetFoundDirClusterNo(tFATFS* pFATFS, const tFindDirEntryRes* pRes, uint32_t* pDirClusterNo);

// Writes every sector of a directory's cluster straight to the disk, through the sector map:
// pFirstSector (null: zeros) first, zeros in the others.
tIORes WriteDirCluster(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo, uint8_t* pFirstSector);

// Stamps the entry's last-write date and time with the time now.
void StampDirEntryNow(tFATFS* pFATFS, tFATDirectoryEntry* pDirEntry);

// The open file whose entry the cursor stands on (the context's list of open files); null if none.
tFATFile* FindOpenFile(tFATFS* pFATFS, tReadDirState* pReadDirState);

// Records an outcome in an open file; a permanent result (IsPermanentError) stays with it. A
// file that has failed stays failed until it is opened again, whatever a later step of the same
// operation reports: it may have been failed under that operation (a FAT window given up, see
// coherence.cpp), and then its chain is not the disk's. The outcome that stands is returned.
inline tIORes SetFileError(tFATFile* pFATFile, tIORes Res) {
  if (!pFATFile->IsPermanentError) {
    pFATFile->ErrorCode = Res;
    pFATFile->IsPermanentError = IsPermanentError(Res);
  }
  return pFATFile->ErrorCode;
}

// Overwrites the entry under the cursor with one that names no clusters the old entry did not
// (deleted, emptied, or only its attribute or time stamp changed) and writes its sector to the
// disk at once: such a change needs no FAT before it, though the sector's earlier changes may
// still wait for theirs. Used before freed clusters can be handed out again (the entry must be
// gone from the disk first), and where the caller must know that the change is on the disk.
// When the write is refused the cached sector is given up, so the entry is again as the disk
// holds it, and the outcome is returned.
tIORes WriteDirEntryThrough(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry);
// Overwrites the entry under the cursor, in its cached sector only, with one that names no
// clusters the old one did not (a long-name part marked deleted): it waits for no FAT, so a FAT
// window refused later does not take it with the changes that do.
tIORes WriteDirRemoval(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry);
// Overwrites the entry under the cursor with one that may name clusters allocated in the cached
// FAT, and writes it to the disk at once, its disk's changed FAT windows first (the sector waits
// for them, see DirImageFlush): ior_OK once the first FAT copy and the entry are on the disk.
// When the first copy or the sector is refused, both are given up and the outcome returned; a
// refused mirror only makes the next FAT_Flush report it.
tIORes CommitDirEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry);

// For a transfer of whole sectors from the file's position, the start of a sector inside the
// file: the volume sectors of the next MaxCount (at least 1) or fewer of the file's sectors that
// follow each other on the disk. A changed buffered sector is written first and the buffer given
// up, since the transfer goes past it. The outcome is recorded in the file.
tIORes LocateSectorRun(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount);
// FAT_GiveUpReplacedData's moment, when the free clusters have run out: the replaced file's data
// is given up (its entry goes to the disk naming no cluster, then its old chain is freed) and the file is a new one from then on. The outcome is recorded in the file.
tIORes GiveUpReplacedDataNow(tFATFS* pFATFS, tFATFile* pFATFile);
// Where the position lies inside its sector: the byte of the buffered sector it stands on.
inline uint16_t SectorOffsetOf(const tFATFile* pFATFile) {
  return static_cast<uint16_t>(pFATFile->FilePosition % FAT_SECTOR_SIZE);
}
// The volume sector of the buffered sector, the one the position lies in, found through the
// sector map from the position (the chain walk already stands on its cluster, so no link is
// followed).
tIORes LocateBufferedSector(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t* pLBA);
// Puts the position on Position, the start of a sector, with nothing buffered (after a transfer
// of whole sectors, or on leaving a sector that the next transfer passes whole).
void MoveToSectorStart(tFATFile* pFATFile, uint32_t Position);

}  // namespace korvane

#endif
