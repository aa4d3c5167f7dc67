// The order in which changes reach the disk, over a small floppy: a directory sector is written
// only after the FAT windows that allocate the clusters its entries name (a write-back cut short
// in between leaves lost clusters at worst, never an entry over free clusters), and an entry that
// gives up its clusters (unlink, rmdir, an open that truncates) is written to the disk before the
// chain is freed, and kept, chain and all, when that write fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/engine_fixture.h"
#include "stdio/fat/fatint.h"

using namespace korvane;
using namespace kvtest;

namespace {

const uint8_t aZero[32] = {};

uint32_t FATLBA(const EngineFixture& E, int Copy) { return E.Spec.ReservedSectors + Copy * E.Spec.SectorsPerFAT; }

bool ImageSlotIsZero(EngineFixture& E, int Slot) {
  tFATDirectoryEntry e = E.ImageEntry(E.RootLBA(), Slot);
  return std::memcmp(&e, aZero, 32) == 0;
}

// The chain from First in the image's FAT copy, as far as it goes (at most 20 links).
std::vector<uint32_t> ImageChain(EngineFixture& E, uint32_t First, int Copy = 0) {
  std::vector<uint32_t> Chain;
  for (uint32_t c = First; c >= 2 && c < 0xFF8 && Chain.size() < 20; c = E.ImageFATEntry(c, Copy)) Chain.push_back(c);
  return Chain;
}

TEST(WriteOrder, FlushWritesTheFATBeforeTheDirectorySector) {
  EngineFixture E;
  E.Start(SmallFAT12());
  ASSERT_EQ(E.WriteFile("NEW.TXT", Pattern(1300)), ior_OK);
  E.Disks.ClearLog();
  ASSERT_TRUE(E.Flush());
  size_t LastFAT = 0, Root = 0;
  for (size_t i = 0; i < E.Disks.Transfers.size(); i++) {
    const Transfer& t = E.Disks.Transfers[i];
    if (!t.IsWrite) continue;
    if (t.LBA == FATLBA(E, 0) || t.LBA == FATLBA(E, 1)) LastFAT = i + 1;
    if (t.LBA == E.RootLBA()) Root = i + 1;
  }
  ASSERT_NE(LastFAT, 0u);
  ASSERT_NE(Root, 0u);
  EXPECT_LT(LastFAT, Root);
}

// A FAT window that cannot be written to every copy keeps the directory sectors of its disk
// unwritten; they follow once the FAT is written. A medium exchanged at the FAT write drops both.
TEST(WriteOrder, DirectorySectorWaitsForItsFAT) {
  struct {
    const char* pWhat;
    int FailingCopy;
    tIORes Fault;
    int Times;
    bool IsWrittenLater;
  } aCases[] = {
      {"first FAT copy", 0, ior_ERR_IO, -1, true},
      {"second FAT copy", 1, ior_ERR_IO, -1, true},
      {"medium exchanged at the first copy", 0, ior_ERR_MEDIA_CHANGED, 1, false},
  };
  for (auto& c : aCases) {
    SCOPED_TRACE(c.pWhat);
    EngineFixture E;
    E.Start(SmallFAT12());
    ASSERT_EQ(E.WriteFile("NEW.TXT", Pattern(1300)), ior_OK);
    E.Disks.FailWrite(0, FATLBA(E, c.FailingCopy), c.Fault, c.Times);
    EXPECT_FALSE(E.Flush());
    EXPECT_TRUE(ImageSlotIsZero(E, 0)) << "the entry reached the disk before its clusters were allocated there";
    E.Disks.Faults.clear();
    EXPECT_TRUE(E.Flush());
    if (!c.IsWrittenLater) {
      EXPECT_TRUE(ImageSlotIsZero(E, 0));
      continue;
    }
    tFATDirectoryEntry New = E.ImageEntry(E.RootLBA(), 0);
    EXPECT_EQ(Name83(New), "NEW.TXT");
    uint32_t First = GetDirEntryFirstClusterNo(&New);
    EXPECT_EQ(ImageChain(E, First).size(), 3u);
    EXPECT_EQ(ImageChain(E, First, 1), ImageChain(E, First));
  }
}

// Each way of giving clusters up, first with a disk that takes the write, then with one whose
// directory sector cannot be written.
TEST(WriteOrder, RemovalWritesTheEntryBeforeFreeingTheChain) {
  enum Op { UNLINK, RMDIR, TRUNCATING_OPEN };
  struct {
    const char* pWhat;
    Op Operation;
    int Slot;
  } aCases[] = {
      {"unlink", UNLINK, 0},
      {"rmdir", RMDIR, 1},
      {"open with truncation", TRUNCATING_OPEN, 0},
  };
  const std::string Data = Pattern(1300);
  for (bool IsFailing : {false, true}) {
    for (auto& c : aCases) {
      SCOPED_TRACE(std::string(c.pWhat) + (IsFailing ? ", directory sector unwritable" : ""));
      EngineFixture E;
      E.Start(SmallFAT12());
      tIORes Res = ior_OK;
      ASSERT_EQ(E.WriteFile("BIG.TXT", Data), ior_OK);
      ASSERT_TRUE(FAT_mkdir(&E.FS(), &Res, "DIR", mt_S_IRWXU));
      ASSERT_TRUE(E.Flush());
      const tFATDirectoryEntry Before = E.ImageEntry(E.RootLBA(), c.Slot);
      const uint32_t First = GetDirEntryFirstClusterNo(&Before);
      const std::vector<uint32_t> Chain = ImageChain(E, First);
      ASSERT_FALSE(Chain.empty());
      if (IsFailing) E.Disks.FailWrite(0, E.RootLBA());

      tFATFile* f = nullptr;
      int16_t IsDone = 0;
      if (c.Operation == UNLINK) IsDone = FAT_unlink(&E.FS(), &Res, "BIG.TXT");
      if (c.Operation == RMDIR) IsDone = FAT_rmdir(&E.FS(), &Res, "DIR");
      if (c.Operation == TRUNCATING_OPEN) IsDone = (f = E.Open("BIG.TXT", "w", &Res)) != nullptr;

      if (!IsFailing) {
        ASSERT_TRUE(IsDone) << Res;
        // On the disk at once, while the freed chain is still only in the cached FAT.
        tFATDirectoryEntry After = E.ImageEntry(E.RootLBA(), c.Slot);
        if (c.Operation == TRUNCATING_OPEN) {
          EXPECT_EQ(GetDirEntryFirstClusterNo(&After), 0u);
          EXPECT_EQ(After.Size, 0u);
        } else {
          EXPECT_EQ(After.Name[0], 0xE5);
        }
        EXPECT_EQ(ImageChain(E, First), Chain);
        if (f) E.Close(f);
        ASSERT_TRUE(E.Flush());
        for (uint32_t Cluster : Chain) EXPECT_EQ(E.ImageFATEntry(Cluster), 0u) << Cluster;
        continue;
      }
      EXPECT_FALSE(IsDone);
      EXPECT_EQ(Res, ior_ERR_IO);
      // Nothing freed, and the cached entry is the old one again.
      for (size_t i = 0; i < Chain.size(); i++) {
        uint32_t Value;
        ASSERT_EQ(GetFATEntry(&E.FS(), 0, Chain[i], &Value), ior_OK);
        EXPECT_EQ(Value, i + 1 < Chain.size() ? Chain[i + 1] : 0xFFFu);
      }
      tFindDirEntryRes Found;
      EXPECT_EQ(FindDirectoryEntry(&E.FS(), c.Operation == RMDIR ? "DIR" : "BIG.TXT", &Found),
                c.Operation == RMDIR ? ior_DIR_FOUND : ior_FILE_FOUND);
      EXPECT_EQ(std::memcmp(&Found.DirEntry, &Before, 32), 0);
      E.Disks.Faults.clear();
      ASSERT_TRUE(E.Flush());
      tFATDirectoryEntry After = E.ImageEntry(E.RootLBA(), c.Slot);
      EXPECT_EQ(std::memcmp(&After, &Before, 32), 0);
      EXPECT_EQ(ImageChain(E, First), Chain);
      if (c.Operation != RMDIR) {
        EXPECT_EQ(E.ReadFile("BIG.TXT"), Data);
      }
    }
  }
}

}  // namespace

