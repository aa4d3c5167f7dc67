// Directory streams over the engine's directory cursor. readdir tells the end of a directory
// (null, errno untouched) from a read error (null, errno set), so that a listing of a damaged
// disk is reported rather than shown as empty.
#include "stdio/dirent.h"
#include "stdio/errno.h"
#include "stdio/mystdio.h"
#include "stdlib/stdlib.h"

namespace korvane {

DIR* opendir(const char* dirname) {
  if (!stdio_IsFATFSInit) return nullptr;
  if (dirname == nullptr || *dirname == '\0') {
    errno = EINVAL;
    return nullptr;
  }
  tFATDIR* pDir = static_cast<tFATDIR*>(malloc(sizeof(tFATDIR)));
  if (pDir == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  tIORes Res;
  if (!FAT_opendir(&stdio_FATFS, &Res, dirname, &pDir->ReadDirState)) {
    free(pDir);
    errno = stdio_Err2ErrNo(Res);
    return nullptr;
  }
  pDir->de.d_name[0] = '\0';
  return pDir;
}

dirent* readdir(DIR* dir) {
  if (!stdio_IsFATFSInit) return nullptr;
  if (dir == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  tIORes Res;
  tFATDirectoryEntry Entry;
  int16_t IsRead = FAT_readdir(&stdio_FATFS, &Res, &dir->ReadDirState, &Entry);
  if (Res == ior_NO_MORE_FILES) return nullptr;
  if (Res != ior_OK || !IsRead) {
    errno = Res != ior_OK ? stdio_Err2ErrNo(Res) : -1;
    return nullptr;
  }
  DirEntryNameToASCIIZ(&Entry, dir->de.d_name);
  return &dir->de;
}

void rewinddir(DIR* dir) {
  if (!stdio_IsFATFSInit) return;
  if (dir == nullptr) {
    errno = EINVAL;
    return;
  }
  tIORes Res;
  FAT_rewinddir(&stdio_FATFS, &Res, &dir->ReadDirState);
  if (Res != ior_OK) errno = stdio_Err2ErrNo(Res);
}

int16_t closedir(DIR* dir) {
  if (!stdio_IsFATFSInit) return -1;
  if (dir == nullptr) {
    errno = EINVAL;
    return -1;
  }
  tIORes Res;
  FAT_closedir(&stdio_FATFS, &Res, &dir->ReadDirState);
  free(dir);
  if (Res != ior_OK) {
    errno = stdio_Err2ErrNo(Res);
    return -1;
  }
  return 0;
}

}  // namespace korvane
