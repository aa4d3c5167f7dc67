// The directory cursor and the directory images: the ends of a fixed root and of a chain, steps
// back across a cluster boundary, the FAT32 root opened as cluster 0, media change under a
// cursor, a looping directory chain, and making room for new entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/engine/engine_fixture.h"
#include "stdio/fat/fatdir.h"

using namespace korvane;
using namespace kvtest;

namespace {

// FAT12, 100 clusters of 4 sectors, a root of 16 entries (one sector).
VolumeShape FAT12Cluster4() { return {1 + 2 * 1 + 1 + 400, 4, 1, 2, 16, 1, 0x4444}; }

std::string EntryName(uint32_t n) {
  char aBuf[12];
  std::snprintf(aBuf, sizeof aBuf, "E%07u   ", n);
  return std::string(aBuf, 11);
}

struct DirTest : ::testing::Test {
  EngineFixture E;

  // The end mark in the cases' tables, whatever the FAT type stores for it.
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;

  // A subdirectory at the given clusters, chained in the image (the last one linked to LastLink),
  // every slot filled with a named entry; entered in the root as SUB, or as Name11 in RootSlot.
  void MakeFullSubdir(const std::vector<uint32_t>& Clusters, uint32_t LastLink = kEnd,
                      const char* Name11 = "SUB        ", int RootSlot = 0) {
    for (size_t i = 0; i < Clusters.size(); i++) {
      uint32_t Last = LastLink == kEnd ? E.EndMark() : LastLink;
      uint32_t Next = i + 1 < Clusters.size() ? Clusters[i + 1] : Last;
      E.SetImageFATEntry(Clusters[i], Next);
      for (uint32_t s = 0; s < E.Spec.SectorsPerCluster; s++)
        for (int j = 0; j < 16; j++) {
          uint32_t n = (i * E.Spec.SectorsPerCluster + s) * 16 + j;
          E.PutImageEntry(E.ClusterLBA(Clusters[i]) + s, j, EntryName(n).c_str(), 0, 0, 0);
        }
    }
    E.PutImageEntry(E.RootLBA(), RootSlot, Name11, dea_DIRECTORY, Clusters[0], 0);
  }

  std::string Read(tReadDirState* pCursor, int16_t Advance, tIORes* pRes) {
    tFATDirectoryEntry e;
    *pRes = ReadDirEntry(&E.FS(), pCursor, &e, Advance);
    return *pRes == ior_OK ? std::string(reinterpret_cast<char*>(e.Name), 11) : "";
  }
};

TEST_F(DirTest, FixedRootEndsAfterItsLastEntryAndStepsBackOntoIt) {
  E.Start(SmallFAT12());
  for (int j = 0; j < 16; j++) E.PutImageEntry(E.RootLBA(), j, EntryName(j).c_str(), 0, 0, 0);
  tReadDirState c;
  InitReadDirState(&E.FS(), &c, 0, 0);
  tIORes Res;
  EXPECT_TRUE(IsAtFirstDirSlot(&E.FS(), &c));
  EXPECT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_INVALID_ARGUMENT) << "before the first entry";
  EXPECT_EQ(c.SectorPosition, 0);
  for (uint32_t j = 0; j < 16; j++) {
    EXPECT_EQ(Read(&c, 1, &Res), EntryName(j));
    EXPECT_EQ(Res, ior_OK);
  }
  EXPECT_EQ(c.IsEndReached, 1);
  // The end is the cursor's value, not a failure: a step forward leaves it there; only a read,
  // which finds no entry past the end, is refused.
  EXPECT_EQ(AdvanceDirPosition(&E.FS(), &c, 1), ior_OK);
  EXPECT_EQ(c.IsEndReached, 1);
  EXPECT_FALSE(IsAtFirstDirSlot(&E.FS(), &c));
  Read(&c, 1, &Res);
  EXPECT_EQ(Res, ior_INVALID_ARGUMENT);
  EXPECT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_OK);
  EXPECT_EQ(Read(&c, 0, &Res), EntryName(15));
  EXPECT_EQ(Res, ior_OK);
}