// Removing files one after another writes their directory sector once each and the FAT only at
// the flush; when the sector also holds a new entry not yet written, the FAT that allocates its
// clusters goes to the disk before it.
TEST(WriteOrder, RemovalWritesTheFATFirstOnlyForASectorWithOtherChanges) {
  EngineFixture E;
  E.Start(SmallFAT12());
  tIORes Res;
  const char* aNames[] = {"A.TXT", "B.TXT", "C.TXT", "D.TXT"};
  for (const char* pName : aNames) ASSERT_EQ(E.WriteFile(pName, Pattern(700)), ior_OK);
  ASSERT_TRUE(E.Flush());
  E.Disks.ClearLog();
  for (const char* pName : {"A.TXT", "B.TXT", "C.TXT"}) ASSERT_TRUE(FAT_unlink(&E.FS(), &Res, pName)) << pName;
  ASSERT_EQ(E.Disks.CountTransfers(true), 3u);
  for (const Transfer& t : E.Disks.Transfers) {
    if (t.IsWrite) {
      EXPECT_EQ(t.LBA, E.RootLBA());
    }
  }

  ASSERT_EQ(E.WriteFile("NEW.TXT", Pattern(1300)), ior_OK);
  tFindDirEntryRes Found;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_FILE_FOUND);
  const uint32_t First = GetDirEntryFirstClusterNo(&Found.DirEntry);
  E.Disks.ClearLog();
  ASSERT_TRUE(FAT_unlink(&E.FS(), &Res, "D.TXT"));
  std::vector<uint32_t> Written;
  for (const Transfer& t : E.Disks.Transfers)
    if (t.IsWrite) Written.push_back(t.LBA);
  EXPECT_EQ(Written, (std::vector<uint32_t>{FATLBA(E, 0), FATLBA(E, 1), E.RootLBA()}));
  EXPECT_EQ(ImageChain(E, First).size(), 3u);
}

