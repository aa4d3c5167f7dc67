// Directory operations and attributes over small images: the layout mkdir writes (FAT16 with
// clusters of 4 sectors, and inside a subdirectory), mkdir, rmdir and unlink refusals, access,
// stat, chmod and utime on open and read-only entries and on the root, stale directory images
// of removed directories, and FAT32 volumes refusing every change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/engine/engine_fixture.h"
#include "stdio/fat/fatint.h"

using namespace korvane;
using namespace kvtest;

namespace {

// FAT16, 4981 clusters of 4 sectors.
VolumeShape FAT16Cluster4() { return {20000, 4, 1, 2, 512, 20, 0x1604}; }

// As long as one directory entry, 32 bytes, so a whole entry can be compared with it at once; 16
// such entries fill a 512-byte sector.
const uint8_t aZero[32] = {};

// Takes a reference so that an entry returned by value, such as the result of E.ImageEntry, can be
// passed straight in; GetDirEntryFirstClusterNo wants an address, which a temporary does not
// offer.
uint32_t FirstOf(const tFATDirectoryEntry& e) { return GetDirEntryFirstClusterNo(&e); }
// Compares every byte, not just the first one of the name, so old data left behind a zero first
// byte is noticed too.
bool IsZero(const tFATDirectoryEntry& e) { return std::memcmp(&e, aZero, 32) == 0; }

struct DirOpsTest : ::testing::Test {
  EngineFixture E;
  tIORes Res = ior_OK;

  tFATDirectoryEntry Flushed(uint32_t LBA, int Slot) {
    EXPECT_TRUE(E.Flush());
    return E.ImageEntry(LBA, Slot);
  }
  tFATFileStatus Stat(const char* pPath) {
    tFATFileStatus s;
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(Res = FAT_stat(&E.FS(), pPath, &s), ior_OK) << pPath << " " << Res;
    return s;
  }
  // Sectors written by a flush of everything cached.
  size_t WritesOfFlush() {
    size_t Before = E.Disks.CountTransfers(true);
    EXPECT_TRUE(E.Flush());
    return E.Disks.CountTransfers(true) - Before;
  }
};

TEST_F(DirOpsTest, MkdirLayoutOnFAT16) {
  E.Start(FAT16Cluster4(), true);
  for (uint32_t s = 0; s < 4; s++) std::memset(E.Media().At(E.ClusterLBA(2) + s), 0xAA, 512);
  ASSERT_EQ(Res = FAT_mkdir(&E.FS(), "C:\\SUB", mt_S_IRWXU), ior_OK) << Res;
  tFATDirectoryEntry Sub = Flushed(E.RootLBA(), 0);
  EXPECT_EQ(Name83(Sub), "SUB");
  EXPECT_EQ(Sub.Attribute, dea_DIRECTORY);
  EXPECT_EQ(Sub.Size, 0u);
  uint16_t Y, Mo, D, H, Mi, S;
  GetDirEntryWriteDateAndTime(&Sub, &Y, &Mo, &D, &H, &Mi, &S);
  EXPECT_EQ(std::vector<int>({Y, Mo, D, H, Mi, S}), std::vector<int>({2024, 5, 17, 12, 34, 56}));
  uint32_t c = GetDirEntryFirstClusterNo(&Sub);
  EXPECT_EQ(c, 2u);
  EXPECT_EQ(E.ImageFATEntry(c), 0xFFFFu);
  EXPECT_EQ(E.ImageFATEntry(c + 1), 0u) << "one cluster only";
  tFATDirectoryEntry Dot = E.ImageEntry(E.ClusterLBA(c), 0), DotDot = E.ImageEntry(E.ClusterLBA(c), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Dot.Name), 11), ".          ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(DotDot.Name), 11), "..         ");
  EXPECT_EQ(GetDirEntryFirstClusterNo(&Dot), c);
  EXPECT_EQ(GetDirEntryFirstClusterNo(&DotDot), 0u);
  EXPECT_EQ(Dot.Attribute, dea_DIRECTORY);
  EXPECT_EQ(Dot.LastWriteTime, Sub.LastWriteTime);
  EXPECT_EQ(DotDot.LastWriteDate, Sub.LastWriteDate);
  for (uint32_t s = 0; s < 4; s++)
    for (int j = s == 0 ? 2 : 0; j < 16; j++)
      ASSERT_EQ(IsZero(E.ImageEntry(E.ClusterLBA(c) + s, j)), true) << s << " " << j;

  ASSERT_EQ(Res = FAT_mkdir(&E.FS(), "C:\\SUB\\INNER", mt_S_IRWXU), ior_OK) << Res;
  tFATDirectoryEntry Inner = Flushed(E.ClusterLBA(c), 2);
  EXPECT_EQ(Name83(Inner), "INNER");
  uint32_t ci = GetDirEntryFirstClusterNo(&Inner);
  EXPECT_EQ(FirstOf(E.ImageEntry(E.ClusterLBA(ci), 0)), ci);
  EXPECT_EQ(FirstOf(E.ImageEntry(E.ClusterLBA(ci), 1)), c) << "\"..\" names SUB";
  EXPECT_EQ(E.List("C:\\SUB\\INNER"), (std::vector<std::string>{".", ".."}));
}

