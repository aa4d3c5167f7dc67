// The C library's file API over the engine: streams and their list, positions, characters and
// lines, names, attributes and drives. Every function is a thin wrapper around one engine
// operation on stdio_FATFS; failures come back as the function's failure value with errno set
// from the engine's result, and while the engine is down every call fails with errno untouched.
#include "stdio/dirent.h"
#include "stdio/dos.h"
#include "stdio/errno.h"
#include "stdio/mystdio.h"
#include "stdio/stat.h"
#include "stdio/stdio.h"
#include "stdio/unistd.h"
#include "stdlib/stdlib.h"
#include "string/string.h"
#include "time/time.h"

namespace korvane {

// Gives callers stdio-style calls on top of the FAT engine, with the open streams held in a list
// that starts at stdio_pLastFile and runs through pPrev from the newest to the oldest. fopen puts
// a stream on that list before the engine fills it in; fclose and _fabandon take it off and free
// it, after which the pointer must not be used. flushall and fcloseall work by going through the
// same list. Character and line reads first take bytes from the sector already buffered, and fall
// back on fread when there are none. Seeking is built on ftell and _fsize, so those two also do
// its argument checks.
tFATFILE* stdio_pLastFile = nullptr;
// Raised before the engine is called, so an operation that then fails has counted too: a new value
// means that the disk may have changed, not that it did.
uint32_t stdio_DiskChangesCount = 0;

namespace {

// 1980-01-01 00:00:00, the earliest moment a directory entry can hold.
constexpr time_t kFirstFATTime = 315532800;

bool IsEmptyName(const char* s) { return s == nullptr || *s == '\0'; }

// Stores the engine's outcome in errno when it is a failure; returns whether it succeeded.
bool Succeeded(tIORes Res) {
  // On success errno keeps its old value, so it tells something only after a failure return.
  // Functions with no failure value to give call this just for the errno it leaves.
  if (Res == ior_OK) return true;
  errno = stdio_Err2ErrNo(Res);
  return false;
}

// The new stream becomes the list's head. Only pPrev is set here: the memory from malloc is not
// cleared, so FATFile holds nothing usable until FAT_fopen has succeeded.
tFATFILE* AllocStream() {
  tFATFILE* pStream = static_cast<tFATFILE*>(malloc(sizeof(tFATFILE)));
  if (pStream == nullptr) return nullptr;
  pStream->pPrev = stdio_pLastFile;
  stdio_pLastFile = pStream;
  return pStream;
}

// Unlinks and frees a stream; a pointer that is not on the list is left alone.
void ReleaseStream(tFATFILE* pStream) {
  if (pStream == nullptr) return;
  if (pStream == stdio_pLastFile) {
    stdio_pLastFile = pStream->pPrev;
    free(pStream);
    return;
  }
  // The list links only towards older streams, so the newer neighbour has to be searched for. With
  // A, B and C opened in that order the head is C, then B, then A; releasing B finds C as p and
  // points its pPrev at A.
  for (tFATFILE* p = stdio_pLastFile; p != nullptr; p = p->pPrev) {
    if (p->pPrev == pStream) {
      p->pPrev = pStream->pPrev;
      free(pStream);
      return;
    }
  }
}

}  // namespace

FILE* fopen(const char* filename, const char* mode) {
  if (!stdio_IsFATFSInit) return nullptr;
  if (IsRefusedArgument(IsEmptyName(filename) || IsEmptyName(mode))) return nullptr;
  // Any mode but a plain read counts as a change: "rb" does not, "r+b" and "w" do.
  if (mode[0] != 'r' || strchr(mode, '+') != nullptr) ++stdio_DiskChangesCount;
  tFATFILE* pStream = AllocStream();
  if (pStream == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  tIORes Res = FAT_fopen(&stdio_FATFS, &pStream->FATFile, filename, mode);
  if (Res != ior_OK) {
    // A stream whose open failed must leave the list, or flushall and fcloseall would pass it to
    // the engine. errno is set after the release, so nothing done there can replace it.
    ReleaseStream(pStream);
    errno = stdio_Err2ErrNo(Res);
    return nullptr;
  }
  if (pStream->FATFile.IsCreated) stdio_NoteFileMade(&pStream->FATFile);
  return pStream;
}

// The stream is freed even when the engine reports a failure. After -1 the caller must neither use
// it nor close it again.
int16_t fclose(FILE* stream) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(stream == nullptr)) return -1;
  tIORes Res = FAT_fclose(&stdio_FATFS, &stream->FATFile);
  ReleaseStream(stream);
  return Succeeded(Res) ? 0 : -1;
}

