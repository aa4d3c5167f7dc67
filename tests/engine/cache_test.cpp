// The cache slot manager with callbacks of the test's own, and the FAT windows over memory disks:
// the choice of victim, write-back of dirty victims, reading from the first readable FAT copy,
// writing every copy, the last window of a FAT, and windows past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/engine/disklayout.h"
#include "support/engine/memdisk.h"

using namespace korvane;
using namespace kvtest;

namespace {

struct FakeData {
  int Key = -1;
};

std::vector<std::string> gCalls;

int16_t FakeIsReusable(tCacheEntry* p, void* pInfo) {
  return static_cast<FakeData*>(p->pAttachedData)->Key == *static_cast<int*>(pInfo);
}
int16_t FakeRefill(tCacheEntry* p, void* pInfo) {
  int Key = *static_cast<int*>(pInfo);
  // A refill of a slot still dirty gives up changes that could not be written.
  gCalls.push_back("refill " + std::to_string(Key) + (p->IsDirty ? " over unwritten changes" : ""));
  if (Key < 0) {
    Cache_SetErrorCode(p, ior_ERR_IO);
    return 0;
  }
  static_cast<FakeData*>(p->pAttachedData)->Key = Key;
  Cache_SetErrorCode(p, ior_OK);
  return 1;
}
int16_t FakeFlushFails(tCacheEntry* p) {
  gCalls.push_back("flush " + std::to_string(static_cast<FakeData*>(p->pAttachedData)->Key));
  return 0;
}

struct Slots {
  tCacheEntry aEntries[4];
  FakeData aData[4];
  Slots() {
    gCalls.clear();
    for (int i = 0; i < 4; i++) {
      aEntries[i].ErrorCode = 77;
      Cache_InitEntry(&aEntries[i], &aData[i]);
    }
  }
  int Request(int Key) {
    tCacheEntry* p = Cache_FindEntryForUse(aEntries, 4, &Key, FakeRefill, FakeFlushFails, FakeIsReusable);
    return static_cast<int>(p - aEntries);
  }
  void SetState(const uint32_t (&aPatterns)[4]) {
    for (int i = 0; i < 4; i++) {
      aEntries[i].IsValid = 1;
      aData[i].Key = 100 + i;
      aEntries[i].AccessPattern = aPatterns[i];
    }
  }
};

}  // namespace

TEST(CacheSlots, InitKeepsTheErrorCode) {
  Slots s;
  EXPECT_EQ(s.aEntries[0].ErrorCode, 77);
  EXPECT_EQ(s.aEntries[0].pAttachedData, &s.aData[0]);
  EXPECT_EQ(Cache_GetIsValid(&s.aEntries[0]), 0);
}

TEST(CacheSlots, FreeSlotsFirstLowestIndexFirst) {
  Slots s;
  EXPECT_EQ(s.Request(1), 0);
  EXPECT_EQ(s.Request(2), 1);
  EXPECT_EQ(s.Request(1), 0);  // a hit
  EXPECT_EQ(s.Request(3), 2);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"refill 1", "refill 2", "refill 3"}));
  EXPECT_EQ(s.aEntries[0].AccessPattern, 0x50000000u);
  EXPECT_EQ(s.aEntries[1].AccessPattern, 0x20000000u);
  EXPECT_EQ(s.aEntries[2].AccessPattern, 0x80000000u);
}

TEST(CacheSlots, VictimIsTheSmallestPatternLowestIndexOnATie) {
  Slots s;
  s.SetState({0x80000000u, 0x40000000u, 0x20000000u, 0x20000000u});
  EXPECT_EQ(s.Request(7), 2);
  EXPECT_EQ(s.aData[2].Key, 7);
  EXPECT_EQ(s.aEntries[2].AccessPattern, 0x80000000u);
  EXPECT_EQ(s.aEntries[3].AccessPattern, 0x10000000u);
  EXPECT_EQ(s.aEntries[0].AccessPattern, 0x40000000u);
}