TEST_F(DirOpsTest, MkdirRefusals) {
  E.Start(SmallFAT12());
  ASSERT_EQ(E.WriteFile("FILE.TXT", "x"), ior_OK);
  ASSERT_EQ(Res = FAT_mkdir(&E.FS(), "DIR", mt_S_IRWXU), ior_OK);
  struct {
    const char* pPath;
    tIORes Res;
  } aCases[] = {
      {"FILE.TXT", ior_FILE_FOUND},  {"DIR", ior_DIR_FOUND}, {"A:", ior_DIR_FOUND},   {"\\", ior_DIR_FOUND},
      {"LONGNAME123", ior_BAD_NAME}, {"X\\Y", ior_BAD_NAME}, {"A.B.C", ior_BAD_NAME}, {"", ior_BAD_NAME},
  };
  for (auto& c : aCases) {
    EXPECT_EQ(FAT_mkdir(&E.FS(), c.pPath, mt_S_IRWXU), c.Res) << c.pPath;
  }
  ASSERT_EQ(FAT_mkdir(&E.FS(), "NEWDIR\\", mt_S_IRWXU), ior_OK);
  tFindDirEntryRes r;
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "NEWDIR", &r), ior_DIR_FOUND);
}

TEST_F(DirOpsTest, MkdirInAFullRootGivesItsClusterBack) {
  E.Start(SmallFAT12());
  for (int j = 0; j < 16; j++) {
    char aName[12];
    std::snprintf(aName, sizeof aName, "F%02d     TXT", j);
    E.PutImageEntry(E.RootLBA(), j, aName, 0, 0, 0);
  }
  EXPECT_EQ(FAT_mkdir(&E.FS(), "NEW", mt_S_IRWXU), ior_NO_SPACE);
  ASSERT_TRUE(E.Flush());
  for (uint32_t c = 2; c < 102; c++) ASSERT_EQ(E.ImageFATEntry(c), 0u) << c;
}

TEST_F(DirOpsTest, RmdirRemovesOnlyEmptyDirectories) {
  E.Start(SmallFAT12());
  ASSERT_EQ(FAT_mkdir(&E.FS(), "EMPTY", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(FAT_mkdir(&E.FS(), "FULL", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(FAT_mkdir(&E.FS(), "RO", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(FAT_mkdir(&E.FS(), "CUR", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(E.WriteFile("FULL\\F.TXT", "x"), ior_OK);
  ASSERT_EQ(E.WriteFile("EMPTY\\GONE.TXT", "x"), ior_OK);
  ASSERT_EQ(FAT_unlink(&E.FS(), "EMPTY\\GONE.TXT"), ior_OK);
  ASSERT_EQ(FAT_chmod(&E.FS(), "RO", mt_S_IRUSR), ior_OK);
  // A long-name entry left in EMPTY does not count.
  tFindDirEntryRes r;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "EMPTY", &r), ior_DIR_FOUND);
  uint32_t Empty = GetDirEntryFirstClusterNo(&r.DirEntry);
  ASSERT_TRUE(E.Flush());
  E.PutImageEntry(E.ClusterLBA(Empty), 3, "X\0\0\0\0\0\0\0\0\0\0", dea_LONG_NAME, 0, 0);
  ASSERT_EQ(E.Disks.Init(0), 1);
  ASSERT_EQ(Res = FAT_chdir(&E.FS(), "CUR", 0), ior_OK);

  struct {
    const char* pPath;
    tIORes Res;
  } aCases[] = {
      {"\\FULL", ior_PROHIBITED},
      {"\\RO", ior_PROHIBITED},
      {"\\CUR", ior_PROHIBITED},
      {".", ior_PROHIBITED},
      {"\\", ior_PROHIBITED},
      {"A:\\", ior_PROHIBITED},
      {"\\FULL\\F.TXT", ior_FILE_FOUND},
      {"\\NOPE", ior_NOT_FOUND},
  };
  for (auto& c : aCases) {
    EXPECT_EQ(FAT_rmdir(&E.FS(), c.pPath), c.Res) << c.pPath;
  }
  ASSERT_EQ(Res = FAT_rmdir(&E.FS(), "\\EMPTY"), ior_OK) << Res;
  tFATDirectoryEntry e = Flushed(E.RootLBA(), 0);
  EXPECT_EQ(e.Name[0], 0xE5);
  EXPECT_EQ(E.ImageFATEntry(Empty), 0u);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\\EMPTY", &r), ior_NOT_FOUND);
}

// A damaged ".." that names the directory itself makes its own "." look like its entry in the
// parent. Removing, marking or dating through that stand-in would leave the real entry naming a
// freed cluster, so the lookup finds no entry for the directory instead.
TEST_F(DirOpsTest, DotEntriesNeverStandForTheDirectoryInItsParent) {
  E.Start(SmallFAT12());
  ASSERT_EQ(FAT_mkdir(&E.FS(), "LOOP", mt_S_IRWXU), ior_OK);
  tFindDirEntryRes r;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "LOOP", &r), ior_DIR_FOUND);
  uint32_t Loop = FirstOf(r.DirEntry);
  ASSERT_TRUE(E.Flush());
  E.PutImageEntry(E.ClusterLBA(Loop), 1, "..         ", dea_DIRECTORY, Loop, 0);
  ASSERT_EQ(E.Disks.Init(0), 1);

  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "LOOP\\.", &r), ior_NOT_FOUND);
  EXPECT_EQ(r.pLastNamePart, nullptr);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "LOOP\\..", &r), ior_NOT_FOUND);
  EXPECT_EQ(FAT_rmdir(&E.FS(), "LOOP\\."), ior_NOT_FOUND);
  EXPECT_EQ(FAT_chmod(&E.FS(), "LOOP\\.", mt_S_IRUSR), ior_NOT_FOUND);
  ASSERT_EQ(FAT_chdir(&E.FS(), "LOOP", 0), ior_OK);
  char aBuf[64];
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, sizeof aBuf), ior_NOT_FOUND);

  EXPECT_NE(E.ImageFATEntry(Loop), 0u) << "the cluster the root entry names stays in use";
  tFATDirectoryEntry Dot = Flushed(E.ClusterLBA(Loop), 0);
  EXPECT_EQ(Dot.Name[0], '.');
  EXPECT_EQ(Dot.Attribute, dea_DIRECTORY);
}

