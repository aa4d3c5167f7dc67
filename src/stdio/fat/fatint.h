// The engine's internals, shared by its own files and closed to every other: the on-disk
// formulas, discovery and sector access, the FAT windows, FAT entries and chains, the directory
// cursor and images, path lookup, and the helpers of the engine's files (message call sites, the
// per-disk log and counters, floppy access stamps, the coherence of the caches with the disk). A
// file of the engine defines KORVANE_FAT_ENGINE before it includes this header; the C library and
// the shell see the engine through stdio/fat/fat.h only, and the compiler holds them to it.
#ifndef KORVANE_STDIO_FAT_FATINT_H
#define KORVANE_STDIO_FAT_FATINT_H

#ifndef KORVANE_FAT_ENGINE
#error "stdio/fat/fatint.h is the engine's own; outside the engine include stdio/fat/fat.h"
#endif

#include "stdio/diskgeom.h"
#include "stdio/fat/fat.h"

namespace korvane {

// The class of a FAT entry value.
enum tFATEntryType : int16_t {
  fet_CLUSTER = 0,
  fet_LAST_CLUSTER = 1,
  fet_FREE_CLUSTER = 2,
  fet_BAD_CLUSTER = 3,  // also the answer for an unknown FAT type
};

// The encoding of FAT entries of one width, one row per FAT type: every difference between
// FAT12, FAT16 and FAT32 entries lives in this table. A mounted disk keeps its row (chosen once,
// with the FAT type, at the mount); the pure functions below look a row up by type.
struct tFATEntryOps {
  tFATType FATType;
  uint16_t EntryBits;   // 12, 16 or 32: entry n starts at byte n x EntryBits / 8 of the FAT
  uint16_t EntryBytes;  // bytes a read of one entry touches (a FAT12 entry is read as a word)
  uint32_t ValueMask;   // the bits that hold the value; all of them set is the end mark written
  // FAT32 volumes are read only: nothing of them is ever written, so their row stores nothing.
  int16_t IsReadOnly;
  // A directory entry's first cluster has bits 16-31, in FirstClusterHiWord, only on FAT32; on
  // FAT12 and FAT16 other systems keep their own data in that word.
  int16_t IsFirstClusterHiWordUsed;
  // The value of entry EntryNo from the bytes at p (its first byte); and storing one (null when
  // the volume is read only).
  uint32_t (*pGetEntry)(const uint8_t* p, uint32_t EntryNo);
  void (*pPutEntry)(uint8_t* p, uint32_t EntryNo, uint32_t Value);
};

struct tTypeAndString {
  uint8_t Type;
  const char* pString;
};

extern const tTypeAndString aPartitionTypeAndString[9];
extern const tTypeAndString aFileSystemTypeAndString[4];
// Characters refused in 8.3 names, ending in a 0 byte that never matches a name character.
extern const char aInvalid8Dot3NameChars[17];

// ---- pure functions of the on-disk structures ----
// Sector numbers are volume-relative (the boot sector is sector 0).

int16_t IsPrimaryPartition(uint8_t PartitionType);   // a FAT data partition type
int16_t IsExtendedPartition(uint8_t PartitionType);  // 0x05 or 0x0F
const char* GetPartitionTypeString(uint8_t PartitionType);
const char* GetFileSystemTypeString(tFATType FATType);

uint16_t GetRootDirSectorsCount(const tFATBPB* pBPB);
uint32_t GetSectorsPerFAT(const tFATBPB* pBPB);
uint8_t GetNumberOfFATs(const tFATBPB* pBPB);
uint32_t GetTotalSectorsCount(const tFATBPB* pBPB);
uint32_t GetDataSectorsCount(const tFATBPB* pBPB);
uint32_t GetClustersCount(const tFATBPB* pBPB);
uint32_t GetFirstFATSectorLBA(const tFATBPB* pBPB);
uint32_t GetFirstDataSectorLBA(const tFATBPB* pBPB);
uint32_t GetClusterLBA(const tFATBPB* pBPB, uint32_t ClusterNo);
uint32_t GetRootDirClusterNo(const tFATBPB* pBPB);  // 0 for a fixed root directory
uint32_t GetRootDirFirstSectorLBA(const tFATBPB* pBPB);
int16_t IsRootDirCluster(const tFATBPB* pBPB, uint32_t ClusterNo);
// The FAT type. The layout decides FAT32 first: a BPB with no 16-bit FAT size and no fixed root
// is FAT32 whatever its cluster count (mkfs.fat makes such volumes with fewer than 65,525
// clusters); any other is typed by its cluster count. Never ft_UNKNOWN.
tFATType GetFATType(const tFATBPB* pBPB);
// The entry encoding of a FAT type; null for ft_UNKNOWN and values outside the enumeration.
const tFATEntryOps* GetFATEntryOps(tFATType FATType);
tFATEntryType GetFATEntryType(tFATType FATType, uint32_t FATEntryValue);
uint32_t GetLastClusterMarkValue(tFATType FATType);
uint32_t GetVolumeSerialNumber(const tFATBPB* pBPB);
// The record the BIOS layer takes for the volume of pBPB: its boot sector's sectors per track and
// heads, and its sectors.
void GetDiskGeometry(const tFATBPB* pBPB, tDiskGeometry* pGeometry);
// 1 when the geometry formulas can take the BPB: 512 bytes per sector, a non-zero cluster size,
// at least one reserved sector (the boot sector) and one FAT of at least one sector, FATs and
// fixed root inside the volume, at least one data cluster, a chained root that starts on a data
// cluster, and (FAT32) an FSInfo sector inside the reserved area after the boot sector; and a
// layout that agrees with its type: the 16-bit FAT size and the root entry count both zero
// (FAT32) or both not, and a FAT12/FAT16 layout with fewer than 65,525 clusters. A mount refuses
// any other BPB with ior_ERR_CORRUPT.
int16_t IsBPBUsable(const tFATBPB* pBPB);

// Both cluster words of the entry as they are stored, FirstClusterHiWord included: the first
// cluster on FAT32 only. The engine reads and writes an entry's first cluster through the
// layout of its disk (GetEntryFirstClusterNo, SetEntryFirstClusterNo).
uint32_t GetDirEntryFirstClusterNo(const tFATDirectoryEntry* pDirEntry);
void SetDirEntryFirstClusterNo(tFATDirectoryEntry* pDirEntry, uint32_t ClusterNo);
void SetDirEntryWriteDateAndTime(tFATDirectoryEntry* pDirEntry, uint16_t Year, uint16_t Month, uint16_t Day,
                                 uint16_t Hour, uint16_t Minute, uint16_t Second);
void GetDirEntryWriteDateAndTime(const tFATDirectoryEntry* pDirEntry, uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay,
                                 uint16_t* pHour, uint16_t* pMinute, uint16_t* pSecond);
int16_t IsValid8Dot3Name(const char* pName);

int16_t IsPermanentError(tIORes Res);  // ior_ERR_IO, ior_ERR_CORRUPT or ior_ERR_MEDIA_CHANGED
// Inline: the lookups and the name checks call it for every character they compare.
inline char upcase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
int16_t IsValid8Dot3NameAndSlash(const char* pName);  // a trailing backslash allowed
// Writes the 11 name bytes of the entry; 0 (entry untouched) when the name is not valid.
int16_t _8Dot3NameToDirEntryName(const char* pName, tFATDirectoryEntry* pDirEntry, int16_t IsTrailingSlashAllowed);

// ---- discovery, mounting and sector access ----

// Volume-relative sector access of an existing disk. A read mounts an unmounted disk first (up
// to 5 tries). ior_ERR_MEDIA_CHANGED: the medium was found changed; every cache slot of that BIOS
// drive has been dropped unwritten and its disks remounted. A write to an unmounted disk gives
// ior_ERR_MEDIA_CHANGED, to a read-only (FAT32) volume ior_ERR_IO, both without I/O. A transfer
// that would reach past the disk's VolumeSectorsCount gives ior_ERR_CORRUPT without I/O (only a
// damaged layout asks for one).
// After a write, failed or not, the caches hold no image of the sectors it covered but the
// writer's own, and that one only when it was written (see coherence.cpp).
tIORes DiskReadSectorLBA(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, void* pBuf);
tIORes DiskWriteSectorLBA(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, void* pBuf);
// For a floppy idle for the idle time: ior_ERR_MEDIA_CHANGED when its volume serial number or
// layout (the BPB's first 25 bytes) differs from the mounted one; else its clean FAT and
// directory images are given up, since another floppy may carry the same serial.
tIORes CheckFloppyChange(tFATFS* pFATFS, uint8_t DiskNo);
tIORes InitDisk(tFATFS* pFATFS, uint8_t DiskNo);
void InitDiskFromBPB(tFATFS* pFATFS, tLogicDisk* pLogicDisk, const tFATBPB* pBPB);
int16_t AddDiskPartition(tFATFS* pFATFS, uint8_t BIOSDrive, const tPartitionEntry* pPartitionEntry);
int16_t IsPartitionAlreadyAdded(tFATFS* pFATFS, uint8_t BIOSDrive, const tPartitionEntry* pPartitionEntry);
void DummyMessageLog(tFATFS* pFATFS, const char* format, ...);
// 1 when ClusterNo is a data cluster of the mounted disk (2 to ClustersCount + 1): only such a
// number may become a sector number.
int16_t IsDataClusterNo(const tLogicDisk* pLogicDisk, uint32_t ClusterNo);

// The request key of the FAT window cache.
struct tFATImageReuseInfo {
  int16_t DiskNo;
  uint32_t FirstFATSectorNeededNo;  // FAT-relative, a multiple of 3
};

// ---- FAT windows (callbacks of the FAT cache) ----

// 1 when the slot holds the requested window and its floppy (checked when idle) is unchanged. A
// floppy found exchanged drops the drive's slots; a check that cannot read the floppy drops a
// clean window and keeps a changed one, so that no window is ever held by two slots.
int16_t FATImageIsReusable(tCacheEntry* pCacheEntry, void* pReuseInfo);  // pReuseInfo: tFATImageReuseInfo
int16_t FATImageRefill(tCacheEntry* pCacheEntry, void* pReuseInfo);      // from the first readable copy
int16_t FATImageFlush(tCacheEntry* pCacheEntry);                         // done once the first copy is

// ---- FAT entries and cluster chains ----
// Changes go into the cached windows; they reach every FAT copy at the next flush or eviction.
// A link outside 2 to ClustersCount + 1, or a chain longer than ClustersCount, is damage:
// ior_ERR_CORRUPT.

tIORes GetFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t* pEntryValue);
// Refuses a FAT32 volume (read only) with ior_ERR_IO before touching the window.
tIORes SetFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t EntryValue);
// SetFATEntry that also gives the entry's value before (*pOldValue, unless null), from the same
// window: a chain freed link by link looks each window up once an entry.
tIORes ExchangeFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t EntryValue, uint32_t* pOldValue);
// Entries FirstEntryNo onwards, at most MaxCount (1 or more) and none past the window that holds the
// first, read with one lookup of that window, up to the first free one. *pCheckedCount is the
// entries examined (at least 1 on ior_OK), *pIsFree whether the last of them is free.
tIORes FindFreeFATEntryInWindow(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstEntryNo, uint32_t MaxCount,
                                uint32_t* pCheckedCount, int16_t* pIsFree);
