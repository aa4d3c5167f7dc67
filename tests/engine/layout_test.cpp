// What the layout record decides about directory entries, on FAT12 and FAT16 volumes: the word
// at offset 20 is no part of a first cluster there, and an entry other than ".." that names
// cluster 0 or 1 leads nowhere (ior_ERR_IO), never to the root.
#include <gtest/gtest.h>

#include <cstring>

#include "stdio/fat/fatint.h"
#include "support/engine/engine_fixture.h"

using namespace korvane;
using namespace kvtest;

namespace {

struct Volume {
  const char* Name;
  VolumeShape (*Make)(uint32_t);
};
const Volume kVolumes[] = {{"FAT12", SmallFAT12}, {"FAT16", SmallFAT16}};

// The engine forgets what it cached, as after an exchanged medium, and reads the image afresh.
void Remount(EngineFixture& E) { FAT_OnMediaHasChanged(&E.FS(), E.BIOSDrive); }

}  // namespace

TEST(EntryLayout, HighWordOfFAT12AndFAT16EntriesIsIgnoredAndKept) {
  for (const Volume& v : kVolumes) {
    SCOPED_TRACE(v.Name);
    EngineFixture E;
    E.Start(v.Make(0x1234));
    const std::string Data = Pattern(3000), Other = Pattern(1500, 7);
    ASSERT_EQ(E.WriteFile("\\KEEP.TXT", Data), ior_OK);
    ASSERT_EQ(E.WriteFile("\\OVER.TXT", Data), ior_OK);
    ASSERT_EQ(E.WriteFile("\\GONE.TXT", Data), ior_OK);
    ASSERT_TRUE(E.Flush());
    for (int i = 0; i < 3; i++) {
      uint8_t* p = E.Media().At(E.RootLBA()) + 32 * i;
      p[20] = 0x01;
      p[21] = 0x01;
    }
    const uint32_t GoneFirst = E.ImageEntry(E.RootLBA(), 2).FirstClusterLoWord;
    Remount(E);
    tIORes Res;
    EXPECT_EQ(E.ReadFile("\\KEEP.TXT", &Res), Data);
    EXPECT_EQ(Res, ior_OK);
    ASSERT_EQ(E.WriteFile("\\OVER.TXT", Other), ior_OK);
    EXPECT_EQ(E.ReadFile("\\OVER.TXT"), Other);
    EXPECT_EQ(Res = FAT_unlink(&E.FS(), "\\GONE.TXT"), ior_OK) << Res;
    ASSERT_TRUE(E.Flush());
    EXPECT_EQ(E.ImageFATEntry(GoneFirst), 0u) << "the deleted file's clusters were not given up";
    EXPECT_EQ(E.ImageEntry(E.RootLBA(), 1).FirstClusterHiWord, 0x0101) << "the other system's word was lost";
    EXPECT_EQ(E.ImageEntry(E.RootLBA(), 0).FirstClusterHiWord, 0x0101);
  }
}

TEST(EntryLayout, ClusterZeroOrOneNamesNoDirectory) {
  for (const Volume& v : kVolumes) {
    for (uint32_t Bad : {0u, 1u}) {
      SCOPED_TRACE(std::string(v.Name) + " cluster " + std::to_string(Bad));
      EngineFixture E;
      E.Start(v.Make(0x1234));
      tIORes Res;
      ASSERT_EQ(FAT_mkdir(&E.FS(), "\\SUB", mt_S_IRWXU), ior_OK);
      ASSERT_EQ(E.WriteFile("\\SUB\\IN.TXT", "inside"), ior_OK);
      ASSERT_EQ(E.WriteFile("\\ROOT.TXT", "in the root"), ior_OK);
      ASSERT_TRUE(E.Flush());
      E.PutImageEntry(E.RootLBA(), 2, "BAD        ", dea_DIRECTORY, Bad, 0);
      Remount(E);

      tFindDirEntryRes Found;
      EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\BAD\\ROOT.TXT", &Found), ior_ERR_CORRUPT);
      EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\BAD\\NEW.TXT", &Found), ior_ERR_CORRUPT);
      EXPECT_EQ(FAT_chdir(&E.FS(), "\\BAD", 0), ior_ERR_CORRUPT);
      EXPECT_EQ(E.Disk().CurrentDirClusterNo, 0u);
      E.List("\\BAD", &Res);
      EXPECT_EQ(Res, ior_ERR_CORRUPT);
      EXPECT_NE(FAT_unlink(&E.FS(), "\\BAD\\ROOT.TXT"), ior_OK);
      EXPECT_NE(FAT_mkdir(&E.FS(), "\\BAD\\NEW", mt_S_IRWXU), ior_OK);
      EXPECT_EQ(E.ReadFile("\\ROOT.TXT"), "in the root");
      // ".." naming cluster 0 is the root, as it always was.
      EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\SUB\\..\\ROOT.TXT", &Found), ior_FILE_FOUND);
      ASSERT_EQ(FAT_chdir(&E.FS(), "\\SUB", 0), ior_OK);
      ASSERT_EQ(FAT_chdir(&E.FS(), "..", 0), ior_OK);
      EXPECT_EQ(E.Disk().CurrentDirClusterNo, 0u);
    }
  }
}