TEST_F(DirOpsTest, ClustersOfARemovedDirectoryCarryNewDataUnharmed) {
  E.Start(SmallFAT12());
  ASSERT_EQ(FAT_mkdir(&E.FS(), "OLD", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(E.WriteFile("OLD\\F.TXT", ""), ior_OK);
  ASSERT_EQ(Res = FAT_unlink(&E.FS(), "OLD\\F.TXT"), ior_OK);  // OLD's sector is now dirty in the images
  ASSERT_EQ(FAT_rmdir(&E.FS(), "OLD"), ior_OK);
  uint32_t Old = 2;
  E.Disk().FirstClusterToCheckIfFree = 2;
  std::string Data = Pattern(512, 4);
  ASSERT_EQ(E.WriteFile("DATA.BIN", Data), ior_OK);
  ASSERT_TRUE(E.Flush());
  tFATDirectoryEntry d = E.ImageEntry(E.RootLBA(), 0);
  ASSERT_EQ(GetDirEntryFirstClusterNo(&d), Old) << "the data took the removed directory's cluster";
  Sector s = E.Media().Read(E.ClusterLBA(Old));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.data()), 512), Data);

  // Likewise a new directory in a cluster whose old sector is still cached.
  ASSERT_EQ(FAT_mkdir(&E.FS(), "A", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(E.WriteFile("A\\F.TXT", ""), ior_OK);
  ASSERT_EQ(FAT_unlink(&E.FS(), "A\\F.TXT"), ior_OK);
  ASSERT_EQ(FAT_rmdir(&E.FS(), "A"), ior_OK);
  E.Disk().FirstClusterToCheckIfFree = 2;
  ASSERT_EQ(FAT_mkdir(&E.FS(), "B", mt_S_IRWXU), ior_OK);
  tFindDirEntryRes r;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "B", &r), ior_DIR_FOUND);
  uint32_t b = GetDirEntryFirstClusterNo(&r.DirEntry);
  tReadDirState c;
  InitReadDirState(&E.FS(), &c, 0, b);
  tFATDirectoryEntry Dot;
  ASSERT_EQ(ReadDirEntry(&E.FS(), &c, &Dot, 1), ior_OK);
  EXPECT_EQ(GetDirEntryFirstClusterNo(&Dot), b);
  EXPECT_EQ(E.List("B"), (std::vector<std::string>{".", ".."}));
  ASSERT_TRUE(E.Flush());
  EXPECT_EQ(FirstOf(E.ImageEntry(E.ClusterLBA(b), 0)), b);
  EXPECT_EQ(IsZero(E.ImageEntry(E.ClusterLBA(b), 2)), true);
}

TEST_F(DirOpsTest, UnlinkRefusalsAndFreedChains) {
  E.Start(SmallFAT12());
  E.PutImageEntry(E.RootLBA(), 0, "LABEL      ", dea_VOLUME_ID, 0, 0);
  ASSERT_EQ(E.WriteFile("RO.TXT", "x"), ior_OK);
  ASSERT_EQ(FAT_chmod(&E.FS(), "RO.TXT", mt_S_IRUSR), ior_OK);
  ASSERT_EQ(E.WriteFile("OPEN.TXT", "x"), ior_OK);
  ASSERT_EQ(E.WriteFile("EMPTY.TXT", ""), ior_OK);
  ASSERT_EQ(E.WriteFile("BIG.TXT", Pattern(3000)), ior_OK);
  ASSERT_EQ(FAT_mkdir(&E.FS(), "DIR", mt_S_IRWXU), ior_OK);
  tFATFile* f = E.Open("OPEN.TXT", "r", &Res);
  ASSERT_NE(f, nullptr);
  struct {
    const char* pPath;
    tIORes Res;
  } aCases[] = {
      {"RO.TXT", ior_PROHIBITED}, {"OPEN.TXT", ior_PROHIBITED}, {"LABEL", ior_NOT_FOUND},
      {"DIR", ior_DIR_FOUND},     {"NOPE.TXT", ior_NOT_FOUND},  {"\\", ior_DIR_FOUND},
  };
  for (auto& c : aCases) {
    EXPECT_EQ(FAT_unlink(&E.FS(), c.pPath), c.Res) << c.pPath;
  }
  E.Close(f);
  EXPECT_EQ(FAT_unlink(&E.FS(), "OPEN.TXT"), ior_OK);
  EXPECT_EQ(FAT_unlink(&E.FS(), "EMPTY.TXT"), ior_OK);
  tFindDirEntryRes r;
  ASSERT_EQ(FindDirectoryEntry(&E.FS(), "BIG.TXT", &r), ior_FILE_FOUND);
  uint32_t First = GetDirEntryFirstClusterNo(&r.DirEntry);
  EXPECT_EQ(FAT_unlink(&E.FS(), "BIG.TXT"), ior_OK);
  ASSERT_TRUE(E.Flush());
  for (uint32_t c = First; c < First + 6; c++) EXPECT_EQ(E.ImageFATEntry(c), 0u) << c;
  EXPECT_EQ(E.List("\\"), (std::vector<std::string>{"LABEL", "RO.TXT", "DIR"}));
}

