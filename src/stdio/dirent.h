// Directory streams over the engine's directory cursor: opendir, readdir, rewinddir, closedir.
#ifndef KORVANE_STDIO_DIRENT_H
#define KORVANE_STDIO_DIRENT_H

#include <cstdint>

#include "stdio/fat/fat.h"

namespace korvane {

struct dirent {
  char d_name[13];  // NAME.EXT, zero-terminated; the dot only when there is an extension
};

struct tFATDIR {
  tReadDirState ReadDirState;
  dirent de;  // the entry of the latest readdir, overwritten by the next one
};

typedef tFATDIR DIR;

DIR* opendir(const char* dirname);
// Null at the end of the directory with errno untouched; null with errno set on an error.
dirent* readdir(DIR* dir);
void rewinddir(DIR* dir);
int16_t closedir(DIR* dir);

}  // namespace korvane

#endif
