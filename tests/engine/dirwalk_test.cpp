// The one directory walk and the questions asked of a directory over it, on FAT12, FAT16 and
// FAT32 alike: where a directory ends (the end mark, or its last slot), which entries a reader
// sees (deleted entries and long-name parts passed over, nothing past the end mark), a directory
// spanning two clusters, and a damaged chain that every question meets as the same error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stdio/fat/fatdir.h"
#include "support/engine/engine_fixture.h"

using namespace korvane;
using namespace kvtest;

namespace {

// Directory D spans clusters 5 and 9 (one sector each, 16 slots a cluster); E, in cluster 11, is
// empty but for what no reader counts. Slot numbers count from D's first slot.
constexpr uint32_t kD = 5, kD2 = 9, kE = 11;
constexpr uint32_t kChild = 7, kGhost = 8, kFile = 20;
constexpr int kEndSlot = 19;  // D's end mark

struct DirWalkTest : ::testing::TestWithParam<ShapeMaker> {
  EngineFixture E;

  uint32_t RootDirLBA() const { return E.Spec.RootEntries != 0 ? E.RootLBA() : E.ClusterLBA(E.Spec.RootCluster); }
  uint32_t RootNo() const { return E.Spec.RootEntries != 0 ? 0 : E.Spec.RootCluster; }
  void PutSlot(int Slot, const char* Name11, uint8_t Attribute, uint32_t FirstCluster) {
    E.PutImageEntry(E.ClusterLBA(Slot < 16 ? kD : kD2), Slot % 16, Name11, Attribute, FirstCluster, 0);
  }

  void SetUp() override {
    E.Start(GetParam()());
    E.SetImageFATEntry(kD, kD2);
    E.SetImageFATEntry(kD2, E.EndMark());
    E.SetImageFATEntry(kE, E.EndMark());
    E.SetImageFATEntry(kChild, E.EndMark());
    E.SetImageFATEntry(kGhost, E.EndMark());
    E.PutImageEntry(RootDirLBA(), 0, "D          ", dea_DIRECTORY, kD, 0);
    E.PutImageEntry(RootDirLBA(), 1, "E          ", dea_DIRECTORY, kE, 0);
    PutSlot(0, ".          ", dea_DIRECTORY, kD);
    PutSlot(1, "..         ", dea_DIRECTORY, 0);
    PutSlot(2, "Bl\0o\0n\0g\0n\0", dea_LONG_NAME, 0);
    PutSlot(3, "\xE5HILD      ", dea_DIRECTORY, kChild);  // a deleted entry naming CHILD's cluster
    PutSlot(4, "FILE    TXT", dea_ARCHIVE, kFile);
    for (int Slot = 5; Slot < 17; Slot++) {
      std::string Name = "F" + std::to_string(Slot) + "         ";
      PutSlot(Slot, Name.substr(0, 8).append("TXT").c_str(), dea_ARCHIVE, 0);
    }
    PutSlot(17, "\xE5OLD    TXT", dea_ARCHIVE, 0);
    PutSlot(18, "CHILD      ", dea_DIRECTORY, kChild);
    // Slot 19 stays never used: the end. Past it, entries no reader may see.
    PutSlot(20, "PAST    TXT", dea_ARCHIVE, 0);
    PutSlot(21, "GHOST      ", dea_DIRECTORY, kGhost);
    E.PutImageEntry(E.ClusterLBA(kE), 0, ".          ", dea_DIRECTORY, kE, 0);
    E.PutImageEntry(E.ClusterLBA(kE), 1, "..         ", dea_DIRECTORY, 0, 0);
    E.PutImageEntry(E.ClusterLBA(kE), 2, "\xE5GONE   TXT", dea_ARCHIVE, 0, 0);
    E.PutImageEntry(E.ClusterLBA(kE), 3, "Bl\0o\0n\0g\0n\0", dea_LONG_NAME, 0, 0);
    E.PutImageEntry(E.ClusterLBA(kE), 5, "PAST    TXT", dea_ARCHIVE, 0, 0);  // past the end mark in slot 4
    ASSERT_EQ(MountIfNeeded(&E.FS(), 0), ior_OK);
    ASSERT_EQ(E.Disk().FATType, TypeOf(E.Spec));
  }

