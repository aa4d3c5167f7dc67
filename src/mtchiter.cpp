// The wildcard iterator. Matching ignores case, never treats a backslash as an escape, and tries
// each name also with a dot appended, so that "*.*" matches names without an extension.
#include "mtchiter.h"

#include "fnmatch/fnmatch.h"
#include "pathsplt.h"
#include "stdio/dirent.h"
#include "stdio/errno.h"
#include "stdlib/stdlib.h"
#include "string/string.h"

namespace korvane {

namespace {

// A name as read has at most 8 + 1 + 3 characters; the dot is appended only to a name without an
// extension (at most 8), so 13 bytes hold either form with its terminator.
constexpr uint16_t kNameBufSize = 13;

bool IsMatch(const char* pPattern, const char* pName) {
  const int16_t Flags = FNMATCH_NOESCAPE | FNMATCH_NOCASE;
  if (fnmatch(pPattern, pName, Flags) == 0) return true;
  char aDotted[kNameBufSize];
  strcpy(aDotted, pName);
  if (strchr(aDotted, '.') == nullptr) strcat(aDotted, ".");
  return fnmatch(pPattern, aDotted, Flags) == 0;
}

// Writes the directory part of the full paths and the separator a name needs after it; returns
// its length. Each match's name then goes after it, so a listing builds the part once.
uint16_t BuildDirPrefix(char* pFull, const char* pDir) {
  strcpy(pFull, pDir);
  uint16_t Len = strlen(pFull);
  char Last = Len != 0 ? pFull[Len - 1] : '\0';
  if (Last != ':' && Last != '\\' && Last != '/') pFull[Len++] = '\\';
  pFull[Len] = '\0';
  return Len;
}

// Reads the directory to its end, calling the callback for each match. -1 when a read fails
// part-way: readdir sets errno then and leaves it alone at the end of the directory; -1 also
// when the status of a match could not be read: that match is passed over, as a status made up
// would show the user what the disk does not hold. Each status is what stat of the full path gives; the stream answers it from the entry just read whenever
// that is provably the same, so that a listing costs one pass over the directory.
int16_t IterateDir(DIR* pDir, const char* pDirPart, const char* pPattern, char* pFull, tpMatchFxn pMatchFxn) {
  bool IsStatusMissing = false;
  const uint16_t PrefixLen = BuildDirPrefix(pFull, pDirPart);
  for (;;) {
    errno = 0;
    dirent* pEntry = readdir(pDir);
    if (pEntry == nullptr) return errno != 0 || IsStatusMissing ? -1 : 0;
    char aName[kNameBufSize];
    strcpy(aName, pEntry->d_name);
    if (!IsMatch(pPattern, aName)) continue;
    strcpy(pFull + PrefixLen, aName);
    struct stat StatBuf;
    if (_statdirent(pDir, pFull, &StatBuf) != 0) {
      IsStatusMissing = true;
      continue;
    }
    pMatchFxn(pFull, aName, &StatBuf);
  }
}

// The characters that make a pattern of a name part. No 8.3 name holds one, so a path whose last
// part has one names no directory, and the directory need not be searched for it literally.
bool HasWildcard(const char* pPattern) {
  return strchr(pPattern, '*') != nullptr || strchr(pPattern, '?') != nullptr || strchr(pPattern, '[') != nullptr;
}

}  // namespace

int16_t IsItDir(const char* path) {
  struct stat StatBuf;
  errno = 0;
  if (stat(path, &StatBuf) != 0) return errno == ENOENT ? 0 : -1;
  return (StatBuf.st_mode & S_IFDIR) != 0 ? 1 : 0;
}

int16_t MatchIterator(const char* pPath, uint16_t MaxNameLen, tpMatchFxn pMatchFxn) {
  int16_t Result = -1;
  uint16_t BufSize = static_cast<uint16_t>(MaxNameLen + 1);
  char* pDirPart = static_cast<char*>(malloc(BufSize));
  char* pPattern = pDirPart != nullptr ? static_cast<char*>(malloc(BufSize)) : nullptr;
  char* pFull = pPattern != nullptr ? static_cast<char*>(malloc(BufSize)) : nullptr;
  if (pFull != nullptr && pPath != nullptr && static_cast<uint32_t>(strlen(pPath)) + kNameBufSize <= MaxNameLen) {
    pathsplit(pPath, pDirPart, pPattern);
    int16_t IsDir = HasWildcard(pPattern) ? 0 : IsItDir(pPath);
    if (IsDir != 0) {
      Result = IsDir;
    } else {
      DIR* pDir = opendir(pDirPart);
      if (pDir != nullptr) {
        Result = IterateDir(pDir, pDirPart, pPattern, pFull, pMatchFxn);
        closedir(pDir);
      }
    }
  }
  if (pFull != nullptr) free(pFull);
  if (pPattern != nullptr) free(pPattern);
  if (pDirPart != nullptr) free(pDirPart);
  return Result;
}

}  // namespace korvane
