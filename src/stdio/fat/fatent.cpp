// Single FAT entries through the FAT windows. The place of an entry depends only on the FAT
// width: a window holds 1024 FAT12, 768 FAT16 or 384 FAT32 entries, so no entry is ever split
// between two windows (a FAT12 entry may still straddle two sectors of one window). Entries
// past the end of the FAT, or numbered beyond the last data cluster, are refused with ior_ERR_IO.
#include "stdio/fat/fatint.h"

namespace korvane {

struct tFATEntryPlace {
  tCacheEntry* pSlot;
  uint16_t Offset;  // byte offset of the entry in a3FATSectors
};

// The window entry EntryNo lies in, loaded into a slot.
static tIORes LocateFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, tFATEntryPlace* pPlace) {
  if (DiskNo >= FAT_LOGIC_DISKS_COUNT || !pFATFS->aLogicDisks[DiskNo].Exists) return ior_ERR_IO;
  tIORes Res = MountIfNeeded(pFATFS, DiskNo);
  if (Res != ior_OK) return Res;
  const tLogicDisk* pDisk = &pFATFS->aLogicDisks[DiskNo];
  if (EntryNo > pDisk->ClustersCount + 1) return ior_ERR_IO;
  uint32_t WindowNo;
  uint16_t LastByte;
  switch (pDisk->FATType) {
    case ft_FAT12:
      WindowNo = EntryNo >> 10;
      pPlace->Offset = static_cast<uint16_t>(((EntryNo & 1023u) * 3u) >> 1);
      break;
    case ft_FAT16:
      WindowNo = EntryNo / 768u;
      pPlace->Offset = static_cast<uint16_t>((EntryNo % 768u) * 2u);
      break;
    case ft_FAT32:
      WindowNo = EntryNo / 384u;
      pPlace->Offset = static_cast<uint16_t>((EntryNo % 384u) * 4u);
      break;
    default:
      return ior_ERR_IO;
  }
  // Every byte of the entry (a FAT12 entry spans two) must belong to the FAT.
  LastByte = static_cast<uint16_t>(pPlace->Offset + (pDisk->FATType == ft_FAT32 ? 3 : 1));
  tFATImageReuseInfo Key;
  Key.DiskNo = DiskNo;
  Key.FirstFATSectorNeededNo = WindowNo * FAT_WINDOW_SECTORS;
  if (Key.FirstFATSectorNeededNo + (LastByte >> 9) >= pDisk->SectorsPerFAT) return ior_ERR_IO;
  pPlace->pSlot = Cache_FindEntryForUse(pFATFS->aFATCacheEntries, FAT_CACHE_SLOTS_COUNT, &Key, FATImageRefill,
                                        FATImageFlush, FATImageIsReusable);
  if (!Cache_GetIsValid(pPlace->pSlot)) return static_cast<tIORes>(Cache_GetErrorCode(pPlace->pSlot));
  return ior_OK;
}

static uint8_t* EntryBytes(const tFATEntryPlace* pPlace) {
  return static_cast<tFATImage*>(pPlace->pSlot->pAttachedData)->a3FATSectors + pPlace->Offset;
}

static uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
static void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
static uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(Get16(p)) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}

tIORes GetFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t* pEntryValue) {
  tFATEntryPlace Place;
  tIORes Res = LocateFATEntry(pFATFS, DiskNo, EntryNo, &Place);
  if (Res != ior_OK) return Res;
  const uint8_t* p = EntryBytes(&Place);
  switch (pFATFS->aLogicDisks[DiskNo].FATType) {
    case ft_FAT12: *pEntryValue = (EntryNo & 1) ? (Get16(p) >> 4) : (Get16(p) & 0x0FFFu); break;
    case ft_FAT16: *pEntryValue = Get16(p); break;
    default: *pEntryValue = Get32(p) & 0x0FFFFFFFu; break;  // the top 4 bits are reserved
  }
  return ior_OK;
}

tIORes SetFATEntry(tFATFS* pFATFS, uint8_t DiskNo, uint32_t EntryNo, uint32_t EntryValue) {
  // FAT32 volumes are read only: a window changed here could never be written, and the change
  // would be reported as done.
  if (DiskNo < FAT_LOGIC_DISKS_COUNT && pFATFS->aLogicDisks[DiskNo].IsValid &&
      pFATFS->aLogicDisks[DiskNo].FATType == ft_FAT32)
    return ior_ERR_IO;
  tFATEntryPlace Place;
  tIORes Res = LocateFATEntry(pFATFS, DiskNo, EntryNo, &Place);
  if (Res != ior_OK) return Res;
  // Mounting in LocateFATEntry may have found a FAT32 volume.
  if (pFATFS->aLogicDisks[DiskNo].FATType == ft_FAT32) return ior_ERR_IO;
  uint8_t* p = EntryBytes(&Place);
  uint16_t Word = Get16(p);
  if (pFATFS->aLogicDisks[DiskNo].FATType == ft_FAT12) {
    // The other four bits of the word belong to the neighbouring entry.
    if (EntryNo & 1)
      Word = static_cast<uint16_t>((Word & 0x000Fu) | ((EntryValue & 0x0FFFu) << 4));
    else
      Word = static_cast<uint16_t>((Word & 0xF000u) | (EntryValue & 0x0FFFu));
    Put16(p, Word);
  } else {
    Put16(p, static_cast<uint16_t>(EntryValue & 0xFFFFu));
  }
  Cache_SetIsDirty(Place.pSlot);
  return ior_OK;
}

}  // namespace korvane
