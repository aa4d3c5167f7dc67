// Writing back the caches (FAT_Flush) and shutting down (FAT_Done, which leaves FAT32 volumes
// unwritten), over memory disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/engine/disklayout.h"
#include "support/engine/memdisk.h"

using namespace korvane;
using namespace kvtest;

namespace {

void PutVolume(MemDiskSet& D, const VolumeShape& s, uint8_t Type) {
  D.Drive(0x80).Resize(s.TotalSectors + 100);
  WritePartitionTable(D.Drive(0x80), 0, {{0x80, Type, 63, s.TotalSectors}});
  WriteVolume(D.Drive(0x80), 63, s);
}

}  // namespace

TEST(Shutdown, FAT32IsNeverWrittenNotEvenItsFSInfo) {
  MemDiskSet D;
  VolumeShape s = SmallFAT32();
  s.FSInfoHint = 40;
  PutVolume(D, s, 0x0C);
  WriteFATEntry(D.Drive(0x80), 63, s, 40, 0x0FFFFFFF);
  const std::vector<uint8_t> FSInfoBefore(D.Drive(0x80).At(64), D.Drive(0x80).At(64) + 512);
  D.Init();
  // A refused change (what MD does on FAT32) moves the free-cluster hint in memory only.
  uint32_t Free = 0;
  ASSERT_EQ(FindNextFreeFATEntry(&D.FS, 2, &Free), ior_OK);
  EXPECT_EQ(Free, 41u);
  EXPECT_EQ(SetFATEntry(&D.FS, 2, Free, 0x0FFFFFFF), ior_ERR_IO);
  uint8_t aBuf[512] = {};
  EXPECT_EQ(DiskWriteSectorLBA(&D.FS, 2, 100, 1, aBuf), ior_ERR_IO);
  EXPECT_EQ(FAT_Flush(&D.FS), 0);  // reports the refused write, once
  D.ClearLog();
  EXPECT_EQ(FAT_Done(&D.FS), 1);
  EXPECT_EQ(D.CountTransfers(true), 0u);
  EXPECT_TRUE(std::equal(FSInfoBefore.begin(), FSInfoBefore.end(), D.Drive(0x80).At(64)));
  EXPECT_EQ(ReadFATEntry(D.Drive(0x80), 63, s, 41), 0u);
  EXPECT_TRUE(D.Messages.empty());
  // The context stays usable.
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 2, 0, 1, aBuf), ior_OK);
}

TEST(Shutdown, FSInfoWithAWrongSignatureAtShutdownIsLeftAlone) {
  MemDiskSet D;
  PutVolume(D, SmallFAT32(), 0x0C);
  D.Init();
  ASSERT_EQ(D.FS.aLogicDisks[2].IsValid, 1);
  D.Drive(0x80).At(64)[0] = 0;
  D.ClearLog();
  EXPECT_EQ(FAT_Done(&D.FS), 1);
  EXPECT_EQ(D.CountTransfers(true), 0u);
}

TEST(Shutdown, FAT16HasNoFSInfoRewrite) {
  MemDiskSet D;
  PutVolume(D, SmallFAT16(), 0x06);
  D.Init();
  D.ClearLog();
  EXPECT_EQ(FAT_Done(&D.FS), 1);
  EXPECT_TRUE(D.Transfers.empty());
}

// A window whose first FAT copy is refused is given up, and the other changed windows of its
// disk with it (a chain may run through both); nothing is tried again.
TEST(Flush, ARefusedWindowGivesUpTheOtherChangesOfItsDisk) {
  MemDiskSet D;
  VolumeShape s = SmallFAT16();
  PutVolume(D, s, 0x06);
  D.Init();
  ASSERT_EQ(SetFATEntry(&D.FS, 2, 10, 0x1111), ior_OK);
  ASSERT_EQ(SetFATEntry(&D.FS, 2, 800, 0x2222), ior_OK);
  D.FailWrite(0x80, 64, ior_ERR_IO, 1);
  EXPECT_EQ(FAT_Flush(&D.FS), 0);
  for (int Copy : {0, 1}) {
    EXPECT_EQ(ReadFATEntry(D.Drive(0x80), 63, s, 10, Copy), 0u) << Copy;
    EXPECT_EQ(ReadFATEntry(D.Drive(0x80), 63, s, 800, Copy), 0u) << Copy;
  }
  D.ClearLog();
  EXPECT_EQ(FAT_Flush(&D.FS), 1);
  EXPECT_TRUE(D.Transfers.empty());
  uint32_t v;
  ASSERT_EQ(GetFATEntry(&D.FS, 2, 800, &v), ior_OK);
  EXPECT_EQ(v, 0u);
}

TEST(Flush, NothingReachesAnExchangedFloppy) {
  MemDiskSet D;
  D.Drive(0x00).Resize(2880);
  WriteVolume(D.Drive(0x00), 0, Floppy1440(1));
  D.Init(0);
  ASSERT_EQ(SetFATEntry(&D.FS, 0, 7, 0xFFF), ior_OK);
  D.Drive(0x00).Sectors.clear();
  WriteVolume(D.Drive(0x00), 0, Floppy1440(2));
  D.Now += 3;
  uint8_t aBuf[512];
  EXPECT_EQ(DiskReadSectorLBA(&D.FS, 0, 19, 1, aBuf), ior_ERR_MEDIA_CHANGED);
  D.ClearLog();
  EXPECT_EQ(FAT_Flush(&D.FS), 0) << "the change went with the old floppy: reported";
  EXPECT_EQ(FAT_Flush(&D.FS), 1);
  EXPECT_EQ(D.CountTransfers(true), 0u);
  EXPECT_EQ(ReadFATEntry(D.Drive(0x00), 0, Floppy1440(), 7), 0u);
}