// Free clusters counted from the disk's hint round the volume, each cluster looked at once at
// most, until Wanted are found: *pFound of them, the last at *pLastNo (untouched when none). The
// one scan of the free clusters, for finding one and for counting room.
tIORes CountFreeClusters(tFATFS* pFATFS, uint8_t DiskNo, uint32_t Wanted, uint32_t* pFound, uint32_t* pLastNo);
// A free cluster, searched from the disk's hint and wrapping round; not marked. ior_NO_SPACE.
tIORes FindNextFreeFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t* pEntryValue);
// Appends GrowthAmount clusters (sets *pFirstClusterNo for an empty chain); all or nothing. The
// chain's new last cluster goes to *pLastClusterNo when that is given and clusters were added.
tIORes GrowClusterChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t* pFirstClusterNo, uint32_t GrowthAmount,
                        uint32_t* pLastClusterNo = nullptr);
// The same after LastClusterNo, known to be the chain's last cluster (its link the end mark, as
// the growth that made it left it), so that no link is read to find the end: GrowthAmount (1 or
// more) clusters, the first at *pFirstNewNo and the new last at *pNewLastNo.
tIORes AppendClusters(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LastClusterNo, uint32_t GrowthAmount,
                      uint32_t* pFirstNewNo, uint32_t* pNewLastNo);