TEST(CacheSlots, HitDoesNotRefillAndGetsTheTopBit) {
  Slots s;
  s.SetState({0x80000000u, 0x40000000u, 0x20000000u, 0x20000000u});
  EXPECT_EQ(s.Request(100), 0);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(s.aEntries[0].AccessPattern, 0xC0000000u);
  EXPECT_EQ(s.aEntries[1].AccessPattern, 0x20000000u);
}

// Noting a slot's repeated use leaves every history as that many hits on it would.
TEST(CacheSlots, RepeatedUseAgesTheHistoriesAsThatManyHits) {
  for (uint32_t Times : {0u, 1u, 3u, 31u, 32u, 40u}) {
    const uint32_t aStart[4] = {0x80000000u, 0x40000001u, 0x2000F000u, 0xFFFFFFFFu};
    Slots Hits, Noted;
    Hits.SetState(aStart);
    Noted.SetState(aStart);
    for (uint32_t i = 0; i < Times; i++) ASSERT_EQ(Hits.Request(102), 2);
    Cache_NoteRepeatedUse(Noted.aEntries, 4, &Noted.aEntries[2], Times);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(Noted.aEntries[i].AccessPattern, Hits.aEntries[i].AccessPattern) << Times << " times, slot " << i;
    EXPECT_TRUE(gCalls.empty());
  }
}

TEST(CacheSlots, DirtyVictimIsFlushedAndGivenUpEvenWhenTheFlushFails) {
  Slots s;
  s.SetState({0x80000000u, 0x10000000u, 0x40000000u, 0x20000000u});
  s.aEntries[1].IsDirty = 1;
  s.aEntries[3].IsDirty = 1;
  EXPECT_EQ(s.Request(9), 1);
  // The victim is no longer dirty when it is refilled, whatever its write-back did.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"flush 101", "refill 9"}));
  EXPECT_EQ(s.aEntries[1].IsDirty, 0);
  EXPECT_EQ(s.aEntries[3].IsDirty, 1);
}

TEST(CacheSlots, FailedRefillLeavesTheSlotEmptyWithItsError) {
  Slots s;
  s.SetState({0x80000000u, 0x10000000u, 0x40000000u, 0x20000000u});
  s.aEntries[1].IsDirty = 1;
  EXPECT_EQ(s.Request(-5), 1);
  EXPECT_EQ(Cache_GetIsValid(&s.aEntries[1]), 0);
  EXPECT_EQ(Cache_GetIsDirty(&s.aEntries[1]), 0);
  EXPECT_EQ(Cache_GetErrorCode(&s.aEntries[1]), ior_ERR_IO);
  EXPECT_EQ(s.aEntries[1].AccessPattern, 0x80000000u);
  // The empty slot is the next one taken.
  EXPECT_EQ(s.Request(12), 1);
}

// A slot that is not valid is never dirty: the host build stops at the first call that breaks it.
TEST(CacheSlotsDeathTest, AnInvalidSlotCannotBeMadeDirty) {
  Slots s;
  EXPECT_DEATH(Cache_SetIsDirty(&s.aEntries[0]), "invariant failed");
  s.aEntries[1].IsDirty = 1;
  EXPECT_DEATH(Cache_GetIsDirty(&s.aEntries[1]), "invariant failed");
}

TEST(CacheSlots, ResetIsValidDropsContentUnwritten) {
  Slots s;
  s.SetState({1, 2, 3, 4});
  s.aEntries[2].IsDirty = 1;
  Cache_ResetIsValid(&s.aEntries[2]);
  EXPECT_EQ(s.aEntries[2].IsValid, 0);
  EXPECT_EQ(s.aEntries[2].IsDirty, 0);
  EXPECT_EQ(s.aEntries[2].AccessPattern, 0u);
  EXPECT_EQ(s.Request(55), 2);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"refill 55"}));
}

