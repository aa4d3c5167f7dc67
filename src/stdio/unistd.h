// Names and directories: unlink, rmdir, chdir, getcwd, access.
#ifndef KORVANE_STDIO_UNISTD_H
#define KORVANE_STDIO_UNISTD_H

#include <cstdint>

namespace korvane {

int16_t unlink(const char* filename);
int16_t rmdir(const char* path);
// A path on another drive changes that drive's current directory, not the current drive.
int16_t chdir(const char* dirname);
// A null buffer gets max bytes from the heap, which the caller frees.
char* getcwd(char* buffer, int16_t max);
// amode: 0 existence, else the first of 1 (execute), 2 (write), 4 (read) that is set.
int16_t access(const char* filename, int16_t amode);

}  // namespace korvane

#endif