// Keeps the first AmountToKeep clusters and frees the rest.
tIORes TruncateClusterChain(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, uint32_t AmountToKeep);
// Frees the chain of an entry that is gone from the disk (removed, or pointed elsewhere): that
// change is done whatever happens here, so a chain that cannot be freed is left allocated, lost
// clusters at worst, and reported by the next FAT_Flush.
void FreeChainOfGoneEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo);

// ---- directory cursor and directory images ----

// The key by which a directory sector is looked up in the directory images.
struct tDirImageReuseInfo {
  int16_t DiskNo;
  uint32_t CurrentClusterNo;
  uint32_t CurrentSectorNo;
};

// The result of a path lookup. For a missing last name: DiskNo, DirClusterNo (where it would be
// created) and pLastNamePart; cursor and entry all zero.
struct tFindDirEntryRes {
  uint8_t DiskNo;
  uint32_t DirClusterNo;        // directory holding the entry; the root's own number for the root
  tReadDirState ReadDirState;   // on the found entry; all zero for the root and a missing name
  tFATDirectoryEntry DirEntry;  // the found entry; the made-up entry for the root
  const char* pLastNamePart;    // into the caller's path: the missing last part, else null
};

// The sixteen open modes: mode string to tFileOpenMode flags; exact, case-sensitive match.
extern const tTypeAndString aFileOpenModeTypeAndString[16];