// A chain that cannot be freed whole (a bad cluster, a loop, a link past the volume, a free
// entry) refuses DEL and the truncating open with nothing changed: the entry stays, and so do
// its FAT entries, instead of an entry removed (or cut) over clusters that stay taken.
TEST_F(DirOpsTest, DamagedChainRefusesRemovalAndTruncationWithNothingChanged) {
  E.Start(SmallFAT12());
  const uint32_t PastVolume = E.Disk().ClustersCount + 2;
  struct {
    const char* pName;
    const char* pName11;
    uint32_t First, Second, SecondsLink;
  } aCases[] = {
      {"BAD.TXT", "BAD     TXT", 10, 11, 0xFF7},
      {"LOOP.TXT", "LOOP    TXT", 12, 13, 12},
      {"PAST.TXT", "PAST    TXT", 14, 15, PastVolume},
      {"FREE.TXT", "FREE    TXT", 16, 17, 0},
  };
  int Slot = 0;
  for (auto& c : aCases) {
    E.SetImageFATEntry(c.First, c.Second);
    E.SetImageFATEntry(c.Second, c.SecondsLink);
    E.PutImageEntry(E.RootLBA(), Slot++, c.pName11, dea_ARCHIVE, c.First, 1500);
  }
  for (auto& c : aCases) {
    EXPECT_EQ(FAT_unlink(&E.FS(), c.pName), ior_ERR_CORRUPT) << c.pName;
    EXPECT_EQ(E.Open(c.pName, "w", &Res), nullptr) << c.pName;
    EXPECT_EQ(Res, ior_ERR_CORRUPT) << c.pName;
  }
  ASSERT_TRUE(E.Flush());
  Slot = 0;
  for (auto& c : aCases) {
    tFATDirectoryEntry e = E.ImageEntry(E.RootLBA(), Slot++);
    EXPECT_EQ(Name83(e), c.pName);
    EXPECT_EQ(FirstOf(e), c.First) << c.pName;
    EXPECT_EQ(e.Size, 1500u) << c.pName;
    EXPECT_EQ(E.ImageFATEntry(c.First), c.Second) << c.pName;
    EXPECT_EQ(E.ImageFATEntry(c.Second), c.SecondsLink) << c.pName;
  }
}

