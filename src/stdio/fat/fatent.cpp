// Single FAT entries through the FAT windows, encoded by the row of the disk's FAT width. The
// place of an entry depends only on that width: a window holds 1024 FAT12, 768 FAT16 or 384
// FAT32 entries, so no entry is ever split between two windows (a FAT12 entry may still straddle
// two sectors of one window). Entries past the end of the FAT, or numbered beyond the last data
// cluster, are damage, refused with ior_ERR_CORRUPT; a change to a window not read from the
// first FAT copy (the first could not be read) is refused with ior_ERR_IO.
#include "stdio/fat/fatint.h"

namespace korvane {

struct tFATEntryPlace {
  tCacheEntry* pSlot;
  uint16_t Offset;  // byte offset of the entry in a3FATSectors
};

static uint32_t EntriesPerWindow(const tFATEntryOps* pOps) {
  return (FAT_WINDOW_SECTORS * FAT_SECTOR_SIZE * 8u) / pOps->EntryBits;
}

// The byte offset of entry EntryNo in its window; 0 when a byte of it (a FAT12 entry spans two)
// lies past the end of the FAT, which the last window may reach.
static int16_t EntryOffset(const tLogicDisk* pDisk, uint32_t EntryNo, uint16_t* pOffset) {
  const tFATEntryOps* pOps = pDisk->pFATEntryOps;
  uint32_t PerWindow = EntriesPerWindow(pOps);
  *pOffset = static_cast<uint16_t>(((EntryNo % PerWindow) * pOps->EntryBits) >> 3);
  uint16_t LastByte = static_cast<uint16_t>(*pOffset + pOps->EntryBytes - 1);
  return EntryNo / PerWindow * FAT_WINDOW_SECTORS + (LastByte >> 9) < pDisk->SectorsPerFAT;
}

// The window entry EntryNo lies in, loaded into a slot.
static tIORes LocateFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, tFATEntryPlace* pPlace) {
  if (DiskNo >= FAT_LOGIC_DISKS_COUNT || !pFATFS->aLogicDisks[DiskNo].Exists) return ior_ERR_IO;
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  if (EntryNo > pDisk->ClustersCount + 1 || !EntryOffset(pDisk, EntryNo, &pPlace->Offset)) return ior_ERR_CORRUPT;
  tFATImageReuseInfo Key;
  Key.DiskNo = DiskNo;
  Key.FirstFATSectorNeededNo = EntryNo / EntriesPerWindow(pDisk->pFATEntryOps) * FAT_WINDOW_SECTORS;
  // Where the images need no check at use, a valid slot of the window is the one the manager
  // would choose (no window is held by two slots): found without its callbacks.
  if (!IsImageCheckedAtUse(pDisk)) {
    for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++) {
      tCacheEntry* pSlot = &pFATFS->aFATCacheEntries[i];
      const tFATImage* pImage = static_cast<const tFATImage*>(pSlot->pAttachedData);
      if (!Cache_GetIsValid(pSlot) || pImage->DiskNo != DiskNo ||
          pImage->FirstLoadedFATSectorNo != Key.FirstFATSectorNeededNo)
        continue;
      Cache_NoteRepeatedUse(pFATFS->aFATCacheEntries, FAT_CACHE_SLOTS_COUNT, pSlot, 1);
      pPlace->pSlot = pSlot;
      return ior_OK;
    }
  }
  pPlace->pSlot = Cache_FindEntryForUse(pFATFS->aFATCacheEntries, FAT_CACHE_SLOTS_COUNT, &Key, FATImageRefill,
                                        FATImageFlush, FATImageIsReusable);
  if (!Cache_GetIsValid(pPlace->pSlot)) return static_cast<tIORes>(Cache_GetErrorCode(pPlace->pSlot));
  return ior_OK;
}

static uint8_t* EntryBytes(const tFATEntryPlace* pPlace) {
  return static_cast<tFATImage*>(pPlace->pSlot->pAttachedData)->a3FATSectors + pPlace->Offset;
}