void InitReadDirState(tFATFS* pFATFS, tReadDirState* pReadDirState, uint8_t DiskNo, uint32_t DirCluster);
// The ends of a directory are values of the cursor, not results: a step forward from the last
// slot succeeds and leaves the cursor on it with IsEndReached set (a further step forward leaves
// it so); the first slot is IsAtFirstDirSlot, and a step back from there is a caller's mistake
// (ior_INVALID_ARGUMENT). A result other than ior_OK is a failure: the directory's chain damaged,
// a sector that cannot be read.
// One entry forward (AdvanceAmount > 0), back (< 0) or none (0).
tIORes AdvanceDirPosition(tFATFS* pFATFS, tReadDirState* pReadDirState, int16_t AdvanceAmount);
// One entry back, as AdvanceDirPosition(-1). A step back over the start of a cluster finds the
// cluster before by walking the chain from the directory's start, unless pNear (may be null), a
// cursor of the same directory, stands on it and its FAT entry links to the cursor's cluster.
tIORes StepDirPositionBackNear(tFATFS* pFATFS, tReadDirState* pReadDirState, const tReadDirState* pNear);
tIORes ReadDirFindCacheEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, tCacheEntry** ppCacheEntry);
// Reads the entry under the cursor, then moves it by AdvanceAmount. A cursor past the end holds no
// entry to read or overwrite: refused with ior_INVALID_ARGUMENT (the walk never asks).
tIORes ReadDirEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, tFATDirectoryEntry* pDirEntry, int16_t AdvanceAmount);
// Overwrites the entry under the cursor in its cached sector. A FAT32 volume is read only: refused
// with ior_ERR_IO before the cached sector changes.
tIORes WriteDirEntry(tFATFS* pFATFS, tReadDirState* pReadDirState, const tFATDirectoryEntry* pDirEntry,
                     int16_t AdvanceAmount);