// A changed FAT window that has to make room for another and cannot be written is given up; the
// FAT on the disk then lacks allocations that cached entries name, so no directory sector of
// that disk is written (the entries would own free clusters) until it is mounted again.
TEST(WriteOrder, FATWindowGivenUpHoldsTheDirectorySectorsBack) {
  EngineFixture E;
  E.Start(SmallFAT16(), true);
  ASSERT_EQ(E.WriteFile("NEW.TXT", Pattern(1300)), ior_OK);
  tFindDirEntryRes Found;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "NEW.TXT", &Found), ior_FILE_FOUND);
  const uint32_t First = GetDirEntryFirstClusterNo(&Found.DirEntry);
  const uint32_t Window0 = E.VolumeStart + E.Spec.ReservedSectors;
  E.Disks.FailWrite(0x80, Window0);
  // Four more windows: the fourth pushes out the first, whose write-back fails.
  for (uint32_t k = 1; k <= 4; k++) ASSERT_EQ(SetFATEntry(&E.FS(), 2, 800 * k, 0xFFFF), ior_OK) << k;
  EXPECT_FALSE(E.Flush());
  EXPECT_TRUE(ImageSlotIsZero(E, 0));
  EXPECT_EQ(E.ImageFATEntry(First), 0u);
  E.Disks.Faults.clear();
  EXPECT_FALSE(E.Flush()) << "held back until the disk is mounted again";
  EXPECT_TRUE(ImageSlotIsZero(E, 0));
}