namespace {

// Hard disk 80h with one FAT12 volume at sector 63 whose FAT has SectorsPerFAT sectors.
struct FATDisk {
  MemDiskSet D;
  VolumeShape Spec;
  explicit FATDisk(VolumeShape s) : Spec(s) {
    D.Drive(0x80).Resize(Spec.TotalSectors + 1000);
    WritePartitionTable(D.Drive(0x80), 0, {{0x80, 0x06, 63, Spec.TotalSectors}});
    WriteVolume(D.Drive(0x80), 63, Spec);
    D.Init();
    D.ClearLog();
  }
  uint32_t FATSector(int Copy, uint32_t No) const { return 63 + Spec.ReservedSectors + Copy * Spec.SectorsPerFAT + No; }
};

// FAT12 with a FAT of 10 sectors and 3300 clusters: its last window, at FAT sector 9, holds one sector.
VolumeShape TenSectorFAT() { return {1 + 20 + 1 + 3300, 1, 1, 2, 16, 10, 0xABCD}; }

}  // namespace

TEST(FATWindows, LastWindowTransfersOnlyTheSectorsOfTheFAT) {
  FATDisk F(TenSectorFAT());
  uint32_t v;
  ASSERT_EQ(GetFATEntry(&F.D.FS, 2, 3072, &v), ior_OK);
  ASSERT_EQ(F.D.Transfers.size(), 1u);
  EXPECT_EQ(F.D.Transfers[0].LBA, F.FATSector(0, 9));
  EXPECT_EQ(F.D.Transfers[0].Count, 1);
  ASSERT_EQ(SetFATEntry(&F.D.FS, 2, 3072, 0x345), ior_OK);
  F.D.ClearLog();
  for (tCacheEntry& e : F.D.FS.aFATCacheEntries) EXPECT_EQ(FATImageFlush(&e), 1);
  ASSERT_EQ(F.D.Transfers.size(), 2u);
  EXPECT_EQ(F.D.Transfers[0].LBA, F.FATSector(0, 9));
  EXPECT_EQ(F.D.Transfers[1].LBA, F.FATSector(1, 9));
  EXPECT_EQ(F.D.Transfers[0].Count, 1);
  EXPECT_EQ(F.D.Transfers[1].Count, 1);
  EXPECT_EQ(ReadFATEntry(F.D.Drive(0x80), 63, F.Spec, 3072, 1), 0x345u);
}

TEST(FATWindows, WindowAtOrPastTheEndOfTheFATTransfersNothing) {
  FATDisk F(TenSectorFAT());
  for (uint32_t First : {12u, 15u, 0xFFFFFFFDu}) {
    tFATImageReuseInfo Key{2, First};
    tCacheEntry* pSlot = &F.D.FS.aFATCacheEntries[0];
    EXPECT_EQ(FATImageRefill(pSlot, &Key), 0) << First;
    EXPECT_EQ(Cache_GetErrorCode(pSlot), ior_ERR_IO) << First;
    // A dirty slot claiming such a window writes nothing either.
    F.D.FS.aFATImages[0].DiskNo = 2;
    F.D.FS.aFATImages[0].FirstLoadedFATSectorNo = First;
    pSlot->IsValid = 1;
    pSlot->IsDirty = 1;
    EXPECT_EQ(FATImageFlush(pSlot), 0) << First;
    Cache_ResetIsValid(pSlot);
  }
  EXPECT_TRUE(F.D.Transfers.empty());
}

TEST(FATWindows, EntriesPastTheEndOfASmallFATAreRefused) {
  // 400 clusters claimed, but a FAT of 1 sector holds entries 0 to 340 only. The mount refuses
  // such a volume; a layout record made of it all the same reaches no entry past the FAT's end.
  FATDisk F({1 + 2 + 1 + 400, 1, 1, 2, 16, 1, 0x1});
  ASSERT_EQ(F.D.FS.aLogicDisks[2].IsValid, 0);
  const uint8_t* pBoot = F.D.Drive(0x80).At(63);
  tFATBPB Bpb;
  std::memcpy(&Bpb, pBoot + 11, sizeof Bpb);
  InitDiskFromBPB(&F.D.FS, &F.D.FS.aLogicDisks[2], &Bpb);
  F.D.ClearLog();
  uint32_t v;
  EXPECT_EQ(GetFATEntry(&F.D.FS, 2, 340, &v), ior_OK);
  EXPECT_EQ(GetFATEntry(&F.D.FS, 2, 341, &v), ior_ERR_CORRUPT);  // straddles into sector 1
  EXPECT_EQ(SetFATEntry(&F.D.FS, 2, 400, 5), ior_ERR_CORRUPT);
  for (const Transfer& t : F.D.Transfers) EXPECT_EQ(t.LBA, F.FATSector(0, 0));
}

