// File status and attributes: stat with its st_mode bits, chmod, utime, mkdir.
#ifndef KORVANE_STDIO_STAT_H
#define KORVANE_STDIO_STAT_H

#include <cstdint>

#include "time/time.h"
#include "types.h"

// Host C headers define these names as macros (the time fields as members of a timespec); the
// system's own names win from here on.
#undef S_IFREG
#undef S_IFDIR
#undef st_atime
#undef st_mtime
#undef st_ctime

namespace korvane {

enum : uint16_t {
  S_IFREG = 0x8000,
  S_IFDIR = 0x4000,
};

struct stat {
  int16_t st_dev;
  int16_t st_ino;
  uint16_t st_mode;  // S_IFREG or S_IFDIR, and the mt_S_I?USR permission bits
  int16_t st_nlink;
  int16_t st_uid;
  int16_t st_gid;
  int16_t st_rdev;
  uint32_t st_size;
  time_t st_atime;
  time_t st_mtime;
  time_t st_ctime;
};

struct utimbuf {
  time_t actime;  // not used: FAT keeps no access time
  time_t modtime;
};

int16_t stat(const char* path, struct stat* statbuf);
// Only the write permission (bit 128 of amode) is carried over: it is the read-only attribute.
int16_t chmod(const char* path, int16_t amode);
// Sets the last-write time; a time before 1980, which a directory entry cannot hold, gives ERANGE.
int16_t utime(const char* path, const utimbuf* times);
int16_t mkdir(const char* path);

}  // namespace korvane

#endif
