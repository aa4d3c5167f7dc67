// What an engine result says: damage the engine finds on the disk (a broken link, a cluster
// number out of range, a directory that breaks its rules) is ior_ERR_CORRUPT, a transfer the
// device refuses is ior_ERR_IO, on FAT12, FAT16 and FAT32 alike and on every path a user's
// command takes (reading a file, listing a directory, a lookup through it, making an entry).
// Both are permanent for the file that meets them, and the C library turns both into the same
// errno, so the shell shows the same screen for either.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "stdio/fat/fatdir.h"
#include "support/engine/engine_fixture.h"

using namespace korvane;
using namespace kvtest;

namespace {

// FILE.TXT holds clusters 20, 21, 22 (one sector each); directory D spans clusters 5 and 9, with
// LATE.TXT in its second cluster.
constexpr uint32_t kD = 5, kD2 = 9, kFile = 20;
constexpr uint32_t kFileSize = 3 * 512 - 12;

// One volume of the width under test, built afresh for every case.
struct Volume {
  EngineFixture E;
  std::string Data = Pattern(kFileSize);

  bool IsFAT32() const { return E.Spec.RootEntries == 0; }
  uint32_t RootDirLBA() const { return IsFAT32() ? E.ClusterLBA(E.Spec.RootCluster) : E.RootLBA(); }
  // The sector of FAT copy Copy that holds entry EntryNo.
  uint32_t FATSectorLBA(uint32_t EntryNo, int Copy) const {
    tFATType Type = TypeOf(E.Spec);
    uint32_t Byte = Type == ft_FAT12 ? EntryNo * 3 / 2 : Type == ft_FAT16 ? EntryNo * 2 : EntryNo * 4;
    return E.VolumeStart + E.Spec.ReservedSectors + Copy * E.Spec.SectorsPerFAT + Byte / 512;
  }

  explicit Volume(const VolumeShape& Shape) {
    E.Start(Shape);
    E.SetImageFATEntry(kD, kD2);
    E.SetImageFATEntry(kD2, E.EndMark());
    E.SetImageFATEntry(kFile, kFile + 1);
    E.SetImageFATEntry(kFile + 1, kFile + 2);
    E.SetImageFATEntry(kFile + 2, E.EndMark());
    E.PutImageEntry(RootDirLBA(), 0, "FILE    TXT", dea_ARCHIVE, kFile, kFileSize);
    E.PutImageEntry(RootDirLBA(), 1, "D          ", dea_DIRECTORY, kD, 0);
    E.PutImageEntry(E.ClusterLBA(kD), 0, ".          ", dea_DIRECTORY, kD, 0);
    E.PutImageEntry(E.ClusterLBA(kD), 1, "..         ", dea_DIRECTORY, 0, 0);
    for (int Slot = 2; Slot < 16; Slot++) {
      std::string Name = "F" + std::to_string(Slot) + "         ";
      E.PutImageEntry(E.ClusterLBA(kD), Slot, Name.substr(0, 8).append("TXT").c_str(), dea_ARCHIVE, 0, 0);
    }
    E.PutImageEntry(E.ClusterLBA(kD2), 0, "LATE    TXT", dea_ARCHIVE, 0, 0);
    for (uint32_t i = 0; i < 3; i++)
      std::memcpy(E.Media().At(E.ClusterLBA(kFile + i)), Data.data() + i * 512, i < 2 ? 512 : kFileSize - 1024);
  }
  // Mounts, after the case has damaged the image or planted its faults.
  void Mount() {
    GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
    ASSERT_EQ(MountIfNeeded(&E.FS(), 0), ior_OK);
    ASSERT_EQ(E.Disk().FATType, TypeOf(E.Spec));
  }
};

struct ResultsTest : ::testing::TestWithParam<ShapeMaker> {};

// The operations a case runs, each giving the engine's result.
tIORes ReadWhole(Volume& T) {
  tIORes Res;
  std::string Got = T.E.ReadFile("FILE.TXT", &Res);
  EXPECT_EQ(Got, T.Data.substr(0, Got.size())) << "what arrives before the failure is the file's";
  return Res;
}
tIORes ListD(Volume& T) {
  tIORes Res;
  T.E.List("D", &Res);
  return Res == ior_NO_MORE_FILES ? ior_OK : Res;
}
tIORes LookUpLate(Volume& T) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(&T.E.FS(), "D\\LATE.TXT", &Found);
  return Res == ior_FILE_FOUND ? ior_OK : Res;
}
// A seek into the file's second sector, which its chain must reach.
tIORes SeekIntoSecondSector(Volume& T) {
  tIORes Res;
  tFATFile* pFile = T.E.Open("FILE.TXT", "r", &Res);
  if (pFile == nullptr) return Res;
  Res = FAT_fseek(&T.E.FS(), pFile, 512 + 30);
  T.E.Close(pFile);
  return Res;
}
tIORes MakeInD(Volume& T) { return FAT_mkdir(&T.E.FS(), "D\\NEW", static_cast<tModeT>(0)); }
tIORes MakeReadOnly(Volume& T) { return FAT_chmod(&T.E.FS(), "FILE.TXT", static_cast<tModeT>(0)); }