tIORes GetFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t* pEntryValue) {
  tFATEntryPlace Place;
  tIORes Res = LocateFATEntry(pFATFS, DiskNo, EntryNo, &Place);
  if (Res != ior_OK) return Res;
  *pEntryValue = pFATFS->aLogicDisks[DiskNo].pFATEntryOps->pGetEntry(EntryBytes(&Place), EntryNo);
  return ior_OK;
}

tIORes FindFreeFATEntryInWindow(tFATFS* pFATFS, uint8_t DiskNo, uint32_t FirstEntryNo, uint32_t MaxCount,
                                uint32_t* pCheckedCount, int16_t* pIsFree) {
  *pCheckedCount = 0;
  *pIsFree = 0;
  tFATEntryPlace Place;
  tIORes Res = LocateFATEntry(pFATFS, DiskNo, FirstEntryNo, &Place);
  if (Res != ior_OK) return Res;
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  const tFATEntryOps* pOps = pDisk->pFATEntryOps;
  const uint8_t* pWindow = static_cast<tFATImage*>(Place.pSlot->pAttachedData)->a3FATSectors;
  uint32_t PerWindow = EntriesPerWindow(pOps);
  uint32_t InWindow = PerWindow - FirstEntryNo % PerWindow;
  if (MaxCount > InWindow) MaxCount = InWindow;
  // The entries after the first are checked as GetFATEntry checks them: past the last cluster
  // or the end of the FAT is damage.
  for (uint32_t EntryNo = FirstEntryNo; *pCheckedCount < MaxCount && Res == ior_OK; EntryNo++) {
    if (EntryNo > pDisk->ClustersCount + 1 || !EntryOffset(pDisk, EntryNo, &Place.Offset)) {
      Res = ior_ERR_CORRUPT;
    } else {
      ++*pCheckedCount;
      *pIsFree = GetFATEntryType(pDisk->FATType, pOps->pGetEntry(pWindow + Place.Offset, EntryNo)) == fet_FREE_CLUSTER;
      if (*pIsFree) break;
    }
  }
  // The windows are replaced as they were when each entry was a lookup of its own.
  if (*pCheckedCount > 1)
    Cache_NoteRepeatedUse(pFATFS->aFATCacheEntries, FAT_CACHE_SLOTS_COUNT, Place.pSlot, *pCheckedCount - 1);
  return Res;
}

tIORes SetFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t EntryValue) {
  return ExchangeFATEntry(pFATFS, DiskNo, EntryNo, EntryValue, nullptr);
}

tIORes ExchangeFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t EntryValue, uint32_t* pOldValue) {
  // A read-only volume's window changed here could never be written, and the change would be
  // reported as done.
  if (DiskNo < FAT_LOGIC_DISKS_COUNT && pFATFS->aLogicDisks[DiskNo].IsValid &&
      IsReadOnlyVolume(&pFATFS->aLogicDisks[DiskNo]))
    return ior_ERR_IO;
  tFATEntryPlace Place;
  tIORes Res = LocateFATEntry(pFATFS, DiskNo, EntryNo, &Place);
  if (Res != ior_OK) return Res;
  // Mounting in LocateFATEntry may have found a read-only volume.
  if (IsReadOnlyVolume(&pFATFS->aLogicDisks[DiskNo])) return ior_ERR_IO;
  // A window read from a later copy holds nothing the first can be judged by (see fatwin.cpp). It
  // is clean, and given up so that the next use tries the first copy again.
  if (!static_cast<tFATImage*>(Place.pSlot->pAttachedData)->IsFromFirstCopy) {
    Cache_ResetIsValid(Place.pSlot);
    return ior_ERR_IO;
  }
  const tFATEntryOps* pOps = pFATFS->aLogicDisks[DiskNo].pFATEntryOps;
  if (pOldValue != nullptr) *pOldValue = pOps->pGetEntry(EntryBytes(&Place), EntryNo);
  pOps->pPutEntry(EntryBytes(&Place), EntryNo, EntryValue);
  Cache_SetIsDirty(Place.pSlot);
  return ior_OK;
}

}  // namespace korvane
