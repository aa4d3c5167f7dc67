// The FAT engine's face: what the C library and the platform binding use of the engine that
// serves FAT12/FAT16/FAT32 volumes (FAT32 read only, 8.3 names) on BIOS disks, reached only
// through the platform callbacks stored in the one engine context, tFATFS.
// This header offers the on-disk structures that cross the face (stdio/fat/ondisk.h: the BPB the
// sector callbacks receive, the directory entry readdir returns), the engine context and its callbacks, the
// records callers hold (directory cursor, open file, status), and the public FAT_ operations.
// The records are complete types because their owners allocate them; their fields belong to the
// engine. The engine's own routines are declared in stdio/fat/fatint.h, closed to other files.
// Sector numbers inside the engine are relative to the first sector of their volume; the
// platform callbacks see absolute numbers on the BIOS drive. A sector is always 512 bytes.
// Every operation answers once. One that can fail returns its tIORes and nothing else: ior_OK,
// or what went wrong; whatever else it gives goes out through pointer parameters, written on
// ior_OK (FAT_fread and FAT_fwrite also on a failure: the items moved before it). A question that
// cannot fail (FAT_IsLiteralName, FAT_ReadBuffered...) returns its answer; bring-up and flush
// (FAT_Init, FAT_Flush, FAT_Done) return 1 for done, 0 for not.
#ifndef KORVANE_STDIO_FAT_FAT_H
#define KORVANE_STDIO_FAT_FAT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "stdio/cache.h"
#include "stdio/fat/ondisk.h"
#include "types.h"

