// Every writing operation of the engine on FAT12 and FAT16 images made by mkfs.fat and filled by
// mcopy/mmd: afterwards fsck.fat -n finds nothing wrong and mdir/mtype see exactly what was
// written. Long names written by mcopy are skipped by the engine, which finds their short names.
// Random mixes of operations are held to the same checks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine/engine_fixture.h"
#include "support/peers/fattools.h"
#include "stdio/fat/fatint.h"

using namespace korvane;
using namespace kvtest;

namespace {

// One volume layout to test. Sectors counts 512-byte sectors, pOptions goes to mkfs.fat unchanged,
// and pName becomes the test name's suffix, so it has to be unique and made of letters, digits or
// underscores.
struct Volume {
  const char* pName;
  uint32_t Sectors;
  const char* pOptions;
};

// The host tools work on the file Img while the engine works through E, so a test runs Start, then
// its operations, then Save. Before Save, fsck.fat and mtools would still see the old image.
class EngineInterop : public ::testing::TestWithParam<Volume> {
 protected:
  TempDir Dir;
  std::string Img;
  EngineFixture E;
  tIORes Res = ior_OK;

  void SetUp() override {
    KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    KV_REQUIRE_TOOL("fsck.fat", "dosfstools");
    KV_REQUIRE_TOOL("mcopy", "mtools");
    Img = Dir.File("vol.img");
    // The cast makes the product 64 bits wide; 2880 sectors give 1474560 bytes.
    ASSERT_EQ(SizeFile(Img, uint64_t(GetParam().Sectors) * 512), true);
    ASSERT_EQ(MkfsFat(Img, 0, GetParam().Sectors, GetParam().pOptions), 0);
    WriteHostFile("readme.txt", "Read me first.\r\n");
    WriteHostFile("Long File Name.txt", "long name contents\r\n");
    WriteHostFile("keep.txt", "kept\r\n");
    ASSERT_EQ(Mtools("mcopy", Img, 0, Dir.File("readme.txt") + " ::README.TXT"), 0);
    // The quotes keep the spaces of the host path together in the command. The bare :: leaves the
    // target name to mcopy, which stores the long name along with the short name LONGFI~1.TXT.
    ASSERT_EQ(Mtools("mcopy", Img, 0, "'" + Dir.File("Long File Name.txt") + "' ::"), 0);
    ASSERT_EQ(Mtools("mmd", Img, 0, "::OLDDIR ::EMPTY"), 0);
    ASSERT_EQ(Mtools("mcopy", Img, 0, Dir.File("keep.txt") + " ::OLDDIR/KEEP.TXT"), 0);
  }

  void WriteHostFile(const std::string& Name, const std::string& Data) {
    // Binary mode keeps \r\n as it is. The temporary stream closes at the end of the statement, so
    // the data is in the file before mcopy reads it.
    std::ofstream(Dir.File(Name), std::ios::binary) << Data;
  }
  void Start() { ASSERT_TRUE(E.StartFromFile(Img)); }
  void Save() { ASSERT_TRUE(E.SaveImage(Img)); }