TEST(FATWindows, SecondCopyServesAFailedRead) {
  FATDisk F(SmallFAT16());
  WriteFATEntry(F.D.Drive(0x80), 63, F.Spec, 10, 0x1111, 0);
  WriteFATEntry(F.D.Drive(0x80), 63, F.Spec, 10, 0x2222, 1);
  F.D.FailRead(0x80, F.FATSector(0, 1));
  uint32_t v = 0;
  ASSERT_EQ(GetFATEntry(&F.D.FS, 2, 10, &v), ior_OK);
  EXPECT_EQ(v, 0x2222u);
  EXPECT_EQ(F.D.FS.aLogicDisks[2].FATErrorsCount, 1u);
  EXPECT_EQ(F.D.FS.aFATCacheEntries[0].IsValid, 1);
  EXPECT_EQ(F.D.Messages, (std::vector<std::string>{"Read error, disk C:, res: 12 (@1215)\n",
                                                    "FAT read error, disk C:, res: 12 (@1394)\n"}));
}

TEST(FATWindows, NoReadableCopy) {
  FATDisk F(SmallFAT16());
  F.D.FailRead(0x80, F.FATSector(0, 0));
  F.D.FailRead(0x80, F.FATSector(1, 0));
  uint32_t v;
  EXPECT_EQ(GetFATEntry(&F.D.FS, 2, 10, &v), ior_ERR_IO);
  EXPECT_EQ(F.D.FS.aLogicDisks[2].FATErrorsCount, 2u);
  for (const tCacheEntry& e : F.D.FS.aFATCacheEntries) EXPECT_EQ(e.IsValid, 0);
  EXPECT_EQ(SetFATEntry(&F.D.FS, 2, 10, 7), ior_ERR_IO);
}

// The first FAT copy is the one this engine, DOS, fsck.fat and mtools read. A write-back is done
// once it is written: a mirror that fails is counted, logged and reported by the next flush, and
// holds nothing back. The first copy refused gives the window up unwritten (the mirror is left as
// it was, so the change reaches no copy), and nothing is tried again: the FAT read afterwards is
// the disk's.
TEST(FATWindows, WriteBackStandsOnTheFirstCopy) {
  for (int FailingCopy : {0, 1}) {
    SCOPED_TRACE(FailingCopy == 0 ? "first copy refused" : "mirror refused");
    FATDisk F(SmallFAT16());
    ASSERT_EQ(SetFATEntry(&F.D.FS, 2, 10, 0xFFFF), ior_OK);
    F.D.FailWrite(0x80, F.FATSector(FailingCopy, 0), ior_ERR_IO, -1);
    F.D.ClearLog();
    tCacheEntry* pSlot = &F.D.FS.aFATCacheEntries[0];
    EXPECT_EQ(FATImageFlush(pSlot), FailingCopy == 1 ? 1 : 0);
    EXPECT_EQ(F.D.FS.aLogicDisks[2].FATErrorsCount, 1u);
    EXPECT_EQ(F.D.Messages.back(), "FAT write error, disk C:, res: 12 (@1460)\n");
    EXPECT_EQ(pSlot->IsDirty, 0);
    EXPECT_EQ(pSlot->IsValid, FailingCopy == 1 ? 1 : 0);
    EXPECT_EQ(Cache_GetErrorCode(pSlot), FailingCopy == 1 ? ior_OK : ior_ERR_IO);
    EXPECT_EQ(ReadFATEntry(F.D.Drive(0x80), 63, F.Spec, 10, 0), FailingCopy == 1 ? 0xFFFFu : 0u);
    EXPECT_EQ(ReadFATEntry(F.D.Drive(0x80), 63, F.Spec, 10, 1), 0u);
    EXPECT_EQ(F.D.CountTransfers(true), FailingCopy == 1 ? 2u : 1u);
    // Reported once, by the next flush, which has nothing left to write.
    F.D.ClearLog();
    EXPECT_EQ(FAT_Flush(&F.D.FS), 0);
    EXPECT_EQ(FAT_Flush(&F.D.FS), 1);
    EXPECT_EQ(F.D.CountTransfers(true), 0u);
    uint32_t v;
    ASSERT_EQ(GetFATEntry(&F.D.FS, 2, 10, &v), ior_OK);
    EXPECT_EQ(v, FailingCopy == 1 ? 0xFFFFu : 0u);
  }
}