int16_t _fabandon(FILE* stream) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(stream == nullptr)) return -1;
  FAT_fabandon(&stdio_FATFS, &stream->FATFile);
  ReleaseStream(stream);
  return 0;
}

int16_t _fgiveupold(FILE* stream) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(stream == nullptr)) return -1;
  tIORes Res = FAT_GiveUpReplacedData(&stdio_FATFS, &stream->FATFile);
  return Succeeded(Res) ? 0 : -1;
}

// Reads a flag in the stream itself and asks the engine nothing, so it has to be called before
// fclose or _fabandon frees the stream. A null stream gives 0.
int16_t _foldgone(FILE* stream) { return stream != nullptr && stream->FATFile.IsReplacedDataGone ? 1 : 0; }

int16_t fcloseall() {
  if (!stdio_IsFATFSInit) return -1;
  int16_t Closed = 0;
  bool Failed = false;
  while (stdio_pLastFile != nullptr) {
    // The loop ends because fclose takes the head off the list whatever its result. One failed
    // close is remembered but does not keep the others from being closed.
    if (fclose(stdio_pLastFile) != 0) Failed = true;
    ++Closed;
  }
  return Failed ? -1 : Closed;
}

int16_t fflush(FILE* stream) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(stream == nullptr)) return -1;
  tIORes Res = FAT_fflush(&stdio_FATFS, &stream->FATFile);
  return Succeeded(Res) ? 0 : -1;
}

// Returns how many streams were visited, not how many were flushed: a failed fflush shows only in
// errno, and the walk goes on.
int16_t flushall() {
  if (!stdio_IsFATFSInit) return 0;
  int16_t Visited = 0;
  for (tFATFILE* p = stdio_pLastFile; p != nullptr; p = p->pPrev) {
    fflush(p);
    ++Visited;
  }
  return Visited;
}

// A failure gives 0 even if some items had already arrived; a caller that wants those uses
// _freadsome.
uint16_t fread(void* ptr, uint16_t size, uint16_t n, FILE* stream) {
  if (!stdio_IsFATFSInit) return 0;
  if (IsRefusedArgument(ptr == nullptr || stream == nullptr)) return 0;
  uint16_t Items;
  tIORes Res = FAT_fread(&stdio_FATFS, ptr, size, n, &stream->FATFile, &Items);
  return Succeeded(Res) ? Items : 0;
}

uint16_t _freadsome(void* ptr, uint16_t n, FILE* stream) {
  if (!stdio_IsFATFSInit) return 0;
  if (IsRefusedArgument(ptr == nullptr || stream == nullptr)) return 0;
  uint16_t Count;
  tIORes Res = FAT_fread(&stdio_FATFS, ptr, 1, n, &stream->FATFile, &Count);
  // The result is dropped on purpose: the count goes back on failure as well, with errno set
  // beside it. This relies on FAT_fread storing the count in both cases.
  Succeeded(Res);
  return Count;
}

uint16_t fwrite(const void* ptr, uint16_t size, uint16_t n, FILE* stream) {
  if (!stdio_IsFATFSInit) return 0;
  if (IsRefusedArgument(ptr == nullptr || stream == nullptr)) return 0;
  ++stdio_DiskChangesCount;
  uint16_t Items;
  tIORes Res = FAT_fwrite(&stdio_FATFS, ptr, size, n, &stream->FATFile, &Items);
  return Succeeded(Res) ? Items : 0;
}