TEST_F(DirOpsTest, AccessAndStat) {
  E.Start(SmallFAT12());
  E.PutImageEntry(E.RootLBA(), 0, "LABEL      ", dea_VOLUME_ID, 0, 0);
  ASSERT_EQ(E.WriteFile("RO.TXT", "1234567"), ior_OK);
  ASSERT_EQ(FAT_chmod(&E.FS(), "RO.TXT", mt_S_IRUSR), ior_OK);
  ASSERT_EQ(FAT_mkdir(&E.FS(), "RODIR", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(Res = FAT_chmod(&E.FS(), "RODIR", mt_S_IRUSR), ior_OK);
  struct {
    const char* pPath;
    tAccessMode Mode;
    tIORes Res;
  } aCases[] = {
      {"RO.TXT", am_W_OK, ior_PROHIBITED}, {"RO.TXT", am_R_OK, ior_OK},       {"RO.TXT", am_X_OK, ior_OK},
      {"RO.TXT", am_F_OK, ior_OK},         {"RODIR", am_W_OK, ior_OK},        {"\\", am_W_OK, ior_OK},
      {"LABEL", am_R_OK, ior_NOT_FOUND},   {"LABEL", am_F_OK, ior_NOT_FOUND}, {"NOPE", am_F_OK, ior_NOT_FOUND},
  };
  for (auto& c : aCases) {
    EXPECT_EQ(FAT_access(&E.FS(), c.pPath, c.Mode), c.Res) << c.pPath << " " << c.Mode;
  }
  ASSERT_EQ(FAT_chmod(&E.FS(), "RO.TXT", mt_S_IRWXU), ior_OK);
  ASSERT_EQ(FAT_utime(&E.FS(), "RO.TXT", 2001, 2, 3, 13, 45, 31), ior_OK);
  tFATFileStatus s = Stat("RO.TXT");
  EXPECT_EQ(s.FileSize, 7u);
  EXPECT_EQ(s.Attribute, dea_ARCHIVE);
  EXPECT_EQ(std::vector<int>({s.Year, s.Month, s.Day, s.Hour, s.Minute, s.Second}),
            std::vector<int>({2001, 2, 3, 13, 45, 30}));
  s = Stat("\\");
  EXPECT_EQ(s.FileSize, 0u);
  EXPECT_EQ(s.Attribute, 0x11);
  EXPECT_EQ(std::vector<int>({s.Year, s.Month, s.Day, s.Hour, s.Minute, s.Second}),
            std::vector<int>({1980, 1, 1, 0, 0, 0}));
  tFATFileStatus Dummy;
  EXPECT_EQ(FAT_stat(&E.FS(), "NOPE", &Dummy), ior_NOT_FOUND);
}

TEST_F(DirOpsTest, ChmodAndUtimeOnOpenReadOnlyAndRootEntries) {
  E.Start(SmallFAT12());
  ASSERT_EQ(E.WriteFile("F.TXT", "x"), ior_OK);
  ASSERT_EQ(FAT_chmod(&E.FS(), "F.TXT", mt_S_IRUSR), ior_OK);
  EXPECT_EQ(Flushed(E.RootLBA(), 0).Attribute, dea_ARCHIVE | dea_READ_ONLY);
  EXPECT_EQ(FAT_chmod(&E.FS(), "F.TXT", mt_S_IRUSR), ior_OK);
  EXPECT_EQ(WritesOfFlush(), 0u) << "the same chmod again writes nothing";
  EXPECT_EQ(FAT_utime(&E.FS(), "F.TXT", 2001, 1, 1, 0, 0, 0), ior_PROHIBITED);
  ASSERT_EQ(FAT_chmod(&E.FS(), "F.TXT", mt_S_IWUSR), ior_OK);
  EXPECT_EQ(Flushed(E.RootLBA(), 0).Attribute, dea_ARCHIVE);
  ASSERT_EQ(FAT_utime(&E.FS(), "F.TXT", 2001, 1, 1, 0, 0, 0), ior_OK);
  EXPECT_EQ(Flushed(E.RootLBA(), 0).LastWriteDate, ((2001 - 1980) << 9) | (1 << 5) | 1);

  tFATFile* f = E.Open("F.TXT", "r", &Res);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FAT_chmod(&E.FS(), "F.TXT", mt_S_IWUSR), ior_PROHIBITED) << "also when nothing would change";
  EXPECT_EQ(FAT_utime(&E.FS(), "F.TXT", 2002, 1, 1, 0, 0, 0), ior_PROHIBITED);
  E.Close(f);

  // The root has no entry: nothing may be written through its all-zero cursor.
  EXPECT_EQ(FAT_chmod(&E.FS(), "\\", mt_S_IRWXU), ior_PROHIBITED);
  EXPECT_EQ(FAT_chmod(&E.FS(), "A:", mt_S_IRUSR), ior_OK) << "already read-only";
  EXPECT_EQ(FAT_utime(&E.FS(), "\\", 2002, 1, 1, 0, 0, 0), ior_PROHIBITED);
  EXPECT_EQ(WritesOfFlush(), 0u);
  EXPECT_EQ(Name83(E.ImageEntry(E.RootLBA(), 0)), "F.TXT");
}

TEST(DirOpsFAT32, EveryChangeFailsAndNothingIsWritten) {
  EngineFixture E;
  E.Start(SmallFAT32(), true);
  E.SetImageFATEntry(3, 0x0FFFFFFF);
  E.PutImageEntry(E.ClusterLBA(2), 0, "FILE    TXT", dea_ARCHIVE, 3, 10);
  E.SetImageFATEntry(4, 0x0FFFFFFF);
  E.PutImageEntry(E.ClusterLBA(2), 1, "DIR        ", dea_DIRECTORY, 4, 0);
  E.PutImageEntry(E.ClusterLBA(4), 0, ".          ", dea_DIRECTORY, 4, 0);
  E.PutImageEntry(E.ClusterLBA(4), 1, "..         ", dea_DIRECTORY, 0, 0);
  EXPECT_EQ(FAT_mkdir(&E.FS(), "C:\\NEW", mt_S_IRWXU), ior_ERR_IO);
  EXPECT_EQ(FAT_rmdir(&E.FS(), "C:\\DIR"), ior_ERR_IO);
  EXPECT_EQ(FAT_unlink(&E.FS(), "C:\\FILE.TXT"), ior_ERR_IO);
  EXPECT_EQ(FAT_chmod(&E.FS(), "C:\\FILE.TXT", mt_S_IRUSR), ior_ERR_IO);
  EXPECT_EQ(FAT_utime(&E.FS(), "C:\\FILE.TXT", 2001, 1, 1, 0, 0, 0), ior_ERR_IO);
  // Everything still reads as before, from the cache and from the disk.
  EXPECT_EQ(E.List("C:\\"), (std::vector<std::string>{"FILE.TXT", "DIR"}));
  EXPECT_EQ(E.List("C:\\DIR"), (std::vector<std::string>{".", ".."}));
  tFATFileStatus s;
  ASSERT_EQ(FAT_stat(&E.FS(), "C:\\FILE.TXT", &s), ior_OK);
  EXPECT_EQ(s.Attribute, dea_ARCHIVE);
  EXPECT_EQ(E.Disks.CountTransfers(true), 0u);
  for (auto& Slot : E.FS().aDirCacheEntries) EXPECT_EQ(Slot.IsDirty, 0);
}

// The checksum of an 11-byte short name that its long-name parts carry at offset 13.
uint8_t LongNameChecksum(const char* pName11) {
  uint8_t Sum = 0;
  // Rotates the sum right by one bit and adds the next character, modulo 256. For KEEP: K gives
  // 4Bh; rotated it is A5h, plus E (45h) makes EAh; rotated 75h, plus E makes BAh. The cast keeps
  // characters above 7Fh from being added as negative numbers.
  for (int i = 0; i < 11; i++) Sum = static_cast<uint8_t>(((Sum & 1) << 7) + (Sum >> 1) + uint8_t(pName11[i]));
  return Sum;
}

TEST_F(DirOpsTest, RemovingAnEntryRemovesItsOwnLongNameParts) {
  E.Start(Floppy1440());
  const uint32_t Root = E.RootLBA();
  auto PutPart = [&](uint32_t LBA, int Slot, uint8_t Ordinal, const char* pOwner11) {
    E.PutImageEntry(LBA, Slot, "\x01x\0y\0z\0w\0v", dea_LONG_NAME, 0, 0);
    uint8_t* p = E.Media().At(LBA) + 32 * Slot;
    p[0] = Ordinal;
    p[13] = LongNameChecksum(pOwner11);
  };
  PutPart(Root, 0, 0x41, "KEEP    TXT");
  E.PutImageEntry(Root, 1, "KEEP    TXT", 0, 0, 0);
  PutPart(Root, 2, 0x42, "GONE    TXT");
  PutPart(Root, 3, 0x01, "GONE    TXT");
  E.PutImageEntry(Root, 4, "GONE    TXT", 0, 0, 0);
  PutPart(Root, 5, 0x41, "OTHER   TXT");  // another name's: its checksum stops the walk
  E.PutImageEntry(Root, 6, "MISS    TXT", 0, 0, 0);
  PutPart(Root, 7, 0x41, "TWIN    TXT");  // before the part flagged first: not this name's
  PutPart(Root, 8, 0x41, "TWIN    TXT");
  E.PutImageEntry(Root, 9, "TWIN    TXT", 0, 0, 0);
  E.PutImageEntry(Root, 10, "PAD        ", 0, 0, 0);
  for (int Slot = 11; Slot < 14; Slot++) E.PutImageEntry(Root, Slot, "PAD     X  ", 0, 0, 0);
  PutPart(Root, 14, 0x42, "EDGE    TXT");  // the parts in the sector before the entry
  PutPart(Root, 15, 0x01, "EDGE    TXT");
  E.PutImageEntry(Root + 1, 0, "EDGE    TXT", 0, 0, 0);
  for (const char* p : {"GONE.TXT", "MISS.TXT", "TWIN.TXT", "EDGE.TXT"})
    EXPECT_EQ(Res = FAT_unlink(&E.FS(), p), ior_OK) << p << " " << Res;
  ASSERT_TRUE(E.Flush());
  struct {
    uint32_t LBA;
    int Slot;
    uint8_t First;
  } aExpected[] = {
      {Root, 0, 0x41}, {Root, 1, 'K'},   {Root, 2, 0xE5},  {Root, 3, 0xE5},     {Root, 4, 0xE5},
      {Root, 5, 0x41}, {Root, 6, 0xE5},  {Root, 7, 0x41},  {Root, 8, 0xE5},     {Root, 9, 0xE5},
      {Root, 13, 'P'}, {Root, 14, 0xE5}, {Root, 15, 0xE5}, {Root + 1, 0, 0xE5},
  };
  for (auto& c : aExpected) EXPECT_EQ(E.ImageEntry(c.LBA, c.Slot).Name[0], c.First) << c.LBA << ":" << c.Slot;
  EXPECT_EQ(E.List("\\"), (std::vector<std::string>{"KEEP.TXT", "PAD", "PAD.X", "PAD.X", "PAD.X"}));
}

// A long-named file removed while a FAT copy refuses its write: the entry is gone from the disk
// (its chain kept allocated when the first copy refused, lost clusters at worst), and so are its
// long-name parts, which name no clusters and so wait for no FAT.
TEST_F(DirOpsTest, LongNamePartsLeaveWithTheirEntryWhenTheFATIsRefused) {
  for (int RefusedCopy : {0, 1}) {
    SCOPED_TRACE(RefusedCopy == 0 ? "first FAT copy refused" : "mirror refused");
    EngineFixture F;
    F.Start(SmallFAT12());
    const uint32_t Root = F.RootLBA();
    for (int Slot = 0; Slot < 2; Slot++) {
      F.PutImageEntry(Root, Slot, "\x01x\0y\0z\0w\0v", dea_LONG_NAME, 0, 0);
      uint8_t* p = F.Media().At(Root) + 32 * Slot;
      p[0] = Slot == 0 ? 0x42 : 0x01;
      p[13] = LongNameChecksum("LONG    TXT");
    }
    ASSERT_EQ(F.WriteFile("LONG.TXT", Pattern(1300)), ior_OK);
    ASSERT_TRUE(F.Flush());
    ASSERT_EQ(Name83(F.ImageEntry(Root, 2)), "LONG.TXT");
    const uint32_t First = FirstOf(F.ImageEntry(Root, 2));
    F.Disks.FailWrite(0, F.Spec.ReservedSectors + RefusedCopy * F.Spec.SectorsPerFAT);
    EXPECT_EQ(Res = FAT_unlink(&F.FS(), "LONG.TXT"), ior_OK) << Res;
    EXPECT_FALSE(F.Flush()) << "the refused FAT write is reported";
    for (int Slot = 0; Slot < 3; Slot++) EXPECT_EQ(F.ImageEntry(Root, Slot).Name[0], 0xE5) << Slot;
    EXPECT_EQ(F.ImageFATEntry(First) != 0, RefusedCopy == 0) << "the first copy decides";
    F.Disks.Faults.clear();
    F.Disks.Init(0);
    EXPECT_EQ(F.List("\\"), std::vector<std::string>{});
  }
}

// A long-named file's removal writes each directory sector it changes once: the entry and the
// parts that share its sector in one write, parts in the sector before it first, so that no
// refusal leaves parts on the disk without their entry; and an entry without clusters is
// written at once too, so that DEL reports a refusal on the file's line.
TEST_F(DirOpsTest, ALongNamedFilesRemovalWritesEachSectorOnceAndItsPartsFirst) {
  for (bool Spanning : {false, true}) {
    for (uint32_t Size : {1300u, 0u}) {
      SCOPED_TRACE(std::string(Spanning ? "parts in the sector before" : "parts beside the entry") + ", " +
                   std::to_string(Size) + " bytes");
      EngineFixture F;
      F.Start(Floppy1440());
      const uint32_t Root = F.RootLBA();
      const int FirstPart = Spanning ? 14 : 0;
      for (int Slot = 0; Slot < FirstPart; Slot++) F.PutImageEntry(Root, Slot, "PAD        ", 0, 0, 0);
      for (int k = 0; k < 2; k++) {
        F.PutImageEntry(Root, FirstPart + k, "\x01x\0y\0z\0w\0v", dea_LONG_NAME, 0, 0);
        uint8_t* p = F.Media().At(Root) + 32 * (FirstPart + k);
        p[0] = k == 0 ? 0x42 : 0x01;
        p[13] = LongNameChecksum("LONG    TXT");
      }
      ASSERT_EQ(F.WriteFile("LONG.TXT", Pattern(Size)), ior_OK);
      ASSERT_TRUE(F.Flush());
      const uint32_t EntryLBA = Spanning ? Root + 1 : Root;
      ASSERT_EQ(Name83(F.ImageEntry(EntryLBA, Spanning ? 0 : 2)), "LONG.TXT");
      F.Disks.ClearLog();
      ASSERT_EQ(Res = FAT_unlink(&F.FS(), "LONG.TXT"), ior_OK) << Res;
      std::vector<uint32_t> DirWrites;
      for (const Transfer& t : F.Disks.Transfers)
        if (t.IsWrite && t.LBA >= Root && t.LBA <= Root + 1) DirWrites.push_back(t.LBA);
      const std::vector<uint32_t> Expected =
          Spanning ? std::vector<uint32_t>{Root, Root + 1} : std::vector<uint32_t>{Root};
      EXPECT_EQ(DirWrites, Expected) << "before the flush";
      ASSERT_TRUE(F.Flush());
      EXPECT_EQ(F.Disks.CountTouching(true, 0, Root), 1u);
      EXPECT_EQ(F.Disks.CountTouching(true, 0, Root + 1), Spanning ? 1u : 0u);
      for (int k = 0; k < 2; k++) EXPECT_EQ(F.ImageEntry(Root, FirstPart + k).Name[0], 0xE5) << k;
      EXPECT_EQ(F.ImageEntry(EntryLBA, Spanning ? 0 : 2).Name[0], 0xE5);
    }
  }
}

// A disk labelled DATA takes a directory DATA and files named like the label; listings still
// show the label, lookups never find it.
TEST_F(DirOpsTest, TheVolumeLabelIsNoFile) {
  E.Start(SmallFAT12());
  E.PutImageEntry(E.RootLBA(), 0, "DATA       ", dea_VOLUME_ID | dea_ARCHIVE, 0, 0);
  tFindDirEntryRes r;
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "DATA", &r), ior_NOT_FOUND);
  ASSERT_EQ(Res = FAT_mkdir(&E.FS(), "DATA", mt_S_IRWXU), ior_OK) << Res;
  ASSERT_EQ(E.WriteFile("DATA\\F.TXT", "in the directory"), ior_OK);
  EXPECT_EQ(Stat("DATA").Attribute, dea_DIRECTORY);
  EXPECT_EQ(E.ReadFile("\\DATA\\F.TXT"), "in the directory");
  EXPECT_EQ(E.List("\\"), (std::vector<std::string>{"DATA", "DATA"}));
  EXPECT_EQ(E.ImageEntry(E.RootLBA(), 0).Attribute, dea_VOLUME_ID | dea_ARCHIVE);
}