  // fsck.fat -n output lines that report a problem, apart from those listed as expected.
  std::vector<std::string> FsckProblems(const std::vector<std::string>& Expected = {}) {
    std::string Out;
    RunCommand(ToolPath("fsck.fat") + " -n " + Img, &Out);
    std::vector<std::string> Problems;
    std::istringstream in(Out);
    std::string Line;
    while (std::getline(in, Line)) {
      // The banner, the closing count of files and clusters, and the "unchanged" notice are normal
      // output. Any other non-empty line counts as a problem unless it contains one of the
      // Expected strings.
      if (Line.empty() || Line.rfind("fsck.fat ", 0) == 0 || Line.find(" files, ") != std::string::npos ||
          Line.rfind("Leaving filesystem unchanged", 0) == 0)
        continue;
      bool IsExpected = false;
      for (const std::string& e : Expected) IsExpected |= Line.find(e) != std::string::npos;
      if (!IsExpected) Problems.push_back(Line);
    }
    return Problems;
  }
  // A failing mtype is reported as a test failure, yet whatever it printed is still returned.
  // MDir, in contrast, ignores the exit status.
  std::string MType(const std::string& Path) {
    std::string Out;
    EXPECT_EQ(Mtools("mtype", Img, 0, "::" + Path, &Out), 0) << Path;
    return Out;
  }
  std::string MDir(const std::string& Path) {
    std::string Out;
    Mtools("mdir", Img, 0, "-b ::" + Path, &Out);
    return Out;
  }
};

// Text that mtype shows as written (no control characters it could translate).
std::string Text(size_t n, char Seed) {
  std::string s;
  // Steps of 7 through 26 letters repeat after 26 bytes. As 512 is not a multiple of 26,
  // neighbouring sectors differ and a swapped sector shows up. With Seed 1 the text starts "BI".
  for (size_t i = 0; i < n; i++) s += static_cast<char>('A' + (i * 7 + Seed) % 26);
  return s;
}

TEST_P(EngineInterop, LongNamesArePassedOverAndTheirShortNamesFound) {
  Start();
  std::vector<std::string> Root = E.List("\\");
  // The comparison includes the order, which is that of the entries SetUp created.
  EXPECT_EQ(Root, (std::vector<std::string>{"README.TXT", "LONGFI~1.TXT", "OLDDIR", "EMPTY"}));
  EXPECT_EQ(E.ReadFile("longfi~1.txt", &Res), "long name contents\r\n");
  EXPECT_EQ(E.ReadFile("OLDDIR\\KEEP.TXT"), "kept\r\n");
}

TEST_P(EngineInterop, WritingOperationsLeaveAConsistentVolume) {
  Start();
  std::string Big = Text(7000, 1), Small = Text(700, 2), Again = Text(1500, 3);
  ASSERT_EQ(E.WriteFile("NEW.TXT", Big), ior_OK);
  ASSERT_EQ(Res = FAT_mkdir(&E.FS(), "NEWDIR", mt_S_IRWXU), ior_OK) << Res;
  ASSERT_EQ(Res = FAT_mkdir(&E.FS(), "NEWDIR\\DEEP", mt_S_IRWXU), ior_OK) << Res;
  ASSERT_EQ(E.WriteFile("NEWDIR\\DEEP\\SMALL.TXT", Small), ior_OK);
  // Enough entries to make NEWDIR grow by clusters.
  for (int i = 0; i < 40; i++) {
    char aName[20];
    std::snprintf(aName, sizeof aName, "NEWDIR\\F%02d.TXT", i);
    // Each file holds its own path, so a mix-up between directory entries would show in the
    // contents.
    ASSERT_EQ(E.WriteFile(aName, std::string(aName)), ior_OK) << aName;
  }
  ASSERT_EQ(E.WriteFile("README.TXT", Again), ior_OK) << "truncated and rewritten";
  tFATFile* f = E.Open("OLDDIR\\KEEP.TXT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  // "kept\r\n" is 6 bytes long, so this is the end of the file and MORE is appended.
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 6), ior_OK);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, "MORE", 1, 4, f), 4);
  E.Close(f);
  f = E.Open("SPARSE.DAT", "w", &Res);
  ASSERT_NE(f, nullptr);
  // The file is still empty here. Writing END at 5000 makes it 5003 bytes long; the checks below
  // look at the size and the last three bytes, not at what fills the gap.
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 5000), ior_OK) << "grows the file by seeking";
  ASSERT_EQ(WriteItems(&E.FS(), &Res, "END", 1, 3, f), 3);
  E.Close(f);
  ASSERT_EQ(FAT_chmod(&E.FS(), "NEW.TXT", mt_S_IRUSR), ior_OK);
  ASSERT_EQ(FAT_utime(&E.FS(), "OLDDIR\\KEEP.TXT", 1999, 12, 31, 23, 58, 0), ior_OK);
  ASSERT_EQ(Res = FAT_rmdir(&E.FS(), "EMPTY"), ior_OK) << Res;
  ASSERT_EQ(Res = FAT_unlink(&E.FS(), "NEWDIR\\F07.TXT"), ior_OK) << Res;
  Save();

  EXPECT_EQ(FsckProblems(), std::vector<std::string>{});
  EXPECT_EQ(MType("NEW.TXT"), Big);
  EXPECT_EQ(MType("README.TXT"), Again);
  EXPECT_EQ(MType("NEWDIR/DEEP/SMALL.TXT"), Small);
  EXPECT_EQ(MType("NEWDIR/F39.TXT"), "NEWDIR\\F39.TXT");
  EXPECT_EQ(MType("OLDDIR/KEEP.TXT"), "kept\r\nMORE");
  EXPECT_EQ(MType("LONGFI~1.TXT"), "long name contents\r\n");
  std::string Sparse = MType("SPARSE.DAT");
  EXPECT_EQ(Sparse.size(), 5003u);
  EXPECT_EQ(Sparse.substr(5000), "END");
  std::string Root = MDir("");
  EXPECT_NE(Root.find("NEWDIR"), std::string::npos) << Root;
  EXPECT_EQ(Root.find("EMPTY"), std::string::npos) << Root;
  std::string Sub = MDir("NEWDIR");
  EXPECT_EQ(Sub.find("F07.TXT"), std::string::npos) << Sub;
  EXPECT_NE(Sub.find("F06.TXT"), std::string::npos) << Sub;
  std::string Attr;
  Mtools("mattrib", Img, 0, "::NEW.TXT", &Attr);
  // The file's own name has no R in it, so a match comes from the read-only attribute set by
  // FAT_chmod.
  EXPECT_NE(Attr.find("R"), std::string::npos) << Attr;
  std::string Long;
  // MDir lists bare names, so the full listing is requested here to get the date and time.
  Mtools("mdir", Img, 0, "::OLDDIR/KEEP.TXT", &Long);
  EXPECT_NE(Long.find("1999-12-31"), std::string::npos) << Long;
  EXPECT_NE(Long.find("23:58"), std::string::npos) << Long;

  // The engine reads back what it wrote, after a fresh start.
  EngineFixture Again2;
  ASSERT_TRUE(Again2.StartFromFile(Img));
  EXPECT_EQ(Again2.ReadFile("NEW.TXT"), Big);
  // The entries . and .., then DEEP, then the 40 files less the deleted F07.TXT.
  EXPECT_EQ(Again2.List("NEWDIR").size(), 2u + 1u + 39u);
}

