// Writing back: FAT_Flush runs every FAT window slot and then every directory slot through its
// write-back; FAT_Done is the last of them. A FAT32 volume is read only and gets no write at all:
// its FSInfo sector keeps the counts it has, which nothing here can change.
#include "stdio/fat/fatint.h"

namespace korvane {

int16_t FAT_Flush(tFATFS* pFATFS) {
  int16_t IsAllWritten = 1;
  // The FAT before the directories: a directory slot of a disk whose FAT could not be written
  // stays unwritten (see DirImageFlush).
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++)
    if (!FATImageFlush(&pFATFS->aFATCacheEntries[i])) IsAllWritten = 0;
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++)
    if (!DirImageFlush(&pFATFS->aDirCacheEntries[i])) IsAllWritten = 0;
  return IsAllWritten;
}

int16_t FAT_Done(tFATFS* pFATFS) { return FAT_Flush(pFATFS); }

}  // namespace korvane