TEST_P(ResultsTest, DamageIsCorruptAndADeviceRefusalIsIO) {
  struct Case {
    const char* What;
    std::function<void(Volume&)> Arrange;
    tIORes (*Run)(Volume&);
    tIORes Expected;
  } aCases[] = {
      {"sound file", [](Volume&) {}, ReadWhole, ior_OK},
      {"file linked to a free entry", [](Volume& T) { T.E.SetImageFATEntry(kFile + 1, 0); }, ReadWhole,
       ior_ERR_CORRUPT},
      {"file linked past the last cluster",
       [](Volume& T) { T.E.SetImageFATEntry(kFile, T.E.Disk().ClustersCount + 2); }, ReadWhole, ior_ERR_CORRUPT},
      {"file whose chain ends before its size", [](Volume& T) { T.E.SetImageFATEntry(kFile + 1, T.E.EndMark()); },
       ReadWhole, ior_ERR_CORRUPT},
      {"sound file, sought into", [](Volume&) {}, SeekIntoSecondSector, ior_OK},
      {"file whose chain ends before its size, sought into",
       [](Volume& T) { T.E.SetImageFATEntry(kFile, T.E.EndMark()); }, SeekIntoSecondSector, ior_ERR_CORRUPT},
      {"file's second sector refused by the device, sought into",
       [](Volume& T) { T.E.Disks.FailRead(T.E.BIOSDrive, T.E.ClusterLBA(kFile + 1)); }, SeekIntoSecondSector,
       ior_ERR_IO},
      {"file's entry naming cluster 1",
       [](Volume& T) { T.E.PutImageEntry(T.RootDirLBA(), 0, "FILE    TXT", dea_ARCHIVE, 1, kFileSize); }, ReadWhole,
       ior_ERR_CORRUPT},
      {"file's second sector refused by the device",
       [](Volume& T) { T.E.Disks.FailRead(T.E.BIOSDrive, T.E.ClusterLBA(kFile + 1)); }, ReadWhole, ior_ERR_IO},
      {"file's FAT sector refused in both copies",
       [](Volume& T) {
         for (int Copy = 0; Copy < 2; Copy++) T.E.Disks.FailRead(T.E.BIOSDrive, T.FATSectorLBA(kFile, Copy));
       },
       ReadWhole, ior_ERR_IO},
      {"sound directory", [](Volume&) {}, ListD, ior_OK},
      {"directory linked to a free entry", [](Volume& T) { T.E.SetImageFATEntry(kD, 0); }, ListD, ior_ERR_CORRUPT},
      {"directory's second cluster refused by the device",
       [](Volume& T) { T.E.Disks.FailRead(T.E.BIOSDrive, T.E.ClusterLBA(kD2)); }, ListD, ior_ERR_IO},
      {"lookup across a directory's broken link", [](Volume& T) { T.E.SetImageFATEntry(kD, 1); }, LookUpLate,
       ior_ERR_CORRUPT},
      {"lookup across a sector the device refuses",
       [](Volume& T) { T.E.Disks.FailRead(T.E.BIOSDrive, T.E.ClusterLBA(kD2)); }, LookUpLate, ior_ERR_IO},
      {"directory whose \"..\" is missing, asked for its parent",
       [](Volume& T) { T.E.PutImageEntry(T.E.ClusterLBA(kD), 1, "DOTDOT     ", dea_DIRECTORY, 0, 0); },
       [](Volume& T) {
         uint32_t Parent;
         return ReadParentDir(&T.E.FS(), 0, kD, &Parent);
       },
       ior_ERR_CORRUPT},
      {"entry made where the directory's room lies past a broken link", [](Volume& T) { T.E.SetImageFATEntry(kD, 0); },
       MakeInD, ior_ERR_CORRUPT},
      // (FAT32 is never written: there the attribute is refused before any transfer, as a refused
      // write is, and damage is found before any write would be tried.)
      {"attribute written to a root sector the device refuses",
       [](Volume& T) { T.E.Disks.FailWrite(T.E.BIOSDrive, T.RootDirLBA()); }, MakeReadOnly, ior_ERR_IO},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.What);
    Volume V(GetParam()());
    V.Mount();
    c.Arrange(V);
    V.Mount();
    EXPECT_EQ(c.Run(V), c.Expected);
  }
}