int32_t ftell(FILE* stream) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(stream == nullptr)) return -1;
  uint32_t Position;
  tIORes Res = FAT_ftell(&stdio_FATFS, &stream->FATFile, &Position);
  return Succeeded(Res) ? static_cast<int32_t>(Position) : -1;
}

int32_t _fsize(FILE* stream) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(stream == nullptr)) return -1;
  uint32_t Size;
  tIORes Res = FAT_fsize(&stdio_FATFS, &stream->FATFile, &Size);
  return Succeeded(Res) ? static_cast<int32_t>(Size) : -1;
}

// Every failure reads as the end of the file, so a loop that runs until feof stops on an error
// instead of spinning.
int16_t feof(FILE* stream) {
  if (!stdio_IsFATFSInit) return 1;
  if (IsRefusedArgument(stream == nullptr)) return 1;
  int16_t IsEOF = 1;
  tIORes Res = FAT_feof(&stdio_FATFS, &stream->FATFile, &IsEOF);
  return Succeeded(Res) ? IsEOF : 1;
}

int16_t fseek(FILE* stream, int32_t offset, int16_t whence) {
  if (!stdio_IsFATFSInit) return -1;
  // ftell also refuses a null stream, which is why stream is used below without a test of its own.
  int32_t CurPos = ftell(stream);
  if (CurPos < 0) return -1;
  int32_t FileSize = _fsize(stream);
  if (FileSize < 0) return -1;
  // Sums in unsigned arithmetic wrap instead of overflowing; a result at or above 2 GB reads as
  // negative and is refused, as a position before the start is.
  uint32_t Base;
  switch (whence) {
    case 0: Base = 0; break;
    case 1: Base = static_cast<uint32_t>(CurPos); break;
    case 2: Base = static_cast<uint32_t>(FileSize); break;
    default: errno = EINVAL; return -1;
  }
  // From position 100 an offset of -150 wraps to 4294967246, which reads as -50 and is refused; an
  // offset of -40 gives 60. A position past the end of the file is not refused here but left to
  // the engine.
  int32_t NewPos = static_cast<int32_t>(Base + static_cast<uint32_t>(offset));
  if (NewPos < 0) {
    errno = ERANGE;
    return -1;
  }
  tIORes Res = FAT_fseek(&stdio_FATFS, &stream->FATFile, static_cast<uint32_t>(NewPos));
  return Succeeded(Res) ? 0 : -1;
}

void rewind(FILE* stream) {
  if (!stdio_IsFATFSInit) return;
  if (stream == nullptr) {
    errno = EINVAL;
    return;
  }
  tIORes Res = FAT_rewind(&stdio_FATFS, &stream->FATFile);
  Succeeded(Res);
}

int16_t fgetpos(FILE* stream, int32_t* pos) {
  int32_t Position = ftell(stream);
  if (Position < 0) return 1;
  if (IsRefusedArgument(pos == nullptr)) return 1;
  *pos = Position;
  return 0;
}

int16_t fsetpos(FILE* stream, int32_t* pos) {
  if (!stdio_IsFATFSInit) return 1;
  if (IsRefusedArgument(pos == nullptr)) return 1;
  // Position 0 as the base makes the stored value absolute. fseek's -1 becomes 1, the failure
  // value fgetpos uses too.
  return fseek(stream, *pos, 0) == 0 ? 0 : 1;
}

int16_t fgetc(FILE* stream) {
  if (!stdio_IsFATFSInit) return EOF;
  uint8_t Ch;
  // The byte is held unsigned, so 0xFF comes back as 255 and is not taken for EOF. A null stream
  // skips this path and is refused in feof.
  if (stream != nullptr && FAT_ReadBuffered(&stdio_FATFS, &stream->FATFile, &Ch, 1, -1) == 1) return Ch;
  if (feof(stream)) return EOF;
  if (fread(&Ch, 1, 1, stream) != 1) return EOF;
  return Ch;
}