// The directory reads over FAT12, FAT16 and FAT32 alike, on the volumes of one-sector clusters
// (FAT12Cluster1 and its kin), their directories planted straight into the image.
struct DirReadTest : DirTest, ::testing::WithParamInterface<ShapeMaker> {
  void SetUp() override { E.Start(GetParam()()); }
  // A floppy is mounted on its first read, after the case planted its directories: by then it
  // must be of the type the case names.
  void TearDown() override { EXPECT_EQ(E.Disk().FATType, TypeOf(E.Spec)); }
};

TEST_P(DirReadTest, ChainEndsAtItsMarkAndStepsBackAcrossClusters) {
  MakeFullSubdir({5, 9});
  tReadDirState c;
  InitReadDirState(&E.FS(), &c, 0, 5);
  tIORes Res;
  for (uint32_t j = 0; j < 32; j++) ASSERT_EQ(Read(&c, 1, &Res), EntryName(j)) << j;
  EXPECT_EQ(Res, ior_OK) << "the step past the last slot ends the directory without failing";
  EXPECT_EQ(c.IsEndReached, 1);
  Read(&c, 1, &Res);
  EXPECT_EQ(Res, ior_INVALID_ARGUMENT);
  ASSERT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_OK);
  EXPECT_EQ(Read(&c, 0, &Res), EntryName(31));
  // Back from the first entry of cluster 9 to the last of cluster 5.
  for (int j = 0; j < 15; j++) ASSERT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_OK);
  EXPECT_EQ(c.CurrentClusterNo, 9u);
  ASSERT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_OK);
  EXPECT_EQ(c.CurrentClusterNo, 5u);
  EXPECT_EQ(Read(&c, 0, &Res), EntryName(15));
  for (int j = 0; j < 15; j++) ASSERT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_OK);
  tReadDirState Before = c;
  EXPECT_TRUE(IsAtFirstDirSlot(&E.FS(), &c));
  EXPECT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_INVALID_ARGUMENT);
  EXPECT_EQ(std::memcmp(&Before, &c, sizeof c), 0) << "the cursor stays where it was";
}

TEST_P(DirReadTest, LoopingDirectoryChainEndsWithAnError) {
  MakeFullSubdir({5, 6});
  E.SetImageFATEntry(6, 5);
  tIORes Res;
  std::vector<std::string> Names = E.List("SUB", &Res);
  EXPECT_EQ(Res, ior_ERR_CORRUPT);
  EXPECT_LE(Names.size(), 16u * E.Disk().ClustersCount);
  // The lookup of a missing name in it ends as well.
  tFindDirEntryRes f;
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "SUB\\MISSING", &f), ior_ERR_CORRUPT);
}

