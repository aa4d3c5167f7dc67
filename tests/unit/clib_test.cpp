// The C library over the engine, on a real floppy image in the virtual PC: the binding's result
// translation, idle test and life cycle; streams and their list; positions; characters and
// lines; status and attributes; drives; directory streams.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/shell/inprocess.h"

#include "conio/conio.h"
#include "stdio/dirent.h"
#include "stdio/dos.h"
#include "stdio/errno.h"
#include "stdio/mystdio.h"
#include "stdio/stat.h"
#include "stdio/stdio.h"
#include "stdio/unistd.h"
#include "shell/korvane.h"
#include "stdlib/stdlib.h"

// Inside the system's namespace its C library hides the host's functions of the same names.
namespace korvane {
namespace {

const char* const kFloppy = "put AB.TXT 'AB\\nC'; put RO.TXT 'ro\\n'; mattrib -i a.img +r ::RO.TXT; "
                            "put W.TXT '0123456789'; mmd -i a.img ::SUB";

TEST(Err2ErrNo, EveryEngineResult) {
  const struct {
    int16_t Res;
    int16_t ErrNo;
  } cases[] = {
      {ior_OK, 0},
      {ior_FILE_FOUND, -1},
      {ior_DIR_FOUND, -1},
      {ior_NOT_FOUND, ENOENT},
      {ior_NO_MORE_FILES, -1},
      {ior_ALREADY_EXISTS, EEXIST},
      {ior_BAD_NAME, ENOENT},
      {ior_PROHIBITED, EACCES},
      {ior_NO_SPACE, -1},
      {ior_NO_MEM, ENOMEM},
      {ior_ARGUMENT_OUT_OF_RANGE, ERANGE},
      {ior_INVALID_ARGUMENT, EINVAL},
      {ior_ERR_IO, -1},
      {ior_ERR_MEDIA_CHANGED, ENODEV},
      {ior_ERR_CORRUPT, -1},  // a damaged disk reads as a failed transfer does
      {15, -1},
      {-1, -1},
      {-32768, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Res);
    EXPECT_EQ(stdio_Err2ErrNo(static_cast<tIORes>(c.Res)), c.ErrNo);
  }
}

class Clib : public kvshell::InProcess {};

TEST_F(Clib, DownEngineFailsEverythingWithoutTouchingErrno) {
  errno = 77;
  struct stat St;
  utimbuf Times{0, 0};
  char aBuf[16];
  EXPECT_EQ(stdio_FlushFATFS(), 0);
  EXPECT_EQ(stdio_DoneFATFS(), 0);
  EXPECT_EQ(fopen("A:\\AB.TXT", "rb"), nullptr);
  EXPECT_EQ(fclose(nullptr), -1);
  EXPECT_EQ(opendir("A:\\"), nullptr);
  EXPECT_EQ(stat("A:\\AB.TXT", &St), -1);
  EXPECT_EQ(utime("A:\\AB.TXT", &Times), -1);
  EXPECT_EQ(getcwd(aBuf, sizeof aBuf), nullptr);
  EXPECT_EQ(mkdir("A:\\X"), -1);
  EXPECT_EQ(getdisk(), -1);
  EXPECT_EQ(setdisk(0), 0);
  EXPECT_EQ(errno, 77);
}

TEST_F(Clib, BringUpOnceFlushAndShutDown) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  size_t Calls = vpc_CountCalls(0x13);
  EXPECT_EQ(stdio_InitFATFS(), 1);  // no second FAT_Init: no disk access at all
  EXPECT_EQ(vpc_CountCalls(0x13), Calls);
  EXPECT_EQ(stdio_FlushFATFS(), 1);
  EXPECT_EQ(stdio_DoneFATFS(), 1);
}

TEST_F(Clib, FloppyIdleTestIsTwoSecondsOrMore) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  auto IsIdle = stdio_FATFS.pIsFloppyTooLongUnaccessed;
  int32_t Now = 0;
  IsIdle(&stdio_FATFS, 0, &Now);
  ASSERT_GT(Now, 0);
  const struct {
    int32_t LastTime;
    int16_t Idle;
  } cases[] = {{Now, 0}, {Now - 1, 0}, {Now - 2, 1}, {Now - 1000, 1}, {Now + 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Now - c.LastTime);
    int32_t Stored = -7;
    EXPECT_EQ(IsIdle(&stdio_FATFS, c.LastTime, &Stored), c.Idle);
    EXPECT_EQ(Stored, Now);
    EXPECT_EQ(IsIdle(&stdio_FATFS, c.LastTime, nullptr), c.Idle);
  }
}