// Damage, like a device's failure, stays with the open file that met it.
TEST_P(ResultsTest, DamageIsPermanentForTheFileThatMeetsIt) {
  Volume V(GetParam()());
  EngineFixture& E = V.E;
  E.SetImageFATEntry(kFile, 0);
  V.Mount();
  tIORes Res;
  tFATFile* pFile = E.Open("FILE.TXT", "r", &Res);
  ASSERT_NE(pFile, nullptr);
  char aBuf[1024];
  uint16_t Count = 0;
  EXPECT_EQ(FAT_fread(&E.FS(), aBuf, 1, sizeof aBuf, pFile, &Count), ior_ERR_CORRUPT);
  EXPECT_EQ(Count, 512u) << "the items read before the damage";
  EXPECT_TRUE(pFile->IsPermanentError);
  // Mended on the disk, the file that met the damage still refuses; a fresh open reads it.
  E.SetImageFATEntry(kFile, kFile + 1);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  EXPECT_EQ(FAT_fseek(&E.FS(), pFile, 0), ior_ERR_CORRUPT);
  E.Close(pFile);
  EXPECT_EQ(E.ReadFile("FILE.TXT", &Res), V.Data);
}

// The end of a chain and the end of a directory are values of the walk, never failures: the
// walk reaches them with ior_OK and says so, and a read to a file's end or a listing to a
// directory's end ends without an error.
TEST_P(ResultsTest, EndsAreValuesOfTheWalkNotFailures) {
  Volume V(GetParam()());
  V.Mount();
  EngineFixture& E = V.E;
  tChainWalk Walk;
  StartChainWalk(&Walk, kFile);
  int16_t IsEnd = -1;
  ASSERT_EQ(StepChainWalk(&E.FS(), 0, &Walk, &IsEnd), ior_OK);
  EXPECT_EQ(IsEnd, 0);
  ASSERT_EQ(StepChainWalk(&E.FS(), 0, &Walk, &IsEnd), ior_OK);
  EXPECT_EQ(IsEnd, 0);
  EXPECT_EQ(Walk.ClusterNo, kFile + 2);
  ASSERT_EQ(StepChainWalk(&E.FS(), 0, &Walk, &IsEnd), ior_OK) << "the end mark";
  EXPECT_EQ(IsEnd, 1);
  EXPECT_EQ(Walk.ClusterNo, kFile + 2) << "the walk stays on the last cluster";
  EXPECT_EQ(Walk.ClusterIndex, 2u);
  EXPECT_EQ(WalkChainToEnd(&E.FS(), 0, &Walk), ior_OK);
  // Asked past the end, the walk stops on the last cluster and the map gives no sectors.
  StartChainWalk(&Walk, kFile);
  EXPECT_EQ(WalkChainTo(&E.FS(), 0, &Walk, 7), ior_OK);
  EXPECT_EQ(Walk.ClusterIndex, 2u);
  uint32_t LBA = 0, Count = 99;
  EXPECT_EQ(MapChainSectors(&E.FS(), 0, kFile, &Walk, 3, 4, &LBA, &Count), ior_OK);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(MapChainSectors(&E.FS(), 0, kFile, &Walk, 2, 4, &LBA, &Count), ior_OK);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(LBA, E.ClusterLBA(kFile + 2) - E.VolumeStart);
  // The root's end: past the fixed region, or past a chained root's last cluster.
  StartChainWalk(&Walk, V.IsFAT32() ? E.Spec.RootCluster : 0);
  uint32_t RootSectors = V.IsFAT32() ? 1u : E.Disk().RootDirSectorsCount;
  EXPECT_EQ(MapDirSectors(&E.FS(), 0, Walk.ClusterNo, &Walk, RootSectors, 1, &LBA, &Count), ior_OK);
  EXPECT_EQ(Count, 0u);
  // A cursor stepped past the last slot of D (its second cluster full) is at the end, not failed.
  for (int Slot = 1; Slot < 16; Slot++) E.PutImageEntry(E.ClusterLBA(kD2), Slot, "FULL    TXT", dea_ARCHIVE, 0, 0);
  GiveUpCachedImagesOfDisk(&E.FS(), 0, 0);
  tDirWalk Dir;
  StartDirWalk(&E.FS(), &Dir, 0, kD);
  int Slots = 0;
  while (NextDirSlot(&E.FS(), &Dir)) Slots++;
  EXPECT_EQ(Slots, 32);
  EXPECT_EQ(Dir.Res, ior_OK);
  EXPECT_FALSE(Dir.IsAtEndMark);
  EXPECT_EQ(Dir.Cursor.IsEndReached, 1);
  tIORes Res;
  EXPECT_EQ(E.List("D", &Res).size(), 32u);
  EXPECT_EQ(Res, ior_NO_MORE_FILES);
  EXPECT_EQ(E.ReadFile("FILE.TXT", &Res), V.Data);
  EXPECT_EQ(Res, ior_OK);
}

INSTANTIATE_TEST_SUITE_P(Widths, ResultsTest, ::testing::Values(FAT12Cluster1, FAT16Cluster1, FAT32Cluster1),
                         [](const ::testing::TestParamInfo<ShapeMaker>& Info) { return WidthName(Info.param); });

}  // namespace