// A loop is found within about three times the clusters it takes to close, not after the bound
// of the cluster count (on the FAT32 volume some 1,056,000 entries listed); a chain that
// does not loop is listed whole, also when the cursor steps back and forth across a cluster
// boundary where the loop test remembers a cluster.
TEST_P(DirReadTest, LoopingDirectoryChainIsFoundSoonAfterItCloses) {
  std::vector<uint32_t> Long;
  for (uint32_t c = 200; c < 240; c++) Long.push_back(c);
  struct {
    const char* pName11;
    std::vector<uint32_t> Clusters;
    uint32_t LastLink;
  } aCases[] = {
      {"SELF       ", {5}, 5},
      {"TWO        ", {10, 11}, 10},
      {"MIDDLE     ", {20, 21, 22, 23, 24}, 22},
      {"LONG       ", Long, 200},
      {"NOLOOP     ", {30, 31, 32, 33, 34}, kEnd},
  };
  int Slot = 0;
  for (auto& c : aCases) MakeFullSubdir(c.Clusters, c.LastLink, c.pName11, Slot++);
  for (auto& c : aCases) {
    std::string Name(c.pName11, std::strcspn(c.pName11, " "));
    SCOPED_TRACE(Name);
    tIORes Res;
    std::vector<std::string> Names = E.List(Name.c_str(), &Res);
    if (c.LastLink == kEnd) {
      EXPECT_EQ(Res, ior_NO_MORE_FILES);
      EXPECT_EQ(Names.size(), 16u * c.Clusters.size());
    } else {
      EXPECT_EQ(Res, ior_ERR_CORRUPT);
      EXPECT_LE(Names.size(), 3u * 16u * c.Clusters.size());
    }
  }
  // Onto the first entry of the fifth cluster (the fourth step, where the cluster is remembered),
  // back across the boundary and forward again.
  tReadDirState Cursor;
  InitReadDirState(&E.FS(), &Cursor, 0, 30);
  tIORes Res;
  for (uint32_t j = 0; j < 4 * 16; j++) ASSERT_EQ(Read(&Cursor, 1, &Res), EntryName(j)) << j;
  ASSERT_EQ(Cursor.CurrentClusterNo, 34u);
  ASSERT_EQ(AdvanceDirPosition(&E.FS(), &Cursor, -1), ior_OK);
  EXPECT_EQ(Read(&Cursor, 1, &Res), EntryName(63));
  EXPECT_EQ(Read(&Cursor, 1, &Res), EntryName(64));
  EXPECT_EQ(Res, ior_OK);
}

INSTANTIATE_TEST_SUITE_P(Types, DirReadTest, ::testing::Values(FAT12Cluster1, FAT16Cluster1, FAT32Cluster1),
                         [](const ::testing::TestParamInfo<ShapeMaker>& Info) { return WidthName(Info.param); });

TEST_F(DirTest, DirectoryEntryPointingOutsideTheVolumeIsRefused) {
  E.Start(SmallFAT12());
  E.PutImageEntry(E.RootLBA(), 0, "BAD        ", dea_DIRECTORY, 5000, 0);
  E.PutImageEntry(E.RootLBA(), 1, "ONE        ", dea_DIRECTORY, 1, 0);
  tIORes Res;
  E.List("BAD", &Res);
  EXPECT_EQ(Res, ior_ERR_CORRUPT);
  E.List("ONE", &Res);
  EXPECT_EQ(Res, ior_ERR_CORRUPT);
  EXPECT_EQ(E.Disks.CountTransfers(true), 0u);
}