  // Where a cursor stands, as a slot number of D (-1 elsewhere).
  int SlotOf(const tReadDirState& c) const {
    int Base = c.CurrentClusterNo == kD ? 0 : c.CurrentClusterNo == kD2 ? 16 : -1000;
    return Base < 0 ? -1 : Base + c.SectorPosition / 32;
  }
  // Cluster 5 linked to a free entry: cluster 9 cannot be reached.
  void BreakChain() { E.SetImageFATEntry(kD, 0); }
};

std::vector<std::string> Names(tFATFS* pFATFS, tDirWalk* pWalk, int16_t (*pNext)(tFATFS*, tDirWalk*)) {
  std::vector<std::string> Out;
  while (pNext(pFATFS, pWalk)) Out.push_back(std::string(reinterpret_cast<char*>(pWalk->Entry.Name), 11));
  return Out;
}

TEST_P(DirWalkTest, SlotsEndOnTheEndMarkAndEntriesPassDeletedAndLongNames) {
  tDirWalk w;
  StartDirWalk(&E.FS(), &w, 0, kD);
  std::vector<std::string> Slots = Names(&E.FS(), &w, NextDirSlot);
  EXPECT_EQ(Slots.size(), size_t(kEndSlot));
  EXPECT_EQ(w.Res, ior_OK);
  EXPECT_TRUE(w.IsAtEndMark);
  EXPECT_EQ(SlotOf(w.At), kEndSlot);
  EXPECT_EQ(NextDirSlot(&E.FS(), &w), 0) << "an ended walk stays ended";

  StartDirWalk(&E.FS(), &w, 0, kD);
  std::vector<std::string> Live = Names(&E.FS(), &w, NextDirEntry);
  ASSERT_EQ(Live.size(), 2u + 1u + 12u + 1u);
  EXPECT_EQ(Live[0], ".          ");
  EXPECT_EQ(Live[2], "FILE    TXT");
  EXPECT_EQ(Live.back(), "CHILD      ");
  EXPECT_EQ(w.Res, ior_OK);

  // A directory whose every slot is taken ends after its last one, with no end mark.
  PutSlot(kEndSlot, "LAST    TXT", dea_ARCHIVE, 0);
  for (int Slot = 20; Slot < 32; Slot++) PutSlot(Slot, "FULL    TXT", dea_ARCHIVE, 0);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  StartDirWalk(&E.FS(), &w, 0, kD);
  EXPECT_EQ(Names(&E.FS(), &w, NextDirSlot).size(), 32u);
  EXPECT_EQ(w.Res, ior_OK);
  EXPECT_FALSE(w.IsAtEndMark);
  EXPECT_EQ(SlotOf(w.At), 31);
}

TEST_P(DirWalkTest, ASubdirectoryIsFoundByItsClusterOnlyWhereALiveEntryNamesIt) {
  struct {
    uint32_t Dir, Sub;
    tIORes Res;
    int Slot;
  } aCases[] = {
      {kD, kChild, ior_OK, 18},         // across the cluster boundary, not the deleted entry before it
      {kD, kGhost, ior_NOT_FOUND, -1},  // named only past the end mark
      {kD, kD, ior_NOT_FOUND, -1},      // named only by "."
      {kD, kFile, ior_NOT_FOUND, -1},   // a file's cluster
      {kD, 0, ior_NOT_FOUND, -1},       // ".." names 0
  };
  for (auto& c : aCases) {
    tDirWalk w;
    EXPECT_EQ(FindSubDirEntry(&E.FS(), 0, c.Dir, c.Sub, &w), c.Res) << c.Sub;
    if (c.Res == ior_OK) {
      EXPECT_EQ(SlotOf(w.At), c.Slot) << c.Sub;
    }
  }
  tDirWalk w;
  ASSERT_EQ(FindSubDirEntry(&E.FS(), 0, RootNo(), kD, &w), ior_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w.Entry.Name), 11), "D          ");
}