// A name beginning with E5h is kept on disk with 05h in its place (E5h there marks an entry
// deleted); lookups and listings know it by its E5h, and a name typed with E5h is stored so.
TEST_F(DirOpsTest, AFirstCharacterE5hIsStoredEscaped) {
  E.Start(SmallFAT12());
  E.PutImageEntry(E.RootLBA(), 0, "\x05OLD    TXT", 0, 0, 0);
  EXPECT_EQ(E.List("\\"), (std::vector<std::string>{"\xE5OLD.TXT"}));
  tFindDirEntryRes r;
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\xE5old.txt", &r), ior_FILE_FOUND);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "\x05OLD.TXT", &r), ior_NOT_FOUND);
  ASSERT_EQ(E.WriteFile("\xE5NEW.TXT", "new"), ior_OK);
  ASSERT_EQ(Res = FAT_mkdir(&E.FS(),
                            "\xE5"
                            "D",
                            mt_S_IRWXU),
            ior_OK)
      << Res;
  ASSERT_TRUE(E.Flush());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(E.ImageEntry(E.RootLBA(), 1).Name), 11), "\x05NEW    TXT");
  EXPECT_EQ(E.ImageEntry(E.RootLBA(), 2).Name[0], 0x05);
  EXPECT_EQ(E.ReadFile("\xE5NEW.TXT"), "new");
  ASSERT_EQ(Res = FAT_chdir(&E.FS(),
                            "\xE5"
                            "D",
                            0),
            ior_OK);
  char aCwd[16];
  ASSERT_EQ(FAT_getcwd(&E.FS(), aCwd, sizeof aCwd), ior_OK);
  EXPECT_STREQ(aCwd, "A:\\\xE5"
                     "D");
  EXPECT_EQ(E.List("\\"), (std::vector<std::string>{"\xE5OLD.TXT", "\xE5NEW.TXT",
                                                    "\xE5"
                                                    "D"}));
}

}  // namespace