// A link out of a directory's cluster that names no data cluster (the reserved cluster 1, the
// number after the last cluster, the reserved value below the bad mark) fails the step across
// it, on every FAT width: the entry before it is read with ior_ERR_IO, the cursor stays on that
// entry, and no sector but the FATs, the root and the directory's own clusters is read.
TEST_F(DirTest, DirectoryChainLinkingOutsideTheDataClustersFailsTheStepAcrossIt) {
  struct {
    const char* pWhat;
    VolumeShape Spec;
    bool OnHardDisk;
    uint32_t Mask;
  } aVolumes[] = {
      {"FAT12", SmallFAT12(), false, 0xFFF},
      {"FAT16", SmallFAT16(), false, 0xFFFF},
      {"FAT32", SmallFAT32(), true, 0x0FFFFFFF},
  };
  for (auto& v : aVolumes) {
    SCOPED_TRACE(v.pWhat);
    E.Start(v.Spec, v.OnHardDisk);
    ASSERT_EQ(InitDisk(&E.FS(), E.DiskNo), ior_OK);
    uint32_t aBadLinks[] = {1, E.Disk().ClustersCount + 2, (v.Mask & ~7u) - 2};
    for (uint32_t Bad : aBadLinks) {
      SCOPED_TRACE(Bad);
      E.Start(v.Spec, v.OnHardDisk);
      MakeFullSubdir({5, 6}, Bad);
      E.Disks.ClearLog();
      tReadDirState c;
      InitReadDirState(&E.FS(), &c, E.DiskNo, 5);
      tIORes Res;
      const uint32_t Entries = 2 * 16 * v.Spec.SectorsPerCluster;
      for (uint32_t j = 0; j + 1 < Entries; j++) ASSERT_EQ(Read(&c, 1, &Res), EntryName(j)) << j;
      tFATDirectoryEntry Last;
      EXPECT_EQ(ReadDirEntry(&E.FS(), &c, &Last, 1), ior_ERR_CORRUPT) << "the step out of the last cluster";
      EXPECT_EQ(std::string(reinterpret_cast<char*>(Last.Name), 11), EntryName(Entries - 1));
      EXPECT_EQ(c.CurrentClusterNo, 6u);
      EXPECT_EQ(c.SectorPosition, 480);
      EXPECT_EQ(c.IsEndReached, 0);
      std::vector<std::string> Names = E.List("SUB", &Res);
      EXPECT_EQ(Res, ior_ERR_CORRUPT);
      EXPECT_EQ(Names.size(), Entries - 1) << "a listing gives no entry whose step failed";
      const uint32_t DataEnd = E.ClusterLBA(7);
      for (const Transfer& t : E.Disks.Transfers) {
        EXPECT_FALSE(t.IsWrite);
        bool InOwnClusters = t.LBA >= E.ClusterLBA(5) && t.LBA + t.Count <= DataEnd;
        // Up to cluster 2 lie the FATs and the root directory (on FAT32, cluster 2 itself).
        EXPECT_TRUE(t.LBA + t.Count <= E.ClusterLBA(3) || InOwnClusters) << "sector " << t.LBA;
      }
    }
  }
}

TEST_F(DirTest, FAT32RootOpenedAsClusterZeroReadsTheRootChain) {
  E.Start(SmallFAT32(), true);
  E.PutImageEntry(E.ClusterLBA(2), 0, "INROOT  TXT", 0, 0, 0);
  tReadDirState c;
  InitReadDirState(&E.FS(), &c, E.DiskNo, 0);
  EXPECT_EQ(c.FirstClusterNo, 2u) << "named by its own cluster, as lookups name it";
  EXPECT_EQ(c.CurrentClusterNo, 2u);
  tIORes Res;
  EXPECT_EQ(Read(&c, 1, &Res), "INROOT  TXT");
  EXPECT_EQ(Res, ior_OK);
  EXPECT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_OK);
  EXPECT_TRUE(IsAtFirstDirSlot(&E.FS(), &c));
  EXPECT_EQ(AdvanceDirPosition(&E.FS(), &c, -1), ior_INVALID_ARGUMENT);
}

TEST_F(DirTest, FAT32DirectoryWriteFailsBeforeTheCachedSectorChanges) {
  E.Start(SmallFAT32(), true);
  E.PutImageEntry(E.ClusterLBA(2), 0, "INROOT  TXT", 0, 0, 0);
  tReadDirState c;
  InitReadDirState(&E.FS(), &c, E.DiskNo, 0);
  tFATDirectoryEntry e;
  ASSERT_EQ(ReadDirEntry(&E.FS(), &c, &e, 0), ior_OK);
  e.Name[0] = 'X';
  EXPECT_EQ(WriteDirEntry(&E.FS(), &c, &e, 0), ior_ERR_IO);
  EXPECT_EQ(c.IsPermanentError, 0) << "the cursor still reads";
  tIORes Res;
  EXPECT_EQ(Read(&c, 0, &Res), "INROOT  TXT");
  for (auto& Slot : E.FS().aDirCacheEntries) EXPECT_EQ(Slot.IsDirty, 0);
}