// After a write, the caches hold no image of the sectors it covered but the writer's own: a FAT
// window or a directory image under another writer's sectors is given up and read again from the
// disk, whatever wrote there; one beside them stays. A refused write changes nothing on the disk,
// and an image of other sectors stays.
TEST(Coherence, AWriteLeavesNoOtherImageOfItsSectors) {
  struct {
    const char* pWhat;
    int FirstSector;  // 0: first FAT sector, 1: its mirror, 2: the root's first sector, 3: data
    uint8_t Count;
    tIORes Outcome;
    bool IsWindowKept, IsImageKept;
  } aCases[] = {
      {"over the window", 0, 1, ior_OK, false, true},           {"over the window's mirror", 1, 1, ior_OK, true, true},
      {"over the directory sector", 2, 1, ior_OK, true, false}, {"over data beside them", 3, 2, ior_OK, true, true},
      {"refused over data", 3, 1, ior_ERR_IO, true, true},
  };
  for (auto& c : aCases) {
    SCOPED_TRACE(c.pWhat);
    FATDisk F(SmallFAT16());
    const uint32_t Root = F.FATSector(2, 0), Data = Root + 32;
    const uint32_t aLBA[] = {F.FATSector(0, 0), F.FATSector(1, 0), Root, Data};
    uint32_t v;
    ASSERT_EQ(GetFATEntry(&F.D.FS, 2, 10, &v), ior_OK);
    tDirImageReuseInfo Key{2, 0, 0};
    tCacheEntry* pDirSlot =
        Cache_FindEntryForUse(F.D.FS.aDirCacheEntries, 4, &Key, DirImageRefill, DirImageFlush, DirImageIsReusable);
    ASSERT_EQ(Cache_GetIsValid(pDirSlot), 1);
    uint8_t aBuf[2 * 512];
    std::memset(aBuf, 0x44, sizeof aBuf);
    if (c.Outcome != ior_OK) F.D.FailWrite(0x80, aLBA[c.FirstSector], c.Outcome, 1);
    EXPECT_EQ(DiskWriteSectorLBA(&F.D.FS, 2, aLBA[c.FirstSector] - 63, c.Count, aBuf), c.Outcome);
    EXPECT_EQ(Cache_GetIsValid(&F.D.FS.aFATCacheEntries[0]), c.IsWindowKept ? 1 : 0);
    EXPECT_EQ(Cache_GetIsValid(pDirSlot), c.IsImageKept ? 1 : 0);
    // What the engine reads next is what the disk holds.
    F.D.ClearLog();
    ASSERT_EQ(GetFATEntry(&F.D.FS, 2, 10, &v), ior_OK);
    EXPECT_EQ(v, c.FirstSector == 0 ? 0x4444u : 0u);
    EXPECT_EQ(F.D.CountTransfers(false), c.IsWindowKept ? 0u : 1u);
    EXPECT_EQ(FAT_Flush(&F.D.FS), c.Outcome == ior_OK ? 1 : 0);
  }
}