int16_t fputc(int16_t ch, FILE* stream) {
  if (!stdio_IsFATFSInit) return EOF;
  uint8_t Ch = static_cast<uint8_t>(ch);
  if (fwrite(&Ch, 1, 1, stream) != 1) return EOF;
  return Ch;
}

// Reads at most n - 1 characters, keeps the newline and always leaves room for the closing zero.
// With n = 1 nothing is read and an empty string is returned.
char* fgets(char* s, int16_t n, FILE* stream) {
  if (!stdio_IsFATFSInit) return nullptr;
  if (IsRefusedArgument(s == nullptr)) return nullptr;
  int16_t Stored = 0;
  bool HitEOF = false;
  while (Stored < n - 1) {
    // The part of a line inside the buffered sector comes in one piece; fgetc fetches the rest.
    uint16_t Room = static_cast<uint16_t>(n - 1 - Stored);
    uint16_t Count = stream != nullptr ? FAT_ReadBuffered(&stdio_FATFS, &stream->FATFile, s + Stored, Room, '\n') : 0;
    if (Count != 0) {
      Stored = static_cast<int16_t>(Stored + Count);
      // A piece that does not end in the newline stopped at the room left or at the end of the
      // buffered bytes; the loop condition tells which.
      if (s[Stored - 1] == '\n') break;
      continue;
    }
    int16_t Ch = fgetc(stream);
    if (Ch == EOF) {
      HitEOF = true;
      break;
    }
    s[Stored++] = static_cast<char>(Ch);
    if (Ch == '\n') break;
  }
  // fgetc gives EOF for a read error too, so a line cut short by either one is returned as far as
  // it got, and null comes only when nothing was stored.
  if (HitEOF && Stored == 0) return nullptr;
  s[Stored] = '\0';
  return s;
}

int16_t fputs(const char* s, FILE* stream) {
  if (!stdio_IsFATFSInit) return EOF;
  // An empty string is refused because the return value is the last character written, and there
  // is none.
  if (IsRefusedArgument(IsEmptyName(s))) return EOF;
  uint16_t Len = strlen(s);
  if (fwrite(s, 1, Len, stream) != Len) return EOF;
  return static_cast<uint8_t>(s[Len - 1]);
}

int16_t unlink(const char* filename) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(filename))) return -1;
  tIORes Res = FAT_unlink(&stdio_FATFS, filename);
  return Succeeded(Res) ? 0 : -1;
}

int16_t remove(const char* filename) { return unlink(filename); }

// Has three outcomes: 0 for success, -1 with errno for a failure, and 1 when the engine asks for
// pending removals to be settled first. MustSettleFirst is looked at only after ior_OK, as it has
// no value of its own before the call.
int16_t _unlinklater(const char* filename) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(filename))) return -1;
  int16_t MustSettleFirst;
  tIORes Res = FAT_unlinkLater(&stdio_FATFS, filename, &MustSettleFirst);
  if (Res == ior_OK && MustSettleFirst) return 1;
  return Succeeded(Res) ? 0 : -1;
}

// The count is cleared before the engine check, so it is defined even while the engine is down;
// pCount must therefore never be null.
uint16_t _settleremovals(uint16_t* pCount) {
  *pCount = 0;
  if (!stdio_IsFATFSInit) return 0;
  return FAT_SettleRemovals(&stdio_FATFS, pCount);
}

int16_t mkdir(const char* path) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(path))) return -1;
  ++stdio_DiskChangesCount;
  tIORes Res = FAT_mkdir(&stdio_FATFS, path, static_cast<tModeT>(0));
  return Succeeded(Res) ? 0 : -1;
}

