// The system's stdio over the FAT engine: streams (fopen ... fputs) working on the one engine
// context, and the list of the streams allocated (the engine keeps its own of the files open).
// No buffering of its own: bytes go to and from the engine's one-sector buffer of each file, and
// the mode letters b and t make no difference.
#ifndef KORVANE_STDIO_STDIO_H
#define KORVANE_STDIO_STDIO_H

#include <cstdint>

#include "stdio/fat/fat.h"

namespace korvane {

#undef EOF
enum : int16_t { EOF = -1 };

// One open stream. FATFile comes first, so a stream and its engine record share an address.
struct tFATFILE {
  tFATFile FATFile;
  tFATFILE* pPrev;  // the stream opened before this one, null for the oldest
};

// The handle callers hold; they never look inside.
typedef tFATFILE FILE;

// The most recently allocated stream; pPrev links lead through all of them, newest first.
extern tFATFILE* stdio_pLastFile;

// Counts the calls that may write to a disk (fopen for writing, fwrite and what is built on it,
// mkdir, rmdir, chmod, utime), made or attempted; wraps round. Directory streams compare it to
// know that what they have read still stands. unlink is not counted: it only removes the entry
// of a file, which can neither put an entry of a name before a stream's position nor change the
// directory a path of directories names.
extern uint32_t stdio_DiskChangesCount;

struct stat;
// The conversion of stat: the engine's status of an entry to the C library's record.
void stdio_FileStatusToStat(const tFATFileStatus* pStatus, struct stat* statbuf);

FILE* fopen(const char* filename, const char* mode);
int16_t fclose(FILE* stream);
// Closes the stream without keeping what was written to it when it was opened with truncation
// over an existing file: that file stays as it was. 0, or -1 for a bad stream.
int16_t _fabandon(FILE* stream);
// For a stream just opened with truncation over an existing file: that file's data is given up,
// where its entry stands, once what is written has used up the free clusters and needs its
// clusters (a copy that fits only there); until then a failure leaves it whole. 0, or -1 with
// errno set.
int16_t _fgiveupold(FILE* stream);
// 1 once the data of the file a stream replaces has been given up (see _fgiveupold), else 0.
int16_t _foldgone(FILE* stream);
int16_t fcloseall();
int16_t fflush(FILE* stream);
int16_t flushall();
uint16_t fread(void* ptr, uint16_t size, uint16_t n, FILE* stream);
// Reads up to n bytes as fread(ptr, 1, n, stream) does, but a failure keeps the count of the bytes
// that arrived before it: returns that count and sets errno.
uint16_t _freadsome(void* ptr, uint16_t n, FILE* stream);
uint16_t fwrite(const void* ptr, uint16_t size, uint16_t n, FILE* stream);

int32_t ftell(FILE* stream);
int32_t _fsize(FILE* stream);
int16_t feof(FILE* stream);
int16_t fseek(FILE* stream, int32_t offset, int16_t whence);
void rewind(FILE* stream);
int16_t fgetpos(FILE* stream, int32_t* pos);
int16_t fsetpos(FILE* stream, int32_t* pos);

int16_t fgetc(FILE* stream);
int16_t fputc(int16_t ch, FILE* stream);
char* fgets(char* s, int16_t n, FILE* stream);
int16_t fputs(const char* s, FILE* stream);

int16_t remove(const char* filename);

}  // namespace korvane

#endif
