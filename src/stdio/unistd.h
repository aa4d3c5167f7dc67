// Names and directories: unlink, rmdir, chdir, getcwd, access, and the room test of a file
// that is to be written over.
#ifndef KORVANE_STDIO_UNISTD_H
#define KORVANE_STDIO_UNISTD_H

#include <cstdint>

namespace korvane {

int16_t unlink(const char* filename);
// unlink of one file among many: the removals of one directory sector share its write. 0 when
// the removal waits for _settleremovals, -1 with errno set when the file cannot be removed, 1
// (nothing done) while removals in another sector wait: settle them, then ask again.
int16_t _unlinklater(const char* filename);
// Writes what the waiting removals changed and frees their files' clusters. *pCount is how many
// waited; bit i of the result is set when the i-th of them is done on the disk.
uint16_t _settleremovals(uint16_t* pCount);
int16_t rmdir(const char* path);
// A path on another drive changes that drive's current directory, not the current drive.
int16_t chdir(const char* dirname);
// A null buffer gets max bytes from the heap, which the caller frees.
char* getcwd(char* buffer, int16_t max);
// amode: 0 existence, else the first of 1 (execute), 2 (write), 4 (read) that is set.
int16_t access(const char* filename, int16_t amode);
// Whether a file of size bytes can take the place of the file filename names: 0 when it fits
// beside it (or filename names none), so that the old file stays on the disk until the new one
// is there whole; 1 when it fits only in the clusters the old file gives up, which must then go
// first; -1 with errno set when it cannot fit at all.
int16_t _canreplace(const char* filename, uint32_t size);

}  // namespace korvane

#endif