// DEL of a whole directory, one waiting removal after another: an entry at the first slot of a
// cluster takes its long-name parts at the end of the cluster before with it, whether the
// cluster before is found from the removals before it or from the directory's start (a chain
// that does not run in cluster order, and the directory's clusters out of order on the disk).
TEST_F(DirOpsTest, WaitingRemovalsTakeLongNamePartsAtTheEndOfTheClusterBefore) {
  for (bool FromTheStart : {false, true}) {
    SCOPED_TRACE(FromTheStart ? "each file settled and flushed alone" : "one removal after another");
    EngineFixture F;
    F.Start(Floppy1440());
    const uint32_t Clusters[] = {40, 31, 57};  // one sector each
    for (int i = 0; i < 3; i++) F.SetImageFATEntry(Clusters[i], i < 2 ? Clusters[i + 1] : F.EndMark());
    F.PutImageEntry(F.RootLBA(), 0, "D          ", dea_DIRECTORY, Clusters[0], 0);
    F.PutImageEntry(F.ClusterLBA(Clusters[0]), 0, ".          ", dea_DIRECTORY, Clusters[0], 0);
    F.PutImageEntry(F.ClusterLBA(Clusters[0]), 1, "..         ", dea_DIRECTORY, 0, 0);
    std::vector<std::string> Names;
    auto PutPart = [&](uint32_t LBA, int Slot, uint8_t Ordinal, const char* pOwner11) {
      F.PutImageEntry(LBA, Slot, "\x01x\0y\0z\0w\0v", dea_LONG_NAME, 0, 0);
      uint8_t* p = F.Media().At(LBA) + 32 * Slot;
      p[0] = Ordinal;
      p[13] = LongNameChecksum(pOwner11);
    };
    for (int c = 0; c < 3; c++) {
      const uint32_t LBA = F.ClusterLBA(Clusters[c]);
      for (int Slot = c == 0 ? 2 : 0; Slot < 16; Slot++) {
        if (c < 2 && Slot >= 14) continue;  // the parts of the next cluster's first entry
        char aName11[12];
        snprintf(aName11, sizeof aName11, "F%c%02d       ", 'A' + c, Slot);
        F.PutImageEntry(LBA, Slot, aName11, dea_ARCHIVE, 0, 0);
        Names.push_back(std::string("F") + char('A' + c) + (Slot < 10 ? "0" : "") + std::to_string(Slot));
      }
      if (c > 0) {
        char aOwner11[12];
        snprintf(aOwner11, sizeof aOwner11, "F%c00       ", 'A' + c);
        const uint32_t Before = F.ClusterLBA(Clusters[c - 1]);
        PutPart(Before, 14, 0x42, aOwner11);
        PutPart(Before, 15, 0x01, aOwner11);
      }
    }
    for (const std::string& Name : Names) {
      const std::string Path = "D\\" + Name;
      int16_t MustSettleFirst = 0;
      ASSERT_EQ(Res = FAT_unlinkLater(&F.FS(), Path.c_str(), &MustSettleFirst), ior_OK) << Name << " " << Res;
      if (MustSettleFirst) {
        uint16_t Count;
        EXPECT_NE(FAT_SettleRemovals(&F.FS(), &Count), 0u);
        ASSERT_EQ(Res = FAT_unlinkLater(&F.FS(), Path.c_str(), &MustSettleFirst), ior_OK) << Name << " " << Res;
        ASSERT_EQ(MustSettleFirst, 0);
      }
      if (FromTheStart) {
        ASSERT_TRUE(F.Flush());
      }
    }
    ASSERT_TRUE(F.Flush());
    for (int c = 0; c < 3; c++) {
      for (int Slot = c == 0 ? 2 : 0; Slot < 16; Slot++)
        EXPECT_EQ(F.ImageEntry(F.ClusterLBA(Clusters[c]), Slot).Name[0], 0xE5) << c << ":" << Slot;
    }
    EXPECT_EQ(F.List("D"), (std::vector<std::string>{".", ".."}));
  }
}