namespace korvane {

// The entry's name as NAME.EXT, zero-terminated; the dot only when there is an extension.
char* DirEntryNameToASCIIZ(const tFATDirectoryEntry* pDirEntry, char* pBuf);  // pBuf: 13 bytes

// ---- the engine context and its callbacks ----

struct tFATFS;
struct tLogicDisk;
struct tFATEntryOps;   // the encoding of one FAT width, an internal of the engine
struct tReadDirState;  // the directory cursor, defined in the last section
struct tFATFile;       // an open file's engine part, defined in the last section
struct tDiskGeometry;  // the BIOS layer's geometry record, stdio/diskgeom.h

// Non-zero (stored as 0 or 1) when the BIOS drive is present.
typedef int16_t (*tpDoesDriveExistFxn)(tFATFS* pFATFS, uint8_t Drive);
// Transfers SectorCount 512-byte sectors at absolute LBA of the BIOS drive. ior_OK on success,
// ior_ERR_MEDIA_CHANGED when the drive reports a changed medium, any other code is a failure.
// pVolume is the geometry record of the mounted volume the transfer is for, filled from its boot
// sector (GetDiskGeometry), by which the BIOS layer finds the CHS geometry; null when no volume
// is known yet (a partition sector, a boot sector being mounted).
typedef tIORes (*tpReadSectorLBAFxn)(tFATFS* pFATFS, const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA,
                                     uint8_t SectorCount, void* pBuf);
typedef tIORes (*tpWriteSectorLBAFxn)(tFATFS* pFATFS, const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA,
                                      uint8_t SectorCount, void* pBuf);
// Fills the current local date and time (time stamps of files and directories).
typedef void (*tpGetDateAndTime)(tFATFS* pFATFS, uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay, uint16_t* pHour,
                                 uint16_t* pMinute, uint16_t* pSecond);
// Non-zero when now is far enough past LastTime that a floppy may have been exchanged; stores the
// time now at pNewTime unless it is null.
typedef int16_t (*tpIsFloppyTooLongUnaccessed)(tFATFS* pFATFS, int32_t LastTime, int32_t* pNewTime);
// Diagnostic messages, printf style ("%c", "%u": int arguments); may discard them.
typedef void (*tpMessageLogFxn)(tFATFS* pFATFS, const char* format, ...);

enum : uint16_t {
  FAT_SECTOR_SIZE = 512,
  FAT_LOGIC_DISKS_COUNT = 26,  // A: to Z:
  FAT_MAX_PARTITIONS = 24,     // C: to Z:
  FAT_CACHE_SLOTS_COUNT = 4,   // FAT windows, and directory images
  FAT_WINDOW_SECTORS = 3,      // sectors per FAT window
};

struct tLogicDiskLocation {
  tPartitionEntry PartitionEntry;  // as found, StartSectorLBA made absolute; all zero for a floppy
  uint8_t BIOSDrive;
};

// The fields are ordered so that the 32-bit ones need no padding on the PC, where all 26 records
// sit in the data segment beside the heap: the partition entry and the BPB (17 and 79 bytes,
// byte-packed) fill a multiple of four together, the 16-bit fields go in pairs.
struct tLogicDisk {
  int16_t Exists;
  int16_t IsFloppy;
  tLogicDiskLocation DiskLocation;
  tFATBPB BPB;
  uint32_t VolumeSerialNumber;
  int16_t IsValid;  // mounted: BPB and geometry below are valid
  tFATType FATType;
  uint32_t FATErrorsCount;   // failed FAT sector transfers since the mount
  uint32_t MiscErrorsCount;  // other failed transfers and floppy checks since the mount
  uint32_t FAT1LBA;
  uint32_t SectorsPerFAT;
  uint32_t RootDirectoryLBA;
  uint32_t DataAreaLBA;
  uint32_t DataSectorsCount;
  uint32_t ClustersCount;  // valid cluster numbers are 2 to ClustersCount + 1
  // The rest of the volume's layout, decided with the fields above once, at the mount
  // (InitDiskFromBPB); every other place reads it here and never works it out again from the BPB.
  const tFATEntryOps* pFATEntryOps;  // the FAT width's row; null until the first mount
  int16_t IsRootDirChained;          // the root is a cluster chain (FAT32), not the fixed region
  uint16_t RootDirSectorsCount;      // sectors of the fixed root; 0 for a chained root
  uint32_t RootDirClusterNo;         // the root's number: its first cluster when chained, else 0
  uint16_t SectorsPerCluster;        // 1 or more; a cluster's sectors only through the sector map
  uint8_t NumberOfFATs;
  // Sectors the volume's transfers may reach: its boot sector's count, cut to its partition
  // entry's (a boot sector claiming more than the entry holds reaches into whatever follows).
  // The clusters counted above are those that lie wholly inside.
  uint32_t VolumeSectorsCount;
  uint32_t CurrentDirClusterNo;        // its number; the root's is RootDirClusterNo
  uint32_t FirstClusterToCheckIfFree;  // free-cluster hint; 0xFFFFFFFF = none
  int32_t LastAccessTime;              // floppies: time of the last successful transfer; 0 for other disks
};

// A FAT window: three consecutive FAT sectors, starting at a FAT-relative multiple of 3.
struct tFATImage {
  tFATFS* pFATFS;
  uint32_t FirstLoadedFATSectorNo;
  int16_t DiskNo;
  int16_t IsFromFirstCopy;  // read from the first FAT copy; one read from another takes no change
  uint8_t a3FATSectors[FAT_WINDOW_SECTORS * FAT_SECTOR_SIZE];
};

// One cached directory sector.
struct tDirImage {
  tFATFS* pFATFS;
  uint32_t CurrentClusterNo;  // 0 = FAT12/FAT16 root region
  uint32_t CurrentSectorNo;   // within the cluster or the root region
  int16_t DiskNo;
  // Set while the image holds a change that may name clusters allocated in the cached FAT (any
  // change but a removal written through at once): its write-back writes the disk's changed FAT
  // windows first. Only meaningful while the slot is dirty; cleared when written or refilled.
  int16_t IsWaitingForFAT;
  uint8_t aSector[FAT_SECTOR_SIZE];
};

// ---- directories and files ----

// A directory is walked through a cursor on one 32-byte entry. The FAT12/FAT16 root is a fixed
// run of sectors addressed as cluster 0; every other directory, the FAT32 root included, is a
// cluster chain. Directory sectors live in the four directory images of the context.

// Where a walk along a cluster chain stands: the cluster reached and its place in the chain.
// Every walk of the engine (files, directory cursors, growing and cutting chains) is such a
// record moved by StepChainWalk, which stops at damage with ior_ERR_CORRUPT: a free or bad entry, a
// number outside the data clusters, a loop, or a chain longer than the volume has clusters.
struct tChainWalk {
  uint32_t ClusterNo;     // the cluster reached; 0 = none yet (or the fixed root region)
  uint32_t ClusterIndex;  // links from where the walk started to ClusterNo
  // A cluster passed before (0: none), by which a looping chain is found soon after it closes;
  // see IsChainLoopClosed.
  uint32_t LoopCheckClusterNo;
};

// The directory cursor: a plain value, copied freely, holding no resources.
struct tReadDirState {
  int16_t DiskNo;
  int16_t IsPermanentError;     // ErrorCode is permanent (IsPermanentError): all work refused
  tIORes ErrorCode;             // outcome of the last sector fetch
  int16_t IsEndReached;         // a forward step found no further entry; still on the last one
  uint32_t VolumeSerialNumber;  // of the volume when the cursor was set up (media-change test)
  uint32_t FirstClusterNo;      // directory named at set-up; the root by its number (RootDirClusterNo)
  uint32_t CurrentClusterNo;    // cluster of the current entry; 0 = FAT12/FAT16 root region
  uint32_t CurrentSectorNo;     // within the cluster or the root region
  uint16_t SectorPosition;      // byte offset of the entry in its sector, 0 to 480
  // The walk along the directory's chain, from the cluster the cursor was set up on; its
  // ClusterNo is always CurrentClusterNo (0 for the fixed root region, which is not walked).
  tChainWalk Walk;
};

// Files removed whose entries are marked deleted in one cached directory sector, their chains
// kept allocated until that sector is on the disk (removals.cpp): a DEL of many files writes each
// directory sector once for all the entries it holds.
enum : uint16_t { FAT_PENDING_REMOVALS_COUNT = 16 };  // the entries of a sector
struct tPendingRemovals {
  tReadDirState SectorCursor;  // on the sector; each removal at its own SectorPosition
  uint32_t aFirstClusterNos[FAT_PENDING_REMOVALS_COUNT];
  uint16_t aPositions[FAT_PENDING_REMOVALS_COUNT];
  uint16_t Count;
};

struct tLookupHints;  // lent work memory of the lookups (fatdir.h)

struct tFATFS {
  tLogicDisk aLogicDisks[FAT_LOGIC_DISKS_COUNT];  // index = disk number, 0 = A:
  int16_t LogicDisksCount;                        // partitions added plus floppy drives present
  int16_t CurrentLogicDiskNo;                     // -1 when there is none
  tCacheEntry aFATCacheEntries[FAT_CACHE_SLOTS_COUNT];
  tFATImage aFATImages[FAT_CACHE_SLOTS_COUNT];
  tCacheEntry aDirCacheEntries[FAT_CACHE_SLOTS_COUNT];
  tDirImage aDirImages[FAT_CACHE_SLOTS_COUNT];
  tpDoesDriveExistFxn pDoesDriveExist;
  tpReadSectorLBAFxn pReadSectorLBA;
  tpWriteSectorLBAFxn pWriteSectorLBA;
  tpGetDateAndTime pGetDateAndTime;
  tpIsFloppyTooLongUnaccessed pIsFloppyTooLongUnaccessed;
  tpMessageLogFxn pMessageLog;
  // The files open now, newest first, linked through tFATFile::pNextOpen: FAT_fopen links a file
  // once it is open, its close (FAT_fclose, FAT_fabandon) unlinks it. The caller owns the records
  // and must not free or move one while it is open.
  tFATFile* pOpenFiles;
  tLookupHints* pLookupHints;  // null while no memory is lent (FAT_LendLookupHints)
  tPendingRemovals PendingRemovals;
  // A write was refused (or a change given up unwritten) since the last FAT_Flush, which
  // reports it once by returning 0.
  int16_t IsWriteRefused;
};

// ---- bring-up, flush and shutdown ----

// Finds the floppy drives and the FAT partitions of BIOS disks 80h-83h, assigns letters, mounts
// the hard-disk volumes and chooses the current drive (FATBootDiskHint when it exists, -1 = not
// known). pMessageLog may be null. 1 when a current drive was chosen.
int16_t FAT_Init(tFATFS* pFATFS, tpDoesDriveExistFxn pDoesDriveExist, tpReadSectorLBAFxn pReadSectorLBA,
                 tpWriteSectorLBAFxn pWriteSectorLBA, tpGetDateAndTime pGetDateAndTime,
                 tpIsFloppyTooLongUnaccessed pIsFloppyTooLongUnaccessed, tpMessageLogFxn pMessageLog,
                 int16_t FATBootDiskHint);
// Writes every changed FAT window and directory sector back. 1 when every change made since the
// last FAT_Flush reached the disk: 0 once for each refused write, whenever it happened.
int16_t FAT_Flush(tFATFS* pFATFS);
// The final FAT_Flush. FAT32 volumes get no write, not even of their FSInfo sector: nothing
// changes their counts. The context stays usable.
int16_t FAT_Done(tFATFS* pFATFS);
// A changed medium in BIOSDrive: every cache slot of its disks is dropped unwritten, and they are
// mounted again (their current directories back at the root).
void FAT_OnMediaHasChanged(tFATFS* pFATFS, uint8_t BIOSDrive);
// Asks pHasChanged, for the BIOS drive of each mounted disk, whether its medium changed, and
// treats those that did as changed media. Called where nothing waits to be written (before a
// command line runs), so what is dropped is only what must be read again.
void FAT_CheckMediaChanges(tFATFS* pFATFS, int16_t (*pHasChanged)(uint8_t BIOSDrive));

enum tFileBufferedDataState : int16_t {
  fbds_INVALID = 0,          // aSector holds nothing usable
  fbds_VALID = 1,            // aSector holds the file's sector that FilePosition lies in
  fbds_VALID_UNFLUSHED = 2,  // the same, changed and not yet written
};

// An open file's engine part; allocated by the caller, filled by FAT_fopen, never freed here.
struct tFATFile {
  int16_t DiskNo;
  uint32_t VolumeSerialNumber;
  int16_t IsOpen;
  tFileOpenMode OpenMode;
  tFileBufferedDataState BufferedDataState;
  int16_t IsTimeUpdateNeeded;  // written, grown by a seek or replacing: the close writes the entry
  // Opened with truncation over an existing file, whose entry keeps naming its old chain
  // (ReplacedClusterNo, 0 for an empty file) on the disk until the close has written the new
  // data, FAT and entry; the old chain is freed only then.
  int16_t IsReplacement;
  uint32_t ReplacedClusterNo;
  // FAT_GiveUpReplacedData: the replacement may take the old file's clusters once no free one is
  // left (IsReplacedDataToGo), and has done so (IsReplacedDataGone: the old file is gone, and the
  // file is a new one in its entry).
  int16_t IsReplacedDataToGo;
  int16_t IsReplacedDataGone;
  int16_t IsCreated;  // the open made the file's entry: no file of its name was there before
  int16_t IsPermanentError;
  tIORes ErrorCode;
  uint32_t FileSize;
  // The file's one position, never above FileSize. Everything else about where the file stands
  // is derived from it: the byte in the buffered sector (FilePosition mod 512), the sector of the
  // file (FilePosition / 512) and, through the sector map, where that sector lies on the volume.
  // The buffer, while it holds anything, holds the sector that FilePosition lies in: a move to
  // another sector writes back or gives up the buffer first.
  uint32_t FilePosition;
  uint32_t FirstClusterNo;  // 0 while the file has no cluster
  // A cache of the chain, not a position: where the last walk along it stood, counted from
  // FirstClusterNo (ClusterNo 0: none yet). The sector map goes on from there for a sector at or
  // after it, so sequential access costs linear time; a sector before it is found from the start.
  tChainWalk Walk;
  // The chain's last cluster (0: not known): growing appends there without walking the whole
  // chain again, so writing a file from start to end costs linear time.
  uint32_t LastClusterNo;
  uint32_t DirClusterNo;       // directory that holds the entry
  tReadDirState ReadDirState;  // on the file's entry; every rewrite of the entry goes through it
  tFATDirectoryEntry DirectoryEntry;
  tFATFile* pNextOpen;  // the next older open file (tFATFS::pOpenFiles), while this one is open
  uint8_t aSector[FAT_SECTOR_SIZE];
};

// The result of FAT_stat.
struct tFATFileStatus {
  int16_t DiskNo;
  uint32_t FileSize;
  tFATDirEntryAttribute Attribute;
  uint16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;  // even
};

// ---- paths, current directory and drive ----

// The current directory of the current drive as "A:\DIR\SUB" in pBuf; ior_ARGUMENT_OUT_OF_RANGE
// when it does not fit in BufLen bytes.
tIORes FAT_getcwd(tFATFS* pFATFS, char* pBuf, int16_t BufLen);
tIORes FAT_opendir(tFATFS* pFATFS, const char* pPath, tReadDirState* pReadDirState);
// The next entry in *pDirEntry (ior_OK), or ior_NO_MORE_FILES at the end of the directory.
tIORes FAT_readdir(tFATFS* pFATFS, tReadDirState* pReadDirState, tFATDirectoryEntry* pDirEntry);
tIORes FAT_rewinddir(tFATFS* pFATFS, tReadDirState* pReadDirState);
tIORes FAT_closedir(tFATFS* pFATFS, tReadDirState* pReadDirState);
// The questions a directory stream asks to give an entry's status without a second lookup.
// FAT_IsLiteralName: 1 when a lookup reads pName as one name part that only an entry of that very
// name matches (not empty, no "." or "..", no trailing dot, no separator or drive colon, nothing
// that case folding changes). FAT_IsCursorCurrent: 1 while the cursor has not failed and its
// volume is mounted and still the one it was set up on. FAT_IsFoundByLookup: 1 when a lookup of
// pPath, made now, searches the cursor's directory on the cursor's current volume and finds
// there an entry equal to pDirEntry.
int16_t FAT_IsLiteralName(const char* pName);
int16_t FAT_IsCursorCurrent(tFATFS* pFATFS, const tReadDirState* pReadDirState);
int16_t FAT_IsFoundByLookup(tFATFS* pFATFS, const char* pPath, const tReadDirState* pReadDirState,
                            const tFATDirectoryEntry* pDirEntry);
// FAT_IsListedFirstOfName: 1 when pDirEntry, the entry the stream's latest FAT_readdir returned,
// is provably the first entry of its name in the directory (so a lookup of that name there finds
// it), known from the lookup hints the stream carries along; 0 when not known so.
int16_t FAT_IsListedFirstOfName(tFATFS* pFATFS, const tReadDirState* pReadDirState,
                                const tFATDirectoryEntry* pDirEntry);
tIORes FAT_chdir(tFATFS* pFATFS, const char* pPath, int16_t IsDiskChangeAllowed);
// *pTotalDisks (unless null) is the count of disks, whether or not DiskNo could be chosen.
tIORes FAT_dos_setdrive(tFATFS* pFATFS, uint16_t DiskNo, uint16_t* pTotalDisks);  // 1 = A:
tIORes FAT_dos_getdrive(tFATFS* pFATFS, uint16_t* pDiskNo);                       // 1 = A:

// ---- files ----

// A mode with truncation ("w") over an existing file changes nothing on the disk: the old file
// stays there until the close has written the new one.
tIORes FAT_fopen(tFATFS* pFATFS, tFATFile* pFATFile, const char* filename, const char* mode);
// ior_OK once a written file is on the disk: its last sector, the first copy of the FAT that
// allocates its chain, and its entry. On failure a file opened with truncation over an existing
// one leaves that file as it was. The file is closed, whatever the outcome.
tIORes FAT_fclose(tFATFS* pFATFS, tFATFile* pFATFile);
// Closes a file without keeping what was written since the open of a file opened with
// truncation over an existing one: that file stays as it was. Other files keep what reached
// them. The file is closed, whatever the outcome (ior_OK for any open file).
tIORes FAT_fabandon(tFATFS* pFATFS, tFATFile* pFATFile);
// For a file opened with truncation over an existing one, before anything is written to it: that
// file's data is given up, its entry staying in its place, when the new data needs its clusters.
// The new data takes the free clusters first; only a growth that finds too few of them sends the
// entry, naming no cluster, to the disk and frees the old chain (IsReplacedDataGone). A failure
// before that moment leaves the old file whole; from then on it costs the old file.
tIORes FAT_GiveUpReplacedData(tFATFS* pFATFS, tFATFile* pFATFile);
tIORes FAT_fflush(tFATFS* pFATFS, tFATFile* pFATFile);
tIORes FAT_fseek(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t Position);
tIORes FAT_rewind(tFATFS* pFATFS, tFATFile* pFATFile);
tIORes FAT_ftell(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t* pPosition);
// *pIsEOF is 1 on a failure too.
tIORes FAT_feof(tFATFS* pFATFS, tFATFile* pFATFile, int16_t* pIsEOF);
tIORes FAT_fsize(tFATFS* pFATFS, tFATFile* pFATFile, uint32_t* pSize);
// *pCount: the items of size bytes moved, fewer than n at the end of the file (ior_OK) or before
// a failure (its result); the 16-bit product of size and n is the byte count asked for.
tIORes FAT_fread(tFATFS* pFATFS, void* ptr, uint16_t size, uint16_t n, tFATFile* pFATFile, uint16_t* pCount);
tIORes FAT_fwrite(tFATFS* pFATFS, const void* ptr, uint16_t size, uint16_t n, tFATFile* pFATFile, uint16_t* pCount);
// The reading of a buffered sector without a transfer, for character and line reads: copies to
// pBuf up to MaxCount of the bytes from the file's position on that the buffered sector holds,
// stopping after the first byte equal to StopByte (0 to 255; -1: none), passes over them and
// returns their count, as FAT_fread of that count would. 0 when the next byte needs FAT_fread:
// no sector buffered, the position on the sector's last byte (reading it moves the file on to
// the next sector), the end of the file, a failed file or a changed disk. Never fails.
uint16_t FAT_ReadBuffered(tFATFS* pFATFS, tFATFile* pFATFile, void* pBuf, uint16_t MaxCount, int16_t StopByte);

// ---- directory operations and attributes ----

tIORes FAT_mkdir(tFATFS* pFATFS, const char* pPath, tModeT mode);
tIORes FAT_rmdir(tFATFS* pFATFS, const char* pPath);
tIORes FAT_unlink(tFATFS* pFATFS, const char* filename);
// A removal that shares its directory sector's write with the removals after it in the same
// sector: ior_OK when the file's entry is marked deleted in the cached sector, to be written, and
// its chain freed, by FAT_SettleRemovals (or the next flush); else why it cannot be removed. While
// removals in another sector wait, nothing is done and *pMustSettleFirst is 1 (with ior_OK):
// settle them first.
tIORes FAT_unlinkLater(tFATFS* pFATFS, const char* filename, int16_t* pMustSettleFirst);
// Writes the sector of the waiting removals and frees the chains of those that the disk then
// holds deleted. *pCount is how many were waiting; bit i of the result is set when the i-th of
// them is done (all clear when the sector was refused: the entries and their chains stay).
uint16_t FAT_SettleRemovals(tFATFS* pFATFS, uint16_t* pCount);
tIORes FAT_access(tFATFS* pFATFS, const char* filename, tAccessMode amode);
tIORes FAT_stat(tFATFS* pFATFS, const char* path, tFATFileStatus* pStatus);
// The status FAT_stat gives for the entry pDirEntry of disk DiskNo.
void FAT_EntryStatus(uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry, tFATFileStatus* pStatus);
tIORes FAT_chmod(tFATFS* pFATFS, const char* path, tModeT mode);
tIORes FAT_utime(tFATFS* pFATFS, const char* path, uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour,
                 uint16_t Minute, uint16_t Second);
// Lends the lookups BlockSize bytes at pBlock (null: takes the loan back) in which they keep, per
// directory, how far its entries are known to hold no name of a lookup and where its first free
// slot is, so that many lookups and creations in one directory do not each read it from its
// start. The engine itself allocates nothing; a loan too small to be of use is declined.
void FAT_LendLookupHints(tFATFS* pFATFS, void* pBlock, uint16_t BlockSize);
// Where a file of NewSize bytes written over the file pPath names finds room, in *pRoom on
// ior_OK: FAT_ROOM_BESIDE (free clusters enough; also when pPath names no file) or
// FAT_ROOM_IN_OLD_FILE (only with the old file's clusters). ior_NO_SPACE when it fits in neither
// (or the disk's error).
enum : int16_t { FAT_ROOM_NONE = 0, FAT_ROOM_BESIDE = 1, FAT_ROOM_IN_OLD_FILE = 2 };
tIORes FAT_CanReplaceFile(tFATFS* pFATFS, const char* pPath, uint32_t NewSize, int16_t* pRoom);

}  // namespace korvane

#endif