// Stores the entry in the first never-used or deleted slot, growing a chained directory by one
// zeroed cluster when full; pReadDirState then stands on the new entry.
tIORes CreateNewDirEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, const tFATDirectoryEntry* pDirEntry,
                         tReadDirState* pReadDirState);
int16_t DirImageIsReusable(tCacheEntry* pCacheEntry, void* pReuseInfo);  // pReuseInfo: tDirImageReuseInfo
int16_t DirImageRefill(tCacheEntry* pCacheEntry, void* pReuseInfo);
// The write-back of a directory image: an image waiting for the FAT has the changed FAT windows
// of its disk written first, and is given up with them when they are refused.
int16_t DirImageFlush(tCacheEntry* pCacheEntry);
tIORes ReadDirImage(tFATFS* pFATFS, tDirImage* pDirImage);
// The cached image of one directory sector, read in when it is not cached; *ppSlot is its slot,
// whose error code tells why when it could not be read.
tIORes FetchDirImage(tFATFS* pFATFS, const tDirImageReuseInfo* pKey, tCacheEntry** ppSlot);

// ---- removals that wait for their sector (removals.cpp, FAT_unlinkLater) ----
// Whether a removal of the entry under pAt can wait with those already waiting: none wait, or
// they wait in pAt's sector and there is room.
int16_t CanAddPendingRemoval(tFATFS* pFATFS, const tReadDirState* pAt);
// The entry under pAt, marked deleted in its cached sector, gave up the chain from FirstClusterNo
// (0: none): the chain is freed once that sector is on the disk.
void AddPendingRemoval(tFATFS* pFATFS, const tReadDirState* pAt, uint32_t FirstClusterNo);
// FAT_SettleRemovals for a caller that needs no outcome: a flush, an entry about to be made.
void SettleRemovals(tFATFS* pFATFS);
// The cursor of the sector the last removals waited in, until a flush or a new entry (null then):
// FAT_unlinkLater's look-back over a cluster's start finds the cluster before there.
const tReadDirState* LastRemovalsSector(tFATFS* pFATFS);

// ---- paths and files ----

tIORes FindDirectoryEntry(tFATFS* pFATFS, const char* pPath, tFindDirEntryRes* pFindDirEntryRes);
int16_t IsHarmlessLastDot(const char* pName, int16_t len);
// Writes the absolute path of the directory into pBuf, never at or past pAfterBuf; returns where
// the text ends (for the root: the position of its backslash).
char* GetCurDirRecursive(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, char* pBuf, char* pAfterBuf,
                         tIORes* pErrorCode);
tIORes GrowFile(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t FileGrowthAmount);

// Call-site numbers that the messages carry, so that a log line names the place that failed.
enum : uint16_t {
  SITE_DISK_READ = 1215,         // a sector read (DiskReadSectorLBA)
  SITE_DISK_WRITE = 1298,        // a sector write (DiskWriteSectorLBA)
  SITE_FAT_WINDOW_CHECK = 1346,  // the floppy check of a cached FAT window (FATImageIsReusable)
  SITE_FAT_READ = 1394,          // a FAT window's read from one FAT copy (FATImageRefill)
  SITE_FAT_WRITE = 1460,         // a FAT window's write to one FAT copy (FATImageFlush)
  SITE_DIR_IMAGE_CHECK = 2022,   // the floppy check of a cached directory image (DirImageIsReusable)
};

extern const char aReadErrorMsg[];      // "Read error, disk %c:, res: %u (@%u)\n"
extern const char aWriteErrorMsg[];     // "Write error, disk %c:, res: %u (@%u)\n"
extern const char aFATReadErrorMsg[];   // "FAT read error, disk %c:, res: %u (@%u)\n"
extern const char aFATWriteErrorMsg[];  // "FAT write error, disk %c:, res: %u (@%u)\n"

// One sector as read from a disk, seen as whichever structure it is expected to hold.
union tSectorBuf {
  uint8_t aBytes[512];
  tPartitionSector Partition;
  tFATBootSector Boot;
  tFAT32FSInfoSector FSInfo;
};
static_assert(sizeof(tSectorBuf) == 512);