int16_t rmdir(const char* path) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(path))) return -1;
  ++stdio_DiskChangesCount;
  tIORes Res = FAT_rmdir(&stdio_FATFS, path);
  return Succeeded(Res) ? 0 : -1;
}

int16_t chdir(const char* dirname) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(dirname))) return -1;
  tIORes Res = FAT_chdir(&stdio_FATFS, dirname, 0);
  return Succeeded(Res) ? 0 : -1;
}

char* getcwd(char* buffer, int16_t max) {
  if (!stdio_IsFATFSInit) return nullptr;
  // Checked before the cast below, which would turn a negative max into a large allocation size.
  if (IsRefusedArgument(max <= 0)) return nullptr;
  bool IsAllocatedHere = false;
  if (buffer == nullptr) {
    buffer = static_cast<char*>(malloc(static_cast<uint16_t>(max)));
    if (buffer == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    // A buffer allocated here belongs to the caller after success and is to be freed by it; only
    // on failure is it freed here. A buffer passed in is never freed.
    IsAllocatedHere = true;
  }
  if (!Succeeded(FAT_getcwd(&stdio_FATFS, buffer, max))) {
    if (IsAllocatedHere) free(buffer);
    return nullptr;
  }
  return buffer;
}

int16_t access(const char* filename, int16_t amode) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(filename))) return -1;
  tAccessMode Mode = am_F_OK;
  // Only one mode reaches the engine, the first that matches: 6, read and write together, asks for
  // write alone, and 0 asks for am_F_OK.
  if (amode & 1)
    Mode = am_X_OK;
  else if (amode & 2)
    Mode = am_W_OK;
  else if (amode & 4)
    Mode = am_R_OK;
  tIORes Res = FAT_access(&stdio_FATFS, filename, Mode);
  return Succeeded(Res) ? 0 : -1;
}

int16_t _canreplace(const char* filename, uint32_t size) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(filename))) return -1;
  int16_t Room;
  if (!Succeeded(FAT_CanReplaceFile(&stdio_FATFS, filename, size, &Room))) return -1;
  // 0 means the new file fits beside the old one, 1 that the old one must be removed first. With
  // 4096-byte clusters, 10000 bytes need 3: one free and two in the old file give 1, none free and
  // two in the old file give -1. A missing file or a read-only disk also gives 0, so the open can
  // still fail.
  return Room == FAT_ROOM_IN_OLD_FILE ? 1 : 0;
}

int16_t stat(const char* path, struct stat* statbuf) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(statbuf == nullptr)) return -1;
  // Cleared before the path is checked, so a refused path or a failed lookup leaves zeros and not
  // old contents.
  memset(statbuf, 0, sizeof(*statbuf));
  if (IsRefusedArgument(IsEmptyName(path))) return -1;
  tFATFileStatus Status;
  tIORes Res = FAT_stat(&stdio_FATFS, path, &Status);
  if (!Succeeded(Res)) return -1;
  stdio_FileStatusToStat(&Status, statbuf);
  return 0;
}