TEST(FATWindows, DirtyWindowIsWrittenWhenEvicted) {
  FATDisk F(SmallFAT16());
  ASSERT_EQ(SetFATEntry(&F.D.FS, 2, 10, 0x1234), ior_OK);
  uint32_t v;
  for (uint32_t Window = 1; Window <= 4; Window++) ASSERT_EQ(GetFATEntry(&F.D.FS, 2, Window * 768, &v), ior_OK);
  EXPECT_EQ(ReadFATEntry(F.D.Drive(0x80), 63, F.Spec, 10, 0), 0x1234u);
  EXPECT_EQ(ReadFATEntry(F.D.Drive(0x80), 63, F.Spec, 10, 1), 0x1234u);
}

TEST(FATWindows, RefillMeetingAChangedMedium) {
  MemDiskSet D;
  D.Drive(0x00).Resize(2880);
  WriteVolume(D.Drive(0x00), 0, Floppy1440(0x77));
  D.Init(0);
  uint8_t aBuf[512];
  ASSERT_EQ(DiskReadSectorLBA(&D.FS, 0, 0, 1, aBuf), ior_OK);
  D.ReportMediaChange(0x00);
  D.ClearLog();
  uint32_t v;
  EXPECT_EQ(GetFATEntry(&D.FS, 0, 5, &v), ior_ERR_MEDIA_CHANGED);
  EXPECT_EQ(D.FS.aFATCacheEntries[0].IsValid, 0);
  EXPECT_EQ(D.FS.aFATCacheEntries[0].ErrorCode, ior_ERR_MEDIA_CHANGED);
  EXPECT_EQ(D.FS.aLogicDisks[0].FATErrorsCount, 0u);
  EXPECT_EQ(D.Messages, (std::vector<std::string>{"Read error, disk A:, res: 13 (@1215)\n"}));
}

TEST(FATWindows, IdleFloppyWhoseCheckFailsIsReloaded) {
  MemDiskSet D;
  D.Drive(0x00).Resize(2880);
  WriteVolume(D.Drive(0x00), 0, Floppy1440(0x77));
  D.Init(0);
  uint32_t v;
  ASSERT_EQ(GetFATEntry(&D.FS, 0, 5, &v), ior_OK);
  D.Now += 3;
  D.FailRead(0x00, 0, ior_ERR_IO, 1);
  D.ClearLog();
  EXPECT_EQ(GetFATEntry(&D.FS, 0, 6, &v), ior_OK);
  ASSERT_FALSE(D.Messages.empty());
  EXPECT_EQ(D.Messages[0], "Read error, disk A:, res: 12 (@1346)\n");
  EXPECT_EQ(D.FS.aLogicDisks[0].MiscErrorsCount, 1u);
}

// A floppy check that cannot read sector 0 tells nothing about the medium. The window must then
// not be held twice: a second copy read from disk would hide the first one's changes (a cluster
// taken in the cache would look free again) and the two would overwrite each other at the flush.
TEST(FATWindows, FailedCheckNeverLeavesTwoSlotsOnOneWindow) {
  for (bool IsDirty : {false, true}) {
    MemDiskSet D;
    D.Drive(0x00).Resize(2880);
    WriteVolume(D.Drive(0x00), 0, Floppy1440(0x77));
    D.Init(0);
    uint32_t v = 0;
    if (IsDirty)
      ASSERT_EQ(SetFATEntry(&D.FS, 0, 5, 0x123), ior_OK);
    else
      ASSERT_EQ(GetFATEntry(&D.FS, 0, 5, &v), ior_OK);
    D.Now += 3;
    D.FailRead(0x00, 0, ior_ERR_IO, 1);
    D.ClearLog();
    ASSERT_EQ(GetFATEntry(&D.FS, 0, 5, &v), ior_OK) << IsDirty;
    EXPECT_EQ(v, IsDirty ? 0x123u : 0u) << IsDirty;
    ASSERT_FALSE(D.Messages.empty());
    EXPECT_EQ(D.Messages[0], "Read error, disk A:, res: 12 (@1346)\n");
    int Holding = 0;
    for (int i = 0; i < 4; i++)
      if (D.FS.aFATCacheEntries[i].IsValid && D.FS.aFATImages[i].DiskNo == 0 &&
          D.FS.aFATImages[i].FirstLoadedFATSectorNo == 0)
        Holding++;
    EXPECT_EQ(Holding, 1) << IsDirty;
    for (tCacheEntry& e : D.FS.aFATCacheEntries) EXPECT_EQ(FATImageFlush(&e), 1);
    EXPECT_EQ(ReadFATEntry(D.Drive(0x00), 0, Floppy1440(), 5, 1), IsDirty ? 0x123u : 0u) << IsDirty;
  }
}

