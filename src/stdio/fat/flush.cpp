// Writing back: FAT_Flush settles the removals waiting for their sector, runs every FAT window
// slot and then every directory slot through its write-back, gives up the windows read from a later FAT copy, and reports every write refused
// since the last flush; FAT_Done is the last of them. A FAT32 volume is read only and gets no write at all: its FSInfo sector keeps the
// counts it has, which nothing here can change.
#include "stdio/fat/fatint.h"

namespace korvane {

int16_t FAT_Flush(tFATFS* pFATFS) {
  // Removals waiting for their sector write it and free their chains in the cached FAT first.
  SettleRemovals(pFATFS);
  // The FAT before the directories, which mostly wait for it (see DirImageFlush).
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) FATImageFlush(&pFATFS->aFATCacheEntries[i]);
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) DirImageFlush(&pFATFS->aDirCacheEntries[i]);
  GiveUpWindowsOfLaterCopies(pFATFS);
  // Every refused write since the last flush, these included, is reported here once: the
  // changes it carried are already given up, and the disk holds what the caches now show.
  int16_t IsAllWritten = !pFATFS->IsWriteRefused;
  pFATFS->IsWriteRefused = 0;
  return IsAllWritten;
}

int16_t FAT_Done(tFATFS* pFATFS) { return FAT_Flush(pFATFS); }

}  // namespace korvane