TEST_P(DirWalkTest, ParentAndOwnEntry) {
  uint32_t Parent = 12345;
  ASSERT_EQ(ReadParentDir(&E.FS(), 0, kD, &Parent), ior_OK);
  EXPECT_EQ(Parent, RootNo()) << "\"..\" of 0 is the root by its own number";
  tDirWalk w;
  ASSERT_EQ(FindOwnEntry(&E.FS(), 0, kD, &Parent, &w), ior_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w.Entry.Name), 11), "D          ");
  EXPECT_EQ(w.At.SectorPosition, 0);

  // CHILD has "." and "..", the latter naming D: its own entry is D's slot 18.
  E.PutImageEntry(E.ClusterLBA(kChild), 0, ".          ", dea_DIRECTORY, kChild, 0);
  E.PutImageEntry(E.ClusterLBA(kChild), 1, "..         ", dea_DIRECTORY, kD, 0);
  ASSERT_EQ(FindOwnEntry(&E.FS(), 0, kChild, &Parent, &w), ior_OK);
  EXPECT_EQ(Parent, kD);
  EXPECT_EQ(SlotOf(w.At), 18);
  // GHOST's ".." names D too, but D lists it only past its end mark.
  E.PutImageEntry(E.ClusterLBA(kGhost), 0, ".          ", dea_DIRECTORY, kGhost, 0);
  E.PutImageEntry(E.ClusterLBA(kGhost), 1, "..         ", dea_DIRECTORY, kD, 0);
  EXPECT_EQ(FindOwnEntry(&E.FS(), 0, kGhost, &Parent, &w), ior_NOT_FOUND);

  // The first two slots must be the directory entries "." and "..".
  struct {
    int Slot;
    const char* Name11;
    uint8_t Attribute;
  } aBroken[] = {
      {0, "X          ", dea_DIRECTORY}, {0, ".          ", dea_ARCHIVE},   {1, "X          ", dea_DIRECTORY},
      {1, "..         ", dea_ARCHIVE},   {1, ".          ", dea_DIRECTORY},
  };
  for (auto& b : aBroken) {
    E.PutImageEntry(E.ClusterLBA(kChild), 0, ".          ", dea_DIRECTORY, kChild, 0);
    E.PutImageEntry(E.ClusterLBA(kChild), 1, "..         ", dea_DIRECTORY, kD, 0);
    E.PutImageEntry(E.ClusterLBA(kChild), b.Slot, b.Name11, b.Attribute, kD, 0);
    GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
    EXPECT_EQ(ReadParentDir(&E.FS(), 0, kChild, &Parent), ior_ERR_CORRUPT) << b.Slot << " " << b.Name11;
  }
  // A ".." ending the directory at once (never used) is no "..".
  E.PutImageEntry(E.ClusterLBA(kChild), 1, "\0          ", 0, 0, 0);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  EXPECT_EQ(ReadParentDir(&E.FS(), 0, kChild, &Parent), ior_ERR_CORRUPT);
}

TEST_P(DirWalkTest, EmptyIsWhatNoReaderCounts) {
  EXPECT_EQ(CheckDirIsEmpty(&E.FS(), 0, kE), ior_OK);
  EXPECT_EQ(CheckDirIsEmpty(&E.FS(), 0, kD), ior_PROHIBITED);
  E.PutImageEntry(E.ClusterLBA(kE), 4, "LIVE    TXT", dea_ARCHIVE, 0, 0);  // the end mark taken
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  EXPECT_EQ(CheckDirIsEmpty(&E.FS(), 0, kE), ior_PROHIBITED);
}

TEST_P(DirWalkTest, FreeSlotIsTheFirstDeletedOneOrTheEndMark) {
  tDirWalk w;
  int16_t IsFound = 0;
  StartDirWalk(&E.FS(), &w, 0, kD);
  ASSERT_EQ(FindFreeDirSlot(&E.FS(), &w, &IsFound), ior_OK);
  EXPECT_TRUE(IsFound);
  EXPECT_EQ(SlotOf(w.At), 3);
  // Going on from there: the next deleted slot, across the cluster boundary, then the end mark.
  StartDirWalkAt(&w, &w.Cursor);
  ASSERT_EQ(FindFreeDirSlot(&E.FS(), &w, &IsFound), ior_OK);
  EXPECT_EQ(SlotOf(w.At), 17);
  StartDirWalkAt(&w, &w.Cursor);
  ASSERT_EQ(FindFreeDirSlot(&E.FS(), &w, &IsFound), ior_OK);
  EXPECT_TRUE(IsFound);
  EXPECT_EQ(SlotOf(w.At), kEndSlot);
  // A full directory has none; the walk ends on its last slot.
  for (int Slot = 0; Slot < 32; Slot++) PutSlot(Slot, "FULL    TXT", dea_ARCHIVE, 0);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  StartDirWalk(&E.FS(), &w, 0, kD);
  ASSERT_EQ(FindFreeDirSlot(&E.FS(), &w, &IsFound), ior_OK);
  EXPECT_FALSE(IsFound);
  EXPECT_EQ(SlotOf(w.At), 31);
}