void stdio_FileStatusToStat(const tFATFileStatus* pStatus, struct stat* statbuf) {
  const tFATFileStatus& Status = *pStatus;
  uint16_t Attribute = static_cast<uint16_t>(Status.Attribute);
  // The directory bit is tested first, so a directory's read-only attribute has no effect on its
  // mode.
  if (Attribute & dea_DIRECTORY) {
    statbuf->st_mode = static_cast<uint16_t>(S_IFDIR | uint16_t{mt_S_IRUSR} | uint16_t{mt_S_IXUSR});
  } else if (Attribute & dea_VOLUME_ID) {
    statbuf->st_mode = 0;
  } else {
    statbuf->st_mode = static_cast<uint16_t>(S_IFREG | uint16_t{mt_S_IRUSR});
    if (!(Attribute & dea_READ_ONLY)) statbuf->st_mode |= mt_S_IWUSR;
  }
  statbuf->st_dev = Status.DiskNo;
  statbuf->st_rdev = Status.DiskNo;
  statbuf->st_nlink = 1;
  statbuf->st_size = Status.FileSize;

  struct tm Time;
  memset(&Time, 0, sizeof(Time));
  // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2. utime adds
  // the same amounts back.
  Time.tm_year = static_cast<int16_t>(Status.Year - 1900);
  Time.tm_mon = static_cast<int16_t>(Status.Month - 1);
  Time.tm_mday = static_cast<int16_t>(Status.Day);
  Time.tm_hour = static_cast<int16_t>(Status.Hour);
  Time.tm_min = static_cast<int16_t>(Status.Minute);
  Time.tm_sec = static_cast<int16_t>(Status.Second);
  time_t Seconds = mktime(&Time);
  // The status carries a single time, so all three fields get it.
  statbuf->st_atime = Seconds;
  statbuf->st_mtime = Seconds;
  statbuf->st_ctime = Seconds;
}

int16_t chmod(const char* path, int16_t amode) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(path))) return -1;
  // Only the owner's write bit is passed on; all other bits of amode are ignored.
  tModeT Mode = (amode & mt_S_IWUSR) ? mt_S_IWUSR : static_cast<tModeT>(0);
  ++stdio_DiskChangesCount;
  tIORes Res = FAT_chmod(&stdio_FATFS, path, Mode);
  return Succeeded(Res) ? 0 : -1;
}

int16_t utime(const char* path, const utimbuf* times) {
  if (!stdio_IsFATFSInit) return -1;
  if (IsRefusedArgument(IsEmptyName(path) || times == nullptr)) return -1;
  // The entry's date counts years from 1980 and the engine stores the fields masked: an earlier
  // time (or the -1 of one that could not be computed) would come back as some other year. The
  // value is read as unsigned, as the calendar reads it, so times after 2038 are kept.
  if (times->modtime == -1 || static_cast<uint32_t>(times->modtime) < static_cast<uint32_t>(kFirstFATTime)) {
    // The -1 needs its own test above: read as unsigned it is 4294967295, far past the 1980 limit.
    errno = ERANGE;
    return -1;
  }
  const struct tm* pTime = localtime(&times->modtime);
  ++stdio_DiskChangesCount;
  tIORes Res = FAT_utime(&stdio_FATFS, path, static_cast<uint16_t>(pTime->tm_year + 1900),
                         static_cast<uint16_t>(pTime->tm_mon + 1), static_cast<uint16_t>(pTime->tm_mday),
                         static_cast<uint16_t>(pTime->tm_hour), static_cast<uint16_t>(pTime->tm_min),
                         static_cast<uint16_t>(pTime->tm_sec));
  return Succeeded(Res) ? 0 : -1;
}

void _dos_getdrive(uint16_t* drive) {
  if (!stdio_IsFATFSInit || drive == nullptr) return;
  tIORes Res = FAT_dos_getdrive(&stdio_FATFS, drive);
  Succeeded(Res);
}

void _dos_setdrive(uint16_t drive, uint16_t* ndrives) {
  if (!stdio_IsFATFSInit) return;
  tIORes Res = FAT_dos_setdrive(&stdio_FATFS, drive, ndrives);
  Succeeded(Res);
}

// Drives count from 1 in _dos_getdrive and from 0 here, so drive 3 is disk 2. While the engine is
// down nothing is stored, and the starting 0 gives -1.
int16_t getdisk() {
  uint16_t Drive = 0;
  _dos_getdrive(&Drive);
  return static_cast<int16_t>(Drive - 1);
}

// Returns the drive count and not a success flag; a failed change shows in errno. While the engine
// is down the count stays 0.
int16_t setdisk(int16_t disk) {
  uint16_t Count = 0;
  _dos_setdrive(static_cast<uint16_t>(disk + 1), &Count);
  return static_cast<int16_t>(Count);
}

}  // namespace korvane
