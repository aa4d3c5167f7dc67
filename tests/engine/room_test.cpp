// Where a file written over an existing one finds its room (FAT_CanReplaceFile): beside the old
// file in free clusters, only in the old file's clusters, or nowhere, on FAT12 and FAT16 volumes
// whose free clusters lie after the clusters in use, counted from the free-cluster hint round
// the volume. The old file's clusters are those its entry names by the disk's layout: on FAT12
// and FAT16 the high cluster word belongs to other systems and names none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stdio/fat/fatdir.h"
#include "support/engine/engine_fixture.h"

using namespace korvane;
using namespace kvtest;

namespace {

// OLD.TXT holds OldClusters clusters from cluster 2 on, and its entry's high cluster word holds
// HiWord; every other cluster is taken but the last Free ones.
void Make(EngineFixture& E, VolumeShape Shape, uint32_t OldClusters, uint32_t Free, uint16_t HiWord = 0) {
  E.Start(Shape);
  ASSERT_EQ(MountIfNeeded(&E.FS(), 0), ior_OK);
  const uint32_t Count = E.Disk().ClustersCount;
  for (uint32_t c = 2; c < Count + 2 - Free; c++) E.SetImageFATEntry(c, c + 1 < OldClusters + 2 ? c + 1 : E.EndMark());
  E.PutImageEntry(E.RootLBA(), 0, "OLD     TXT", dea_ARCHIVE, OldClusters != 0 ? 2 : 0, 4 * 512);
  tFATDirectoryEntry e = E.ImageEntry(E.RootLBA(), 0);
  e.FirstClusterHiWord = HiWord;
  std::memcpy(E.Media().At(E.RootLBA()), &e, 32);
}

VolumeShape FAT12() { return SmallFAT12(); }
VolumeShape FAT16() { return SmallFAT16(); }

struct RoomTest : ::testing::TestWithParam<VolumeShape (*)()> {};

TEST_P(RoomTest, BesideInTheOldFileOrNowhere) {
  struct {
    uint32_t OldClusters, Free, NewBytes;
    uint16_t HiWord;
    int16_t Room;
    tIORes Res;
  } aCases[] = {
      {4, 3, 3 * 512, 0, FAT_ROOM_BESIDE, ior_OK},
      {4, 3, 3 * 512 + 1, 0, FAT_ROOM_IN_OLD_FILE, ior_OK},
      {4, 3, 7 * 512, 0, FAT_ROOM_IN_OLD_FILE, ior_OK},
      {4, 3, 7 * 512 + 1, 0, FAT_ROOM_NONE, ior_NO_SPACE},
      {0, 0, 0, 0, FAT_ROOM_BESIDE, ior_OK},
      {0, 0, 1, 0, FAT_ROOM_NONE, ior_NO_SPACE},
      // No cluster by the low word, whatever the high word holds (other systems' data): the old
      // file owns none, though its size says 4 clusters.
      {0, 3, 5 * 512, 1, FAT_ROOM_NONE, ior_NO_SPACE},
      {4, 3, 7 * 512, 1, FAT_ROOM_IN_OLD_FILE, ior_OK},
  };
  for (auto& c : aCases) {
    SCOPED_TRACE(::testing::Message() << c.OldClusters << " old, " << c.Free << " free, " << c.NewBytes
                                      << " bytes, high word " << c.HiWord);
    EngineFixture E;
    Make(E, GetParam()(), c.OldClusters, c.Free, c.HiWord);
    int16_t Room = -1;
    EXPECT_EQ(FAT_CanReplaceFile(&E.FS(), "OLD.TXT", c.NewBytes, &Room), c.Res);
    EXPECT_EQ(Room, c.Room);
  }
}

TEST_P(RoomTest, FreeClustersAreCountedRoundTheVolumeFromTheHint) {
  EngineFixture E;
  Make(E, GetParam()(), 4, 3);
  // The hint on the last cluster: the count wraps round to find the two free ones before it.
  E.Disk().FirstClusterToCheckIfFree = E.Disk().ClustersCount + 1;
  struct {
    const char* pPath;
    uint32_t NewBytes;
    int16_t Room;
  } aCases[] = {{"OLD.TXT", 3 * 512, FAT_ROOM_BESIDE},
                {"OLD.TXT", 3 * 512 + 1, FAT_ROOM_IN_OLD_FILE},
                {"MISSING.TXT", 0x7FFFFFFF, FAT_ROOM_BESIDE}};  // no file to keep
  for (auto& c : aCases) {
    int16_t Room = -1;
    EXPECT_EQ(FAT_CanReplaceFile(&E.FS(), c.pPath, c.NewBytes, &Room), ior_OK) << c.NewBytes;
    EXPECT_EQ(Room, c.Room) << c.NewBytes;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, RoomTest, ::testing::Values(FAT12, FAT16),
                         [](const auto& info) { return std::string(info.index == 0 ? "FAT12" : "FAT16"); });

}  // namespace