// Logs one of the messages above with the disk's letter, the result and the call site.
void LogDiskError(tFATFS* pFATFS, const char* pFormat, uint8_t DiskNo, tIORes Res, uint16_t CallSite);
// The floppy check of a cached FAT window or directory image: 1 when the slot may be used as it
// is. A changed floppy drops the disk's slots (0); a check that could not read the disk is
// counted and logged at CallSite, and then only a changed image is kept.
int16_t IsCachedImageStillValid(tFATFS* pFATFS, tCacheEntry* pCacheEntry, uint8_t DiskNo, uint16_t CallSite);
// Whether the disk's cached images are checked at each use (a floppy may be exchanged unseen);
// on any other disk a valid slot of a sector is used as it is, and the caches' lookups find it
// without the manager's callbacks.
inline bool IsImageCheckedAtUse(const tLogicDisk* pDisk) { return pDisk->IsFloppy != 0; }
// A successful floppy transfer: the floppy is trusted again for the idle interval.
void RecordFloppyAccess(tFATFS* pFATFS, tLogicDisk* pLogicDisk);
// Mounts an unmounted disk, up to 5 attempts; ior_OK when it is mounted, ior_ERR_IO for a disk
// that does not exist, else the last attempt's result (ior_ERR_CORRUPT for a boot sector that
// holds no usable volume).
tIORes MountIfNeeded(tFATFS* pFATFS, uint8_t DiskNo);

int16_t HasFSInfoSignatures(const tFAT32FSInfoSector* pFSInfo);

// The layout record of a mounted disk (tLogicDisk, decided by InitDiskFromBPB), read the same
// way everywhere.
// A volume that is never written (FAT32); an unmounted disk keeps the answer of its last mount.
inline int16_t IsReadOnlyVolume(const tLogicDisk* pLogicDisk) {
  return pLogicDisk->pFATEntryOps != nullptr && pLogicDisk->pFATEntryOps->IsReadOnly;
}
// 1 when ClusterNo stands for the root directory: 0 on every volume (".." entries that lead to
// the root name 0), and a chained root's own first cluster.
inline int16_t IsDiskRootDirCluster(const tLogicDisk* pLogicDisk, uint32_t ClusterNo) {
  return ClusterNo == 0 || (pLogicDisk->IsRootDirChained && ClusterNo == pLogicDisk->RootDirClusterNo);
}

// ---- chain walks (walk.cpp) ----
// A walk starts on a chain's first cluster and moves one link at a time. What the FAT entry of
// the cluster it stands on means for the walk is decided in FollowChainLink alone.

void StartChainWalk(tChainWalk* pWalk, uint32_t FirstClusterNo);
// The FAT entry of the walk's cluster, which must be a data cluster (ior_ERR_CORRUPT otherwise).
tIORes ReadChainLink(tFATFS* pFATFS, uint8_t DiskNo, const tChainWalk* pWalk, uint32_t* pValue);
// Moves the walk along the link Value read from its cluster's entry. The end of the chain is a
// value of the walk, not a failure: ior_OK with *pIsEnd 1 at the end mark (the walk stays on its
// last cluster), ior_OK with *pIsEnd 0 on the next cluster; ior_ERR_CORRUPT for damage (a free
// or bad entry, a number outside the data clusters, a loop, a chain longer than the volume has
// clusters). The walk changes only when it moves.
tIORes FollowChainLink(const tLogicDisk* pLogicDisk, tChainWalk* pWalk, uint32_t Value, int16_t* pIsEnd);
// One link forward: ReadChainLink, then FollowChainLink (*pIsEnd 0 on any failure).
tIORes StepChainWalk(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk, int16_t* pIsEnd);
// Steps on to the chain's last cluster.
tIORes WalkChainToEnd(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk);
// Steps on to the cluster ClusterIndex links from the walk's start (at or after where it
// stands). A chain that ends before it leaves the walk on its last cluster, ClusterIndex short of
// the one asked for: ior_OK all the same, for the caller to judge.
tIORes WalkChainTo(tFATFS* pFATFS, uint8_t DiskNo, tChainWalk* pWalk, uint32_t ClusterIndex);
// Moves the walk, which started on FirstClusterNo, back one link to the cluster whose entry
// links to the walk's cluster: ior_ERR_CORRUPT on its first cluster, or when the chain from
// FirstClusterNo is damaged before it or no longer leads there.
tIORes StepChainWalkBack(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk);

