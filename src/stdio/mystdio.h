// The binding of the engine to the platform: the one engine context, its bring-up, flush and
// shutdown, and the translation of engine results into errno codes.
#ifndef KORVANE_STDIO_MYSTDIO_H
#define KORVANE_STDIO_MYSTDIO_H

#include <cstdint>

#include "stdio/errno.h"
#include "stdio/fat/fat.h"
#include "types.h"

namespace korvane {

extern tFATFS stdio_FATFS;
extern int16_t stdio_IsFATFSInit;

// Brings the engine up once; the result is stdio_IsFATFSInit.
int16_t stdio_InitFATFS();
// Writes back every stream and every dirty FAT and directory sector; 1 on success, 0 on failure
// or while the engine is down.
int16_t stdio_FlushFATFS();
// Before a command line, where another program may change a disk (platform.h): a drive whose
// change line says its medium changed while the shell waited (an image another program wrote)
// has its disks read again, so that nothing cached of the old medium is shown or written over
// the new one.
void stdio_NoticeChangedMedia();
// Closes every stream and shuts the engine down; 1 on success, 0 on failure or while down.
int16_t stdio_DoneFATFS();
int16_t stdio_Err2ErrNo(tIORes Res);

// The library's check of a caller's argument: true, with errno set to EINVAL, when IsBad.
inline bool IsRefusedArgument(bool IsBad) {
  if (IsBad) errno = EINVAL;
  return IsBad;
}

}  // namespace korvane

#endif