TEST_P(DirWalkTest, ADamagedChainIsOneErrorForEveryQuestion) {
  BreakChain();
  tDirWalk w;
  StartDirWalk(&E.FS(), &w, 0, kD);
  // The slots of the first cluster are read; the step from its last one meets the broken link,
  // and that read fails with it.
  EXPECT_EQ(Names(&E.FS(), &w, NextDirSlot).size(), 15u);
  EXPECT_EQ(w.Res, ior_ERR_CORRUPT);
  EXPECT_FALSE(w.IsAtEndMark);
  EXPECT_EQ(NextDirSlot(&E.FS(), &w), 0);
  StartDirWalk(&E.FS(), &w, 0, kD);
  Names(&E.FS(), &w, NextDirEntry);
  EXPECT_EQ(w.Res, ior_ERR_CORRUPT);
  EXPECT_EQ(FindSubDirEntry(&E.FS(), 0, kD, kChild, &w), ior_ERR_CORRUPT);
  EXPECT_EQ(FindSubDirEntry(&E.FS(), 0, kD, kGhost, &w), ior_ERR_CORRUPT);
  // With the deleted slots taken, the search for room must cross the broken link.
  PutSlot(3, "TAKEN   TXT", dea_ARCHIVE, 0);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  int16_t IsFound = 1;
  StartDirWalk(&E.FS(), &w, 0, kD);
  EXPECT_EQ(FindFreeDirSlot(&E.FS(), &w, &IsFound), ior_ERR_CORRUPT);
  EXPECT_FALSE(IsFound);
  // An empty directory whose chain goes on into damage is not known to be empty.
  E.SetImageFATEntry(kE, 0);
  for (int Slot = 4; Slot < 16; Slot++) E.PutImageEntry(E.ClusterLBA(kE), Slot, "\xE5GONE   TXT", dea_ARCHIVE, 0, 0);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  EXPECT_EQ(CheckDirIsEmpty(&E.FS(), 0, kE), ior_ERR_CORRUPT);
}

// Through the face: the lookup and the listing see what the walk yields.
TEST_P(DirWalkTest, LookupAndListingEndOnTheEndMark) {
  tFindDirEntryRes f;
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\D\\CHILD", &f), ior_DIR_FOUND);
  EXPECT_EQ(SlotOf(f.ReadDirState), 18);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\D\\GHOST", &f), ior_NOT_FOUND);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\D\\PAST.TXT", &f), ior_NOT_FOUND);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\D\\OLD.TXT", &f), ior_NOT_FOUND) << "deleted";
  tIORes Res;
  std::vector<std::string> Listed = E.List("\\D", &Res);
  EXPECT_EQ(Res, ior_NO_MORE_FILES);
  EXPECT_EQ(Listed.size(), 16u) << ::testing::PrintToString(Listed);
  EXPECT_EQ(Listed.back(), "CHILD");
  // GHOST's ".." names D, which lists it only past the end: ".." from it leads nowhere.
  E.PutImageEntry(E.ClusterLBA(kGhost), 0, ".          ", dea_DIRECTORY, kGhost, 0);
  E.PutImageEntry(E.ClusterLBA(kGhost), 1, "..         ", dea_DIRECTORY, kD, 0);
  E.PutImageEntry(E.ClusterLBA(kChild), 0, ".          ", dea_DIRECTORY, kChild, 0);
  E.PutImageEntry(E.ClusterLBA(kChild), 1, "..         ", dea_DIRECTORY, kGhost, 0);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\D\\CHILD\\..", &f), ior_NOT_FOUND);
  EXPECT_EQ(f.pLastNamePart, nullptr);
  EXPECT_NE(FAT_chdir(&E.FS(), "\\D\\CHILD\\..", 0), ior_OK);
  EXPECT_NE(FAT_rmdir(&E.FS(), "\\D\\CHILD\\.."), ior_OK);
}

INSTANTIATE_TEST_SUITE_P(Widths, DirWalkTest, ::testing::Values(FAT12Cluster1, FAT16Cluster1, FAT32Cluster1),
                         [](const ::testing::TestParamInfo<ShapeMaker>& Info) { return WidthName(Info.param); });

}  // namespace