// ---- the sector map (sectormap.cpp) ----
// Where sectors of a chain lie on the volume. A position is a sector index counted from the
// chain's start; the answer is the volume-relative sector that holds it and how many of the
// chain's following sectors lie right after it on the disk.

// The volume sector SectorNo of the data cluster ClusterNo; ior_ERR_CORRUPT for a number outside the
// data clusters or a sector outside the cluster.
tIORes GetClusterSectorLBA(const tLogicDisk* pLogicDisk, uint32_t ClusterNo, uint32_t SectorNo, uint32_t* pLBA);
// The same for a directory sector: ClusterNo 0 is the fixed root region of a FAT12/FAT16 volume.
tIORes GetDirSectorLBA(tFATFS* pFATFS, uint8_t DiskNo, uint32_t ClusterNo, uint32_t SectorNo, uint32_t* pLBA);
// Sector SectorIndex of the chain that starts at FirstClusterNo: *pLBA, and in *pCount the
// contiguous sectors of the chain from there, 1 to MaxCount (MaxCount at least 1). pWalk goes
// on from where it stands when that is not past the position, else from FirstClusterNo, and is
// left on the cluster that holds the last sector of the run. A chain that ends before the position
// gives *pCount 0 (and ior_OK).
tIORes MapChainSectors(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk, uint32_t SectorIndex,
                       uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount);
// The same for a directory, whose walk is never empty: on the fixed root region (ClusterNo 0)
// the sectors are those of the region. *pCount 0 when the directory ends before the position.
// The disk must be mounted.
tIORes MapDirSectors(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstClusterNo, tChainWalk* pWalk, uint32_t SectorIndex,
                     uint32_t MaxCount, uint32_t* pLBA, uint32_t* pCount);

// Sectors of the FAT window starting at FAT sector FirstSectorNo that lie inside the FAT (at most
// 3); 0 for a window at or past its end.
uint8_t FATWindowSectorsCount(const tLogicDisk* pDisk, uint32_t FirstSectorNo);

// ---- coherence of the caches with the disk (coherence.cpp states the rules) ----

// Called by DiskWriteSectorLBA after every write with its outcome: every cached FAT window and
// directory image that holds one of the sectors written is given up, except the writer's own
// image (its buffer is pBuf) when the write succeeded; a refused write gives up the changes it
// carried and is remembered for FAT_Flush to report.
void KeepCachesTrueToWrite(tFATFS* pFATFS, uint8_t DiskNo, uint32_t LBA, uint8_t SectorCount, const void* pBuf,
                           tIORes Res);
// Gives a FAT window slot up unwritten; a changed one takes with it every change of its disk
// that may depend on it (rule 3 of coherence.cpp).
void GiveUpFATWindow(tFATFS* pFATFS, tCacheEntry* pCacheEntry);
// Remembers a change that could not be made on the disk although the operation that wanted it is
// done (the chain of an entry already removed from the disk, left allocated): the next
// FAT_Flush reports it.
void NoteChangeNotWritten(tFATFS* pFATFS);
// Gives up the FAT windows read from a copy other than the first (rule 2), which are never
// changed: after a command line the next use tries the first copy again.
void GiveUpWindowsOfLaterCopies(tFATFS* pFATFS);
// Gives a directory image slot up unwritten.
void GiveUpDirImage(tFATFS* pFATFS, tCacheEntry* pCacheEntry);
// Gives up the disk's FAT windows and directory images unwritten (a changed medium: changes
// given up so are reported by the next FAT_Flush); with IsChangedKept only the clean ones.
void GiveUpCachedImagesOfDisk(tFATFS* pFATFS, uint8_t DiskNo, int16_t IsChangedKept);

}  // namespace korvane

#endif
