// The binding of the engine to the platform: owns the engine context, hands the engine its
// platform callbacks (BIOS disk services, the real-time clock, a log sink that discards) and
// translates engine results into errno codes.
#include "stdio/mystdio.h"

#include "conio/conio.h"
#include "platform.h"
#include "startup/startup.h"
#include "stdio/errno.h"
#include "stdio/int13h.h"
#include "stdio/stdio.h"
#include "time/biostime.h"
#include "time/time.h"

namespace korvane {

tFATFS stdio_FATFS;
int16_t stdio_IsFATFSInit = 0;
int16_t errno = 0;

namespace {

// The floppy idle time after which the medium may have been exchanged.
constexpr int32_t kFloppyIdleSeconds = 2;

// The clock of the idle test. A floppy is exchanged while the system waits for the user, for the
// next command line or for a key; within one command line every floppy access counts as made at
// one moment, the first the clock showed after such a wait. So the clock is read at most once
// per command line or key wait, not for every sector and cache hit; recorded access times are
// never later than the real ones, so no idle interval of 2 seconds goes unnoticed.
struct tFloppyClock {
  int16_t IsRead;          // Now holds a reading taken since the last flush or bring-up
  uint16_t KeyWaitsCount;  // conio_KeyWaitsCount when Now was read
  int32_t Now;
};
tFloppyClock FloppyClock;

int32_t FloppyClockNow() {
  if (FloppyClock.IsRead == 0 || FloppyClock.KeyWaitsCount != conio_KeyWaitsCount) {
    FloppyClock.Now = time(nullptr);
    FloppyClock.KeyWaitsCount = conio_KeyWaitsCount;
    FloppyClock.IsRead = 1;
  }
  return FloppyClock.Now;
}

int16_t DoesDriveExist(tFATFS*, uint8_t Drive) { return BIOS_IsDrivePresent(Drive); }

// The engine's buffers are in the program's data: their far address is the data segment and the
// pointer's offset. Runs of sectors go to the BIOS whole.
tIORes ReadSectorLBA(tFATFS*, const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                     void* pBuf) {
  return BIOS_ReadSectorRun(pVolume, Drive, LBA, SectorCount, FarPtr(pBuf));
}

tIORes WriteSectorLBA(tFATFS*, const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                      void* pBuf) {
  return BIOS_WriteSectorRun(pVolume, Drive, LBA, SectorCount, FarPtr(pBuf));
}

// A directory entry holds the years 1980 to 2107 and the engine stores each field masked, so a
// reading outside them (a clock set before 1980, a century the entry cannot count, a clock that
// does not answer) would date new entries in some other year. They get the first moment an
// entry can hold instead.
bool IsFATDateAndTime(uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour, uint16_t Minute, uint16_t Second) {
  return Year >= 1980 && Year <= 2107 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= 31 && Hour <= 23 &&
         Minute <= 59 && Second <= 59;
}

void GetDateAndTime(tFATFS*, uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay, uint16_t* pHour, uint16_t* pMinute,
                    uint16_t* pSecond) {
  _GetDateAndTime(pYear, pMonth, pDay, pHour, pMinute, pSecond);
  if (IsFATDateAndTime(*pYear, *pMonth, *pDay, *pHour, *pMinute, *pSecond)) return;
  *pYear = 1980;
  *pMonth = 1;
  *pDay = 1;
  *pHour = 0;
  *pMinute = 0;
  *pSecond = 0;
}

int16_t IsFloppyTooLongUnaccessed(tFATFS*, int32_t LastTime, int32_t* pNewTime) {
  int32_t Now = FloppyClockNow();
  if (pNewTime != nullptr) *pNewTime = Now;
  // Unsigned subtraction wraps like the 16-bit PC's 32-bit arithmetic; the cast back gives the
  // signed difference without overflow being undefined.
  int32_t Elapsed = static_cast<int32_t>(static_cast<uint32_t>(Now) - static_cast<uint32_t>(LastTime));
  return Elapsed >= kFloppyIdleSeconds ? 1 : 0;
}

// The shell has no use for the engine's diagnostics: their failures reach it as results.
void _printf(tFATFS*, const char*, ...) {}

}  // namespace

int16_t stdio_InitFATFS() {
  if (stdio_IsFATFSInit != 0) return stdio_IsFATFSInit;
  FloppyClock.IsRead = 0;
  stdio_IsFATFSInit = FAT_Init(&stdio_FATFS, KV_FAR_CALLBACK(DoesDriveExist), KV_FAR_CALLBACK(ReadSectorLBA),
                               KV_FAR_CALLBACK(WriteSectorLBA), KV_FAR_CALLBACK(GetDateAndTime),
                               KV_FAR_CALLBACK(IsFloppyTooLongUnaccessed), KV_FAR_CALLBACK(_printf),
                               static_cast<int16_t>(FATBootDiskHint));
  return stdio_IsFATFSInit;
}

int16_t stdio_FlushFATFS() {
  if (stdio_IsFATFSInit == 0) return 0;
  flushall();
  int16_t Res = FAT_Flush(&stdio_FATFS) != 0 ? 1 : 0;
  // the command line is over: the next floppy access comes after the wait for the next one
  FloppyClock.IsRead = 0;
  return Res;
}

static int16_t HasMediaChanged(uint8_t Drive) { return BIOS_HasMediaChanged(Drive) == bmc_CHANGED ? 1 : 0; }

void stdio_NoticeChangedMedia() {
  if (platform_MayDisksChangeBehind() && stdio_IsFATFSInit != 0) FAT_CheckMediaChanges(&stdio_FATFS, HasMediaChanged);
}

int16_t stdio_DoneFATFS() {
  if (stdio_IsFATFSInit == 0) return 0;
  bool Failed = fcloseall() == -1;
  if (FAT_Done(&stdio_FATFS) == 0) Failed = true;
  return Failed ? 0 : 1;
}

int16_t stdio_Err2ErrNo(tIORes Res) {
  static const int16_t aErrNoOfRes[] = {
      0,       // ior_OK
      -1,      // ior_FILE_FOUND
      -1,      // ior_DIR_FOUND
      ENOENT,  // ior_NOT_FOUND
      -1,      // ior_NO_MORE_FILES
      EEXIST,  // ior_ALREADY_EXISTS
      ENOENT,  // ior_BAD_NAME
      EACCES,  // ior_PROHIBITED
      -1,      // ior_NO_SPACE
      ENOMEM,  // ior_NO_MEM
      ERANGE,  // ior_ARGUMENT_OUT_OF_RANGE
      EINVAL,  // ior_INVALID_ARGUMENT
      -1,      // ior_ERR_IO
      ENODEV,  // ior_ERR_MEDIA_CHANGED
               // ior_ERR_CORRUPT and any other: -1, a damaged disk as a failed transfer
  };
  uint16_t Index = static_cast<uint16_t>(Res);
  if (Index >= sizeof(aErrNoOfRes) / sizeof(aErrNoOfRes[0])) return -1;
  return aErrNoOfRes[Index];
}

}  // namespace korvane