TEST_F(DirTest, MediaChangeFailsAnOldCursorForGoodAndANewOneWorks) {
  E.Start(SmallFAT12(0x1111));
  E.PutImageEntry(E.RootLBA(), 0, "FIRST   TXT", 0, 0, 0);
  tReadDirState c;
  InitReadDirState(&E.FS(), &c, 0, 0);
  tIORes Res;
  ASSERT_EQ(Read(&c, 0, &Res), "FIRST   TXT");
  // Another floppy goes in; the engine notices it on the next access after the idle time.
  WriteVolume(E.Media(), 0, SmallFAT12(0x2222));
  E.Media().Sectors.erase(E.RootLBA());
  E.PutImageEntry(E.RootLBA(), 0, "SECOND  TXT", 0, 0, 0);
  E.Disks.Now += 3;
  tReadDirState Fresh;
  InitReadDirState(&E.FS(), &Fresh, 0, 0);
  EXPECT_EQ(Read(&Fresh, 0, &Res), "SECOND  TXT") << "a listing after a swap works on the new floppy";
  EXPECT_EQ(Res, ior_OK);
  EXPECT_EQ(Fresh.VolumeSerialNumber, 0x2222u);
  bool IsLogged = false;
  for (const std::string& m : E.Disks.Messages) IsLogged |= m == "Read error, disk A:, res: 13 (@2022)\n";
  EXPECT_TRUE(IsLogged) << "the cached image's floppy check noticed the change";
  Read(&c, 0, &Res);
  EXPECT_EQ(Res, ior_ERR_MEDIA_CHANGED);
  Read(&c, 0, &Res);
  EXPECT_EQ(Res, ior_ERR_MEDIA_CHANGED) << "and stays failed";
  InitReadDirState(&E.FS(), &c, 0, 0);
  EXPECT_EQ(Read(&c, 0, &Res), "SECOND  TXT");
}

// A floppy check that cannot read sector 0 tells nothing about the medium. The sector must then
// not be held twice: a second copy read from disk would hide the first one's change and the two
// would overwrite each other at the flush.
TEST_F(DirTest, FailedFloppyCheckNeverLeavesTwoImagesOfOneSector) {
  for (bool IsDirty : {false, true}) {
    EngineFixture F;
    F.Start(SmallFAT12(0x1111));
    F.PutImageEntry(F.RootLBA(), 0, "FIRST   TXT", 0, 0, 0);
    tReadDirState c;
    InitReadDirState(&F.FS(), &c, 0, 0);
    tFATDirectoryEntry e;
    ASSERT_EQ(ReadDirEntry(&F.FS(), &c, &e, 0), ior_OK);
    if (IsDirty) {
      std::memcpy(e.Name, "CHANGED TXT", 11);
      ASSERT_EQ(WriteDirEntry(&F.FS(), &c, &e, 0), ior_OK);
    }
    F.Disks.Now += 3;
    F.Disks.FailRead(F.BIOSDrive, 0, ior_ERR_IO, 1);
    tReadDirState d;
    InitReadDirState(&F.FS(), &d, 0, 0);
    ASSERT_EQ(ReadDirEntry(&F.FS(), &d, &e, 0), ior_OK) << IsDirty;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(e.Name), 11), IsDirty ? "CHANGED TXT" : "FIRST   TXT");
    bool IsLogged = false;
    for (const std::string& m : F.Disks.Messages) IsLogged |= m == "Read error, disk A:, res: 12 (@2022)\n";
    EXPECT_TRUE(IsLogged) << IsDirty;
    int Holding = 0;
    for (int i = 0; i < 4; i++)
      if (F.FS().aDirCacheEntries[i].IsValid && F.FS().aDirImages[i].DiskNo == 0 &&
          F.FS().aDirImages[i].CurrentClusterNo == 0 && F.FS().aDirImages[i].CurrentSectorNo == 0)
        Holding++;
    EXPECT_EQ(Holding, 1) << IsDirty;
    ASSERT_TRUE(F.Flush());
    EXPECT_EQ(Name83(F.ImageEntry(F.RootLBA(), 0)), IsDirty ? "CHANGED.TXT" : "FIRST.TXT") << IsDirty;
  }
}

