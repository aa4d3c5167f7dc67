// Path splitting for the wildcard iterator: '\\', '/' and ':' all end a directory part.
#include "pathsplt.h"

#include "string/string.h"

namespace korvane {

namespace {

// Cuts a path just after its last separator, so the directory part keeps that separator and the
// name may be empty.
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace

int16_t pathsplit(const char* path, char* dir, char* name) {
  if (path == nullptr || dir == nullptr || name == nullptr) return -1;
  const char* pLastSep = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSeparator(*p)) pLastSep = p;
  }
  if (pLastSep != nullptr) {
    // In A:\SUB\*.TXT the last separator has index 6, so DirLen is 7 and the name starts at the
    // star.
    uint16_t DirLen = static_cast<uint16_t>(pLastSep - path + 1);
    memcpy(dir, path, DirLen);
    dir[DirLen] = '\0';
    strcpy(name, pLastSep + 1);
  } else if (strcmp(path, ".") == 0 || strcmp(path, "..") == 0) {
    strcpy(dir, path);
    name[0] = '\0';
  } else {
    strcpy(dir, ".");
    strcpy(name, path);
  }
  return 0;
}

}  // namespace korvane