// The engine asks the idle test at every floppy transfer and cache hit; the clock behind it is
// read once per command line (the flush ends one) or key wait, never more.
TEST_F(Clib, FloppyIdleClockIsReadOncePerCommandLineOrKeyWait) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  auto IsIdle = stdio_FATFS.pIsFloppyTooLongUnaccessed;
  vpc_FreezeClock({2024, 5, 17, 12, 0, 0});
  vpc_ClearCalls();
  ASSERT_EQ(stdio_FlushFATFS(), 1);
  int32_t First = 0;
  IsIdle(&stdio_FATFS, 0, &First);
  size_t OneReading = vpc_CountCalls(0x1A);
  ASSERT_GT(OneReading, 0u);
  vpc_FreezeClock({2024, 5, 17, 12, 0, 9});
  for (int i = 0; i < 10; ++i) {
    int32_t Now = 0;
    EXPECT_EQ(IsIdle(&stdio_FATFS, First, &Now), 0);
    EXPECT_EQ(Now, First);
    EXPECT_EQ(IsIdle(&stdio_FATFS, First - 1, nullptr), 0);
  }
  EXPECT_EQ(vpc_CountCalls(0x1A), OneReading);

  // a key wait: time went by, and the next test reads the clock again, once
  vpc_FeedKeys("x");
  EXPECT_EQ(getch(), 'x');
  int32_t AfterKey = 0;
  EXPECT_EQ(IsIdle(&stdio_FATFS, First, &AfterKey), 1);
  EXPECT_EQ(AfterKey, First + 9);
  EXPECT_EQ(IsIdle(&stdio_FATFS, AfterKey - 1, nullptr), 0);
  EXPECT_EQ(vpc_CountCalls(0x1A), 2 * OneReading);

  // the end of a command line
  vpc_FreezeClock({2024, 5, 17, 12, 0, 10});
  ASSERT_EQ(stdio_FlushFATFS(), 1);
  int32_t NextLine = 0;
  EXPECT_EQ(IsIdle(&stdio_FATFS, AfterKey, &NextLine), 0);
  EXPECT_EQ(NextLine, First + 10);
  EXPECT_EQ(IsIdle(&stdio_FATFS, AfterKey - 1, nullptr), 1);
  EXPECT_EQ(vpc_CountCalls(0x1A), 3 * OneReading);
}

// The engine dates what it creates from the clock; a reading that no directory entry can hold
// (before 1980, after 2107, or no answer at all) dates it 1980-01-01 00:00:00 rather than a
// year made up by the entry's masked fields.
TEST_F(Clib, NewEntriesGetTheClockOnlyWhenAnEntryCanHoldIt) {
  AttachFloppy(kFloppy);
  const struct {
    const char* Clock;  // null: the clock does not answer
    time_t Stamped;
  } cases[] = {
      {"2024-02-29 23:59:58", 1709251198}, {"1980-01-01 00:00:00", 315532800}, {"1979-12-31 23:59:59", 315532800},
      {"1975-06-01 10:00:00", 315532800},  {"2150-01-01 00:00:00", 315532800}, {nullptr, 315532800},
  };
  int Made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clock != nullptr ? c.Clock : "no clock");
    tVpcClock Moment;
    if (c.Clock != nullptr) {
      ASSERT_TRUE(vpc_ParseClock(c.Clock, &Moment));
      vpc_FreezeClock(Moment);
    } else {
      vpc_FailClockReads(VPC_FOREVER);
    }
    if (stdio_IsFATFSInit == 0) {
      ASSERT_EQ(stdio_InitFATFS(), 1);
    }
    std::string Name = "A:\\N" + std::to_string(++Made) + ".TXT";
    FILE* f = fopen(Name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fputs("x", f), 'x');
    ASSERT_EQ(fclose(f), 0);
    std::string Dir = "A:\\D" + std::to_string(Made);
    ASSERT_EQ(mkdir(Dir.c_str()), 0);
    struct stat St;
    ASSERT_EQ(stat(Name.c_str(), &St), 0);
    EXPECT_EQ(St.st_mtime, c.Stamped);
    ASSERT_EQ(stat(Dir.c_str(), &St), 0);
    EXPECT_EQ(St.st_mtime, c.Stamped);
  }
  vpc_FailClockReads(0);
}