TEST_F(DirTest, NewEntryReusesTheFirstDeletedSlot) {
  E.Start(SmallFAT12());
  E.PutImageEntry(E.RootLBA(), 0, "KEEP    TXT", 0, 0, 0);
  E.PutImageEntry(E.RootLBA(), 1, "\xE5OLD    TXT", 0, 0, 0);
  E.PutImageEntry(E.RootLBA(), 2, "KEEP2   TXT", 0, 0, 0);
  tFATDirectoryEntry New;
  std::memset(&New, 0, sizeof New);
  std::memcpy(New.Name, "NEW     TXT", 11);
  tReadDirState c;
  ASSERT_EQ(CreateNewDirEntry(&E.FS(), 0, 0, &New, &c), ior_OK);
  EXPECT_EQ(c.SectorPosition, 32);
  ASSERT_TRUE(E.Flush());
  EXPECT_EQ(Name83(E.ImageEntry(E.RootLBA(), 1)), "NEW.TXT");
  EXPECT_EQ(Name83(E.ImageEntry(E.RootLBA(), 2)), "KEEP2.TXT");
}

TEST_F(DirTest, FullSubdirectoryGrowsByOneZeroedCluster) {
  E.Start(FAT12Cluster4());
  MakeFullSubdir({3});
  // The cluster the directory will get holds old data, which must not show as entries.
  for (uint32_t s = 0; s < 4; s++) std::memset(E.Media().At(E.ClusterLBA(2) + s), 0xAA, 512);
  tFATDirectoryEntry New;
  std::memset(&New, 0, sizeof New);
  std::memcpy(New.Name, "NEW     TXT", 11);
  tReadDirState c;
  ASSERT_EQ(CreateNewDirEntry(&E.FS(), 0, 3, &New, &c), ior_OK);
  EXPECT_EQ(c.CurrentClusterNo, 2u);
  EXPECT_EQ(c.CurrentSectorNo, 0u);
  EXPECT_EQ(c.SectorPosition, 0);
  ASSERT_TRUE(E.Flush());
  EXPECT_EQ(E.ImageFATEntry(3), 2u);
  EXPECT_EQ(E.ImageFATEntry(2), 0xFFFu);
  EXPECT_EQ(Name83(E.ImageEntry(E.ClusterLBA(2), 0)), "NEW.TXT");
  for (uint32_t s = 0; s < 4; s++)
    for (int j = s == 0 ? 1 : 0; j < 16; j++) {
      tFATDirectoryEntry e = E.ImageEntry(E.ClusterLBA(2) + s, j);
      static const uint8_t aZero[32] = {};
      EXPECT_EQ(std::memcmp(&e, aZero, 32), 0) << "sector " << s << " entry " << j;
    }
  EXPECT_EQ(Name83(E.ImageEntry(E.ClusterLBA(3) + 3, 15)), "E0000063") << "the old cluster is untouched";
}

TEST_F(DirTest, FullFixedRootRefusesANewEntryAndAllocatesNothing) {
  E.Start(SmallFAT12());
  for (int j = 0; j < 16; j++) E.PutImageEntry(E.RootLBA(), j, EntryName(j).c_str(), 0, 0, 0);
  tFATDirectoryEntry New;
  std::memset(&New, 0, sizeof New);
  std::memcpy(New.Name, "NEW     TXT", 11);
  tReadDirState c;
  EXPECT_EQ(CreateNewDirEntry(&E.FS(), 0, 0, &New, &c), ior_NO_SPACE);
  ASSERT_TRUE(E.Flush());
  for (uint32_t n = 2; n < 102; n++) ASSERT_EQ(E.ImageFATEntry(n), 0u) << n;
  EXPECT_EQ(E.Disks.CountTransfers(true), 0u);
}

}  // namespace