TEST(FATWindows, CachedWindowOfAnExchangedFloppyIsDroppedUnwritten) {
  MemDiskSet D;
  D.Drive(0x00).Resize(2880);
  WriteVolume(D.Drive(0x00), 0, Floppy1440(0x77));
  D.Init(0);
  ASSERT_EQ(SetFATEntry(&D.FS, 0, 5, 0x123), ior_OK);
  D.Drive(0x00).Sectors.clear();
  WriteVolume(D.Drive(0x00), 0, Floppy1440(0x88));
  WriteFATEntry(D.Drive(0x00), 0, Floppy1440(), 5, 0x456);
  D.Now += 3;
  D.ClearLog();
  uint32_t v = 0;
  EXPECT_EQ(GetFATEntry(&D.FS, 0, 5, &v), ior_OK);
  EXPECT_EQ(v, 0x456u);
  EXPECT_EQ(D.Messages, (std::vector<std::string>{"Read error, disk A:, res: 13 (@1346)\n"}));
  EXPECT_EQ(D.FS.aLogicDisks[0].VolumeSerialNumber, 0x88u);
  EXPECT_EQ(D.CountTransfers(true), 0u);
  for (const tCacheEntry& e : D.FS.aFATCacheEntries) EXPECT_EQ(e.IsDirty, 0);
}

// A damaged partition table whose second volume lies inside the first one's data area: what is
// written through one volume leaves no stale image of those sectors cached for the other.
TEST(Coherence, OverlappingVolumesShareWhatIsWritten) {
  MemDiskSet D;
  const VolumeShape Outer = SmallFAT16(), Inner = SmallFAT12();
  const uint32_t InnerStart = 63 + 10000;
  D.Drive(0x80).Resize(63 + Outer.TotalSectors);
  WritePartitionTable(D.Drive(0x80), 0,
                      {{0x80, 0x06, 63, Outer.TotalSectors}, {0x00, 0x01, InnerStart, Inner.TotalSectors}});
  WriteVolume(D.Drive(0x80), 63, Outer);
  WriteVolume(D.Drive(0x80), InnerStart, Inner);
  D.Init();
  const tLogicDisk& C = D.FS.aLogicDisks[2];
  const tLogicDisk& E = D.FS.aLogicDisks[3];
  ASSERT_TRUE(C.IsValid && E.IsValid);
  // The inner volume's root sector, seen by the outer one as a sector of one of its clusters.
  const uint32_t Shared = InnerStart - 63 + E.RootDirectoryLBA;
  tDirImageReuseInfo Key{2, Shared - C.DataAreaLBA + 2, 0};
  tCacheEntry* pDirSlot =
      Cache_FindEntryForUse(D.FS.aDirCacheEntries, 4, &Key, DirImageRefill, DirImageFlush, DirImageIsReusable);
  ASSERT_EQ(Cache_GetIsValid(pDirSlot), 1);
  uint8_t aBuf[512];
  std::memset(aBuf, 0x33, sizeof aBuf);
  ASSERT_EQ(DiskWriteSectorLBA(&D.FS, 3, E.RootDirectoryLBA, 1, aBuf), ior_OK);
  EXPECT_EQ(Cache_GetIsValid(pDirSlot), 0);
}