TEST_P(EngineInterop, DeletingALongNamedFileRemovesItsLongNameToo) {
  Start();
  ASSERT_EQ(Res = FAT_unlink(&E.FS(), "LONGFI~1.TXT"), ior_OK) << Res;
  Save();
  // Long name entries left without their short entry are something fsck.fat reports, so this check
  // covers remains that a listing might not show.
  EXPECT_EQ(FsckProblems(), std::vector<std::string>{});
  EXPECT_EQ(MDir("").find("Long File Name"), std::string::npos);
  EXPECT_EQ(MType("README.TXT"), "Read me first.\r\n");
}

// Random mixes of the writing operations (opens in every mode, seeks past the end, writes across
// sectors and clusters, mkdir, rmdir, unlink, chmod), each followed by a save: fsck.fat finds
// nothing wrong, mtype reads every file exactly as the engine does, and the files the mix never
// names keep their contents.
TEST_P(EngineInterop, RandomOperationMixesLeaveAConsistentVolume) {
  // README.TXT and OLDDIR are left out on purpose of this list, because their contents are
  // compared with the originals after each mix. Some paths go through . and .. to reach
  // directories by their dot entries.
  const char* const aPaths[] = {"D1",         "D1\\D2", "D1\\D2\\F.TXT", "D1\\G.DAT", "F1.TXT",    "F2.DAT",
                                "D1\\..\\F3", "D1\\.",  "EMPTY\\E.TXT",  "EMPTY",     "D1\\D2\\.."};
  const size_t PathsCount = sizeof aPaths / sizeof *aPaths;
  for (uint32_t Seed = 1; Seed <= 12; Seed++) {
    if (Seed > 1) SetUp();  // a fresh image for every mix
    Start();
    // The generator's sequence is fixed by the C++ standard and no library distribution is used,
    // so a seed names a repeatable mix. Adding or removing a draw changes everything after it.
    std::mt19937 R(Seed);
    std::vector<char> aBuf(5000);
    for (size_t i = 0; i < aBuf.size(); i++) aBuf[i] = static_cast<char>('a' + (i * 31 + Seed) % 26);
    for (int k = 0; k < 60; k++) {
      const char* p = aPaths[R() % PathsCount];
      // n stays below 5000, so a write never runs past aBuf; it may be 0.
      uint16_t n = static_cast<uint16_t>(R() % aBuf.size());
      switch (R() % 8) {
        case 0:
        case 1: {
          const char* aModes[] = {"r", "r+", "w", "w+b"};
          tFATFile* f = E.Open(p, aModes[R() % 4], &Res);
          if (f == nullptr) break;
          // Results in this mix go unchecked, since many operations are bound to fail, such as
          // opening a missing file. What counts is the state of the volume afterwards.
          Res = FAT_fseek(&E.FS(), f, R() % 6000);
          WriteItems(&E.FS(), &Res, aBuf.data(), 1, n, f);
          Res = FAT_rewind(&E.FS(), f);
          // The read lands in the second half of aBuf, so later writes of more than 2500 bytes
          // carry data read earlier.
          ReadItems(&E.FS(), &Res, aBuf.data() + 2500, 1, 2500, f);
          E.Close(f);
          break;
        }
        case 2: Res = FAT_mkdir(&E.FS(), p, mt_S_IRWXU); break;
        case 3: Res = FAT_rmdir(&E.FS(), p); break;
        case 4: Res = FAT_unlink(&E.FS(), p); break;
        case 5: Res = FAT_chmod(&E.FS(), p, R() % 2 ? mt_S_IRUSR : mt_S_IRWXU); break;
        case 6: Res = FAT_chdir(&E.FS(), R() % 2 ? p : "\\", 0); break;
        case 7: ASSERT_TRUE(E.Flush()); break;
      }
    }
    Save();
    EXPECT_EQ(FsckProblems(), std::vector<std::string>{}) << "seed " << Seed;
    EXPECT_EQ(MType("README.TXT"), "Read me first.\r\n") << "seed " << Seed;
    EXPECT_EQ(MType("OLDDIR/KEEP.TXT"), "kept\r\n") << "seed " << Seed;
    // Absolute paths are used because the mix may have changed the current directory. A mix may
    // also have left some of these directories missing, so ListRes is not checked.
    for (const char* pDir : {"\\", "\\D1", "\\D1\\D2", "\\EMPTY"}) {
      tIORes ListRes;
      for (const std::string& Name : E.List(pDir, &ListRes)) {
        // For the root the prefix is empty, giving \F1.TXT rather than \\F1.TXT. Below, \D1\G.DAT
        // loses its first backslash and becomes D1/G.DAT for mtype.
        std::string Path = std::string(pDir == std::string("\\") ? "" : pDir) + "\\" + Name;
        tFATFileStatus St;
        if (Name[0] == '.' || FAT_stat(&E.FS(), Path.c_str(), &St) != ior_OK || (St.Attribute & dea_DIRECTORY))
          continue;
        std::string MPath = Path.substr(1);
        for (char& c : MPath) c = c == '\\' ? '/' : c;
        EXPECT_EQ(E.ReadFile(Path.c_str()), MType(MPath)) << "seed " << Seed << " " << Path;
      }
    }
  }
}

// FAT type follows from the cluster count: 40960 sectors at 4 per cluster give somewhat under
// 10240 clusters, well above the 4085 where FAT16 begins. Keep that in mind when changing the
// sizes.
INSTANTIATE_TEST_SUITE_P(Images, EngineInterop,
                         ::testing::Values(Volume{"FAT12", 2880, "-F 12"}, Volume{"FAT16", 40960, "-F 16 -s 4"}),
                         [](const ::testing::TestParamInfo<Volume>& i) { return std::string(i.param.pName); });

}  // namespace
