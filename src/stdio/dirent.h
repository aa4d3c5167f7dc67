// Directory streams over the engine's directory cursor: opendir, readdir, rewinddir, closedir;
// and _statdirent, the status of the entry a stream has just returned without a second lookup
// of its name when that lookup could only find the same entry.
#ifndef KORVANE_STDIO_DIRENT_H
#define KORVANE_STDIO_DIRENT_H

#include <cstdint>

#include "stdio/fat/fat.h"
#include "stdio/stat.h"

namespace korvane {

struct dirent {
  char d_name[13];  // NAME.EXT, zero-terminated; the dot only when there is an extension
};

struct tFATDIR {
  tReadDirState ReadDirState;
  dirent de;  // the entry of the latest readdir, overwritten by the next one
  // What _statdirent answers from: the engine's record of de, valid when IsLastEntryValid.
  tFATDirectoryEntry LastEntry;
  int16_t IsLastEntryValid;
  // stdio_DiskChangesCount when the stream started from its first entry: a change of the disk
  // since then may have put an entry of some name before the stream's position.
  uint32_t DiskChangesCount;
  // Whether a lookup of the paths given to _statdirent searches this stream's directory:
  // 0 not known yet, 1 checked (for paths whose part before the name is PathPrefixLen
  // characters hashing to PathPrefixHash), -1 not so or not known, every answer is a lookup.
  int16_t PathTrust;
  uint16_t PathPrefixLen;
  uint32_t PathPrefixHash;
  // The memory this stream lends the engine's lookup hints while it is open (null: it lends
  // none, as when an outer stream lends already or the heap cannot spare it).
  void* pLentHints;
  // The names of files made in this stream's directory since it started (by fopen), which it
  // passes over: a listing returns only entries that were there when it began, even where its
  // user makes a file in the directory it lists and the new entry lands in a slot ahead of it.
  // Up to four at a time; each is dropped once passed over.
  uint8_t BornCount;
  uint8_t aBornNames[4][11];
  tFATDIR* pNextOpen;  // the next older open stream, while this one is open
};

// A file was made by fopen (pFile, just opened): every open stream on its directory passes over
// its entry from now on.
void stdio_NoteFileMade(const tFATFile* pFile);

typedef tFATDIR DIR;

DIR* opendir(const char* dirname);
// Null at the end of the directory with errno untouched; null with errno set on an error.
dirent* readdir(DIR* dir);
void rewinddir(DIR* dir);
int16_t closedir(DIR* dir);

// The result of stat(path, statbuf), where path names the entry that the latest readdir of dir
// returned: the path the stream was opened with, a backslash unless that ends in ':' or '\\',
// and d_name. When the stream can prove that the lookup of path would find this very entry (its
// directory is the one the path leads to, no earlier entry had the name, the disk has not been
// changed through the C library since the stream started), the record is filled from the entry
// the stream holds, by the conversion stat uses; otherwise this is stat(path, statbuf).
int16_t _statdirent(DIR* dir, const char* path, struct stat* statbuf);

}  // namespace korvane

#endif
