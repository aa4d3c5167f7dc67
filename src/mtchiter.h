// The wildcard iterator of the shell's file commands: splits a path into a directory and a
// pattern in its last component, reads the directory and calls a per-command callback for every
// entry whose name matches, with the entry's full path, its name and its status.
#ifndef KORVANE_MTCHITER_H
#define KORVANE_MTCHITER_H

#include <cstdint>

#include "stdio/stat.h"

namespace korvane {

// pName: the entry's full path; pNameInDir: its name as read (NAME.EXT); pStatBuf: its status
// (a match whose status cannot be read is not passed on). All three are valid only during the call; the callback
// may change the record and may delete or create files.
typedef void (*tpMatchFxn)(char* pName, char* pNameInDir, struct stat* pStatBuf);

// -1: no memory, path too long for MaxNameLen, a path that cannot be looked up, directory that
//     cannot be opened, a directory read error part-way, or a match whose status cannot be read;
//  1: pPath names a directory as a whole; nothing was read and the callback was not called;
//  0: the directory was read to its end.
int16_t MatchIterator(const char* pPath, uint16_t MaxNameLen, tpMatchFxn pMatchFxn);

// 1 when path names a directory; 0 when it names a file or nothing (a name not found, or a
// part of it that is no directory); -1 when the lookup failed (a read error, a changed medium),
// which tells nothing about what the path names.
int16_t IsItDir(const char* path);

}  // namespace korvane

#endif