TEST_F(Clib, OpenModesAndTheStreamList) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  for (const char* Mode : {"rb", "rt", "r"}) {
    SCOPED_TRACE(Mode);
    FILE* f = fopen("A:\\AB.TXT", Mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fsize(f), 4);
    EXPECT_EQ(fclose(f), 0);
  }
  errno = 0;
  EXPECT_EQ(fopen("A:\\AB.TXT", "q"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(stdio_pLastFile, nullptr);
  errno = 0;
  EXPECT_EQ(fopen("A:\\NOSUCH.TXT", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(fopen("", "rb"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(stdio_pLastFile, nullptr);

  errno = 0;
  EXPECT_EQ(fclose(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(fflush(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);

  // A file is open at most once; the open one is found through the stream list.
  FILE* a = fopen("A:\\AB.TXT", "rb");
  ASSERT_NE(a, nullptr);
  errno = 0;
  EXPECT_EQ(fopen("A:\\AB.TXT", "rb"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(unlink("A:\\AB.TXT"), -1);
  FILE* b = fopen("A:\\W.TXT", "rb");
  FILE* c = fopen("A:\\RO.TXT", "rb");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(flushall(), 3);
  EXPECT_EQ(fcloseall(), 3);
  EXPECT_EQ(stdio_pLastFile, nullptr);
  EXPECT_EQ(fcloseall(), 0);
}

// One write transfer of A: fails as a whole (every attempt of it).
void FailOneWrite() {
  tVpcDiskFault Fault;
  Fault.Function = 0x03;
  Fault.Count = 5;
  Fault.Status = 0x03;
  vpc_AddDiskFault(0, Fault);
}

TEST_F(Clib, CloseAllFreesEveryStreamWhenOneCloseFails) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const uint16_t HeapBefore = GetFreeHeapSize();
  FILE* a = fopen("A:\\A.TXT", "wb");
  FILE* b = fopen("A:\\B.TXT", "wb");
  FILE* c = fopen("A:\\C.TXT", "wb");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  // Only the middle stream holds data, so only its close writes a sector.
  ASSERT_EQ(fputs("data", b), 'a');
  FailOneWrite();
  EXPECT_EQ(fcloseall(), -1);
  EXPECT_EQ(stdio_pLastFile, nullptr);
  EXPECT_EQ(GetFreeHeapSize(), HeapBefore);
  // The engine reports the refused write once more, at the flush after it.
  EXPECT_EQ(stdio_DoneFATFS(), 0);
}

TEST_F(Clib, ShutdownAfterAFailedCloseStillWritesTheCaches) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  FILE* f = fopen("A:\\NEW.TXT", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fputs("data", f), 'a');
  FailOneWrite();
  EXPECT_EQ(stdio_DoneFATFS(), 0);
  EXPECT_EQ(stdio_pLastFile, nullptr);
  // The engine's shutdown ran after the failed close: the new entry reached the disk.
  EXPECT_EQ(Mtools("mdir -b -/ -i a.img ::").Out, "::/AB.TXT\n::/RO.TXT\n::/W.TXT\n::/SUB/\n::/NEW.TXT\n");
}

TEST_F(Clib, SeekingAndPositions) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  FILE* f = fopen("A:\\W.TXT", "rb");
  ASSERT_NE(f, nullptr);
  errno = 0;
  EXPECT_EQ(fseek(f, -1, 0), -1);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(fseek(f, 0, 3), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fseek(f, 0, 2), 0);
  EXPECT_EQ(ftell(f), 10);
  EXPECT_TRUE(feof(f));
  EXPECT_EQ(fgetc(f), EOF);
  EXPECT_EQ(fseek(f, -3, 1), 0);
  EXPECT_EQ(fgetc(f), '7');
  int32_t Pos = 0;
  EXPECT_EQ(fgetpos(f, &Pos), 0);
  EXPECT_EQ(Pos, 8);
  EXPECT_EQ(fgetpos(f, nullptr), 1);
  Pos = 2;
  EXPECT_EQ(fsetpos(f, &Pos), 0);
  EXPECT_EQ(fgetc(f), '2');
  rewind(f);
  EXPECT_EQ(ftell(f), 0);
  // Beyond the end of a file opened for reading the engine refuses.
  errno = 0;
  EXPECT_EQ(fseek(f, 11, 0), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(fclose(f), 0);
}

TEST_F(Clib, LinesAndCharacters) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  FILE* f = fopen("A:\\AB.TXT", "rb");
  ASSERT_NE(f, nullptr);
  char s[8] = "xxxxxxx";
  EXPECT_EQ(fgets(s, 1, f), s);  // nothing read
  EXPECT_STREQ(s, "");
  EXPECT_EQ(ftell(f), 0);
  EXPECT_EQ(fgets(s, 5, f), s);
  EXPECT_STREQ(s, "AB\n");
  EXPECT_EQ(fgets(s, 5, f), s);
  EXPECT_STREQ(s, "C");
  EXPECT_EQ(fgets(s, 5, f), nullptr);
  EXPECT_EQ(fclose(f), 0);

  FILE* w = fopen("A:\\NEW.TXT", "wb");
  ASSERT_NE(w, nullptr);
  errno = 0;
  EXPECT_EQ(fputs("", w), EOF);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fputs("Error\n", w), '\n');
  EXPECT_EQ(fputc(0x141, w), 0x41);  // the low 8 bits
  EXPECT_EQ(fclose(w), 0);
  EXPECT_EQ(stdio_DoneFATFS(), 1);
  EXPECT_EQ(Mtools("mtype -i a.img ::NEW.TXT").Out, "Error\nA");
}

TEST_F(Clib, StatModesAndTimes) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const struct {
    const char* Path;
    uint16_t Mode;
    uint32_t Size;
  } cases[] = {
      {"A:\\RO.TXT", 0x8100, 3},
      {"A:\\W.TXT", 0x8180, 10},
      {"A:\\SUB", 0x4140, 0},
      {"A:\\", 0x4140, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    struct stat St;
    ASSERT_EQ(stat(c.Path, &St), 0);
    EXPECT_EQ(St.st_mode, c.Mode);
    EXPECT_EQ(St.st_size, c.Size);
    EXPECT_EQ(St.st_nlink, 1);
    EXPECT_EQ(St.st_dev, 0);
    EXPECT_EQ(St.st_atime, St.st_mtime);
    EXPECT_EQ(St.st_ctime, St.st_mtime);
  }
  struct stat St;
  ASSERT_EQ(stat("A:\\W.TXT", &St), 0);
  EXPECT_EQ(St.st_mtime, 1714564800);  // 2024-05-01 12:00:00, as mtools stored it
  ASSERT_EQ(stat("A:\\", &St), 0);
  EXPECT_EQ(St.st_mtime, 315532800);  // the root: 1980-01-01 00:00:00

  // A failed stat leaves the record zeroed.
  St.st_mode = 0xFFFF;
  errno = 0;
  EXPECT_EQ(stat("A:\\NOSUCH", &St), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(St.st_mode, 0);
  EXPECT_EQ(St.st_size, 0u);
}

TEST_F(Clib, MissingNamesAndRecordsAreInvalidArguments) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  struct stat St;
  utimbuf Times{0, 1714564800};
  const struct {
    const char* What;
    std::function<int16_t()> Call;
  } cases[] = {
      {"access null", [] { return access(nullptr, 0); }},
      {"access empty", [] { return access("", 0); }},
      {"stat null", [&] { return stat(nullptr, &St); }},
      {"stat empty", [&] { return stat("", &St); }},
      {"stat no record", [] { return stat("A:\\W.TXT", nullptr); }},
      {"chmod null", [] { return chmod(nullptr, 0); }},
      {"chmod empty", [] { return chmod("", 0); }},
      {"utime null", [&] { return utime(nullptr, &Times); }},
      {"utime empty", [&] { return utime("", &Times); }},
      {"utime no record", [] { return utime("A:\\W.TXT", nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    errno = 0;
    EXPECT_EQ(c.Call(), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST_F(Clib, AccessChmodAndUtime) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  EXPECT_EQ(access("A:\\RO.TXT", 0), 0);
  EXPECT_EQ(access("A:\\RO.TXT", 4), 0);
  errno = 0;
  EXPECT_EQ(access("A:\\RO.TXT", 6), -1);  // read and write: tested as a write request
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(access("A:\\W.TXT", 6), 0);

  // Only the write bit counts: 0x1FF without bit 7 is read-only.
  EXPECT_EQ(chmod("A:\\W.TXT", 0x17F), 0);
  struct stat St;
  ASSERT_EQ(stat("A:\\W.TXT", &St), 0);
  EXPECT_EQ(St.st_mode, 0x8100);
  EXPECT_EQ(chmod("A:\\W.TXT", 0x80), 0);
  ASSERT_EQ(stat("A:\\W.TXT", &St), 0);
  EXPECT_EQ(St.st_mode, 0x8180);

  utimbuf Times{0, 1262347506};  // 2010-01-01 12:05:06
  EXPECT_EQ(utime("A:\\W.TXT", &Times), 0);
  ASSERT_EQ(stat("A:\\W.TXT", &St), 0);
  EXPECT_EQ(St.st_mtime, 1262347506);
  EXPECT_EQ(stdio_DoneFATFS(), 1);
  EXPECT_EQ(Mtools("mdir -i a.img ::W.TXT | grep W").Out, "W        TXT        10 2010-01-01  12:05 \n");
}

// A FAT date holds the years 1980 to 2107: a time before 1980 (and the -1 of a time that could
// not be computed) is refused rather than stored as some other year, and the entry keeps its date.
TEST_F(Clib, UtimeTakesOnlyTimesAFATDateHolds) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const struct {
    time_t ModTime;
    int16_t Result;
    time_t Stored;
  } cases[] = {
      {-1, -1, 1714564800},        {0, -1, 1714564800}, {315532799, -1, 1714564800},  // 1979-12-31 23:59:59
      {315532800, 0, 315532800},                                                      // 1980-01-01 00:00:00
      {2147483646, 0, 2147483646},                                                    // 2038-01-19 03:14:06
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ModTime);
    utimbuf Times{0, 1714564800};
    ASSERT_EQ(utime("A:\\W.TXT", &Times), 0);
    Times.modtime = c.ModTime;
    errno = 0;
    EXPECT_EQ(utime("A:\\W.TXT", &Times), c.Result);
    EXPECT_EQ(errno, c.Result == 0 ? 0 : ERANGE);
    struct stat St;
    ASSERT_EQ(stat("A:\\W.TXT", &St), 0);
    EXPECT_EQ(St.st_mtime, c.Stored);
  }
}

TEST_F(Clib, DrivesAndDirectories) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  EXPECT_EQ(getdisk(), 0);
  int16_t Count = setdisk(0);
  EXPECT_GE(Count, 1);
  errno = 0;
  EXPECT_EQ(setdisk(25), Count);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(getdisk(), 0);

  char aBuf[8];
  EXPECT_EQ(chdir("A:\\SUB"), 0);
  EXPECT_STREQ(getcwd(aBuf, sizeof aBuf), "A:\\SUB");
  errno = 0;
  EXPECT_EQ(getcwd(aBuf, 6), nullptr);  // A:\SUB and its terminator need 7
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(getcwd(aBuf, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  char* pHeap = getcwd(nullptr, 32);
  ASSERT_NE(pHeap, nullptr);
  EXPECT_STREQ(pHeap, "A:\\SUB");
  free(pHeap);
  errno = 0;
  EXPECT_EQ(chdir("A:\\W.TXT"), -1);
  EXPECT_EQ(chdir(""), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(mkdir("A:\\SUB\\D"), 0);
  errno = 0;
  EXPECT_EQ(mkdir("A:\\SUB\\D"), -1);  // the engine answers "a directory": no code of its own
  EXPECT_EQ(errno, -1);
  errno = 0;
  EXPECT_EQ(rmdir("A:\\SUB"), -1);  // not empty
  EXPECT_NE(errno, 0);

  DIR* d = opendir("A:\\SUB");
  ASSERT_NE(d, nullptr);
  std::string Names;
  errno = 0;
  for (dirent* e; (e = readdir(d)) != nullptr;) Names += std::string(e->d_name) + " ";
  EXPECT_EQ(Names, ". .. D ");
  EXPECT_EQ(errno, 0);  // the end of the directory is no error
  rewinddir(d);
  dirent* e = readdir(d);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->d_name, ".");
  EXPECT_EQ(closedir(d), 0);
  errno = 0;
  EXPECT_EQ(opendir("A:\\W.TXT"), nullptr);
  EXPECT_NE(errno, 0);
  errno = 0;
  EXPECT_EQ(readdir(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(closedir(nullptr), -1);

  EXPECT_EQ(rmdir("A:\\SUB\\D"), 0);
  EXPECT_EQ(unlink("A:\\W.TXT"), 0);
  errno = 0;
  EXPECT_EQ(unlink("A:\\RO.TXT"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(remove("A:\\AB.TXT"), 0);
  EXPECT_EQ(stdio_DoneFATFS(), 1);
  EXPECT_EQ(Mtools("mdir -b -/ -i a.img ::").Out, "::/RO.TXT\n::/SUB/\n");
  EXPECT_EQ(kvshell::FsckProblems(Dir_), "");
}

}  // namespace
}  // namespace korvane
