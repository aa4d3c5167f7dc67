// Files through the engine over small images: the mode table, sharing and attribute checks,
// creation and truncation, seeks past the end with and without write access, reads and writes
// across sectors and clusters and what reaches the disk when, media change under an open file,
// a chain shorter than the size, and the chain walk that continues from the buffered cluster.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/engine/engine_fixture.h"
#include "stdio/fat/fatdir.h"

using namespace korvane;
using namespace kvtest;

namespace {

// FAT12, 400 clusters of 2 sectors, a root of 16 entries.
VolumeShape FAT12Cluster2() { return {1 + 2 * 2 + 1 + 800, 2, 1, 2, 16, 2, 0x2222}; }

struct FileTest : ::testing::Test {
  EngineFixture E;
  tIORes Res = ior_OK;

  void SetUp() override { E.Start(FAT12Cluster2()); }

  tFATDirectoryEntry RootEntry(int Slot) {
    EXPECT_TRUE(E.Flush());
    return E.ImageEntry(E.RootLBA(), Slot);
  }
  // The file's bytes as the image holds them, following the chain in the image's FAT.
  std::string ImageData(const tFATDirectoryEntry& Entry) {
    std::string s;
    uint32_t c = GetDirEntryFirstClusterNo(&Entry);
    while (s.size() < Entry.Size && c >= 2 && c < 0xFF8) {
      for (uint32_t k = 0; k < E.Spec.SectorsPerCluster; k++) {
        Sector sec = E.Media().Read(E.ClusterLBA(c) + k);
        s.append(reinterpret_cast<char*>(sec.data()), 512);
      }
      c = E.ImageFATEntry(c);
    }
    s.resize(std::min<size_t>(s.size(), Entry.Size));
    return s;
  }
};

TEST_F(FileTest, ModeTable) {
  ASSERT_EQ(E.WriteFile("F.TXT", "abc"), ior_OK);
  struct {
    const char* pMode;
    int Flags;
  } aCases[] = {
      {"r", 1},  {"rb", 1},  {"rt", 1},  {"r+", 9},  {"rb+", 9},  {"rt+", 9},   {"r+b", 9},  {"r+t", 9},
      {"w", 14}, {"wb", 14}, {"wt", 14}, {"w+", 14}, {"wb+", 14}, {"wt+", 14},  {"w+b", 14}, {"w+t", 14},
      {"a", -1}, {"R", -1},  {"rw", -1}, {"", -1},   {"r ", -1},  {"rb+t", -1}, {"W", -1},   {nullptr, -1},
  };
  for (auto& c : aCases) {
    std::string Mode = c.pMode ? c.pMode : "(null)";
    tFATFile* f = E.Open("F.TXT", c.pMode, &Res);
    if (c.Flags < 0) {
      EXPECT_EQ(f, nullptr) << Mode;
      EXPECT_EQ(Res, ior_INVALID_ARGUMENT) << Mode;
      continue;
    }
    ASSERT_NE(f, nullptr) << Mode << " " << Res;
    EXPECT_EQ(f->OpenMode, c.Flags) << Mode;
    EXPECT_EQ(E.Close(f), ior_OK) << Mode;
  }
}

TEST_F(FileTest, OpenRefusals) {
  E.PutImageEntry(E.RootLBA(), 0, "LABEL      ", dea_VOLUME_ID, 0, 0);
  ASSERT_EQ(E.WriteFile("RO.TXT", "read only"), ior_OK);
  ASSERT_EQ(Res = FAT_chmod(&E.FS(), "RO.TXT", mt_S_IRUSR), ior_OK);
  struct {
    const char* pPath;
    const char* pMode;
    tIORes Res;
  } aCases[] = {
      {"MISSING.TXT", "r", ior_NOT_FOUND}, {"MISSING.TXT", "r+", ior_NOT_FOUND},
      {"NEWFILE\\", "w", ior_BAD_NAME},    {"TOOLONGNAME.TXT", "w", ior_BAD_NAME},
      {"A+B", "w", ior_BAD_NAME},          {"NODIR\\X.TXT", "w", ior_BAD_NAME},
      {"\\", "r", ior_DIR_FOUND},          {"RO.TXT", "r+", ior_PROHIBITED},
      {"RO.TXT", "w", ior_PROHIBITED},     {"LABEL", "r", ior_NOT_FOUND},
  };
  for (auto& c : aCases) {
    EXPECT_EQ(E.Open(c.pPath, c.pMode, &Res), nullptr) << c.pPath << " " << c.pMode;
    EXPECT_EQ(Res, c.Res) << c.pPath << " " << c.pMode;
  }
  EXPECT_EQ(FAT_fopen(&E.FS(), nullptr, "RO.TXT", "r"), ior_NO_MEM);

  // Read-only: reading works, writing is refused.
  tFATFile* f = E.Open("RO.TXT", "r", &Res);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(WriteItems(&E.FS(), &Res, "x", 1, 1, f), 0);
  EXPECT_EQ(Res, ior_PROHIBITED);
  char aBuf[16];
  EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf, 1, sizeof aBuf, f), 9);
  E.Close(f);
}

TEST_F(FileTest, CreationInAFullFixedRootFails) {
  for (int j = 0; j < 16; j++) {
    char aName[12];
    std::snprintf(aName, sizeof aName, "F%02d     TXT", j);
    E.PutImageEntry(E.RootLBA(), j, aName, 0, 0, 0);
  }
  EXPECT_EQ(E.Open("NEW.TXT", "w", &Res), nullptr);
  EXPECT_EQ(Res, ior_NO_SPACE);
  tFATFile* f = E.Open("F15.TXT", "w", &Res);
  EXPECT_NE(f, nullptr) << "an existing name is only truncated";
  E.Close(f);
}

TEST_F(FileTest, AFileIsOpenAtMostOnce) {
  ASSERT_EQ(E.WriteFile("ONCE.TXT", "x"), ior_OK);
  tFATFile* f = E.Open("ONCE.TXT", "r", &Res);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(E.Open("ONCE.TXT", "r", &Res), nullptr);
  EXPECT_EQ(Res, ior_PROHIBITED);
  EXPECT_EQ(E.Open("once.txt", "w", &Res), nullptr);
  EXPECT_EQ(Res, ior_PROHIBITED);
  E.Close(f);
  f = E.Open("ONCE.TXT", "r", &Res);
  EXPECT_NE(f, nullptr);
  E.Close(f);
}

// The engine keeps the list of the files open now: an open links a file, its close unlinks it in
// whatever order the files close, and a failed open links nothing. An open file refuses a second
// open, a removal and an attribute change.
TEST_F(FileTest, TheOpenFilesAreTheEnginesWhateverOrderTheyCloseIn) {
  for (const char* pName : {"A.TXT", "B.TXT", "C.TXT"}) ASSERT_EQ(E.WriteFile(pName, "x"), ior_OK);
  tFATFile* pA = E.Open("A.TXT", "r", &Res);
  tFATFile* pB = E.Open("B.TXT", "r+", &Res);
  tFATFile* pC = E.Open("C.TXT", "r", &Res);
  ASSERT_TRUE(pA && pB && pC);
  EXPECT_EQ(E.Open("MISSING.TXT", "r", &Res), nullptr);
  EXPECT_EQ(E.FS().pOpenFiles, pC) << "a failed open links nothing";
  auto IsOpen = [&](const char* pName) {
    tFindDirEntryRes Found;
    EXPECT_EQ(FindDirectoryEntry(&E.FS(), pName, &Found), ior_FILE_FOUND) << pName;
    return FindOpenFile(&E.FS(), &Found.ReadDirState) != nullptr;
  };
  E.Close(pB);  // the middle of the list
  EXPECT_TRUE(IsOpen("A.TXT"));
  EXPECT_FALSE(IsOpen("B.TXT"));
  EXPECT_TRUE(IsOpen("C.TXT"));
  EXPECT_EQ(FAT_unlink(&E.FS(), "A.TXT"), ior_PROHIBITED);
  EXPECT_EQ(FAT_chmod(&E.FS(), "C.TXT", mt_S_IRUSR), ior_PROHIBITED);
  EXPECT_EQ(E.Open("C.TXT", "r", &Res), nullptr);
  EXPECT_EQ(Res, ior_PROHIBITED);
  EXPECT_EQ(Res = FAT_unlink(&E.FS(), "B.TXT"), ior_OK) << Res;
  E.Close(pC);  // the newest
  EXPECT_TRUE(IsOpen("A.TXT"));
  EXPECT_FALSE(IsOpen("C.TXT"));
  E.Close(pA);  // the last
  EXPECT_EQ(E.FS().pOpenFiles, nullptr);
  EXPECT_EQ(Res = FAT_unlink(&E.FS(), "A.TXT"), ior_OK) << Res;
  EXPECT_EQ(Res = FAT_unlink(&E.FS(), "C.TXT"), ior_OK) << Res;
}

// A FAT window given up unwritten fails the open files of its disk, and only those.
TEST(OpenFiles, AWindowGivenUpFailsTheFilesOfItsDiskOnly) {
  EngineFixture E;
  E.Disks.Drive(1).Resize(SmallFAT12().TotalSectors);
  WriteVolume(E.Disks.Drive(1), 0, SmallFAT12(0x4321));
  E.Start(SmallFAT12());
  tIORes Res;
  ASSERT_EQ(E.WriteFile("A:X.TXT", "x"), ior_OK);
  ASSERT_EQ(E.WriteFile("B:Y.TXT", "y"), ior_OK);
  tFATFile* pX = E.Open("A:X.TXT", "r+", &Res);
  tFATFile* pY = E.Open("B:Y.TXT", "r+", &Res);
  ASSERT_TRUE(pX && pY);
  ASSERT_EQ(SetFATEntry(&E.FS(), 0, 50, 0xFFF), ior_OK);
  tCacheEntry* pSlot = nullptr;
  for (uint16_t i = 0; i < FAT_CACHE_SLOTS_COUNT; i++)
    if (Cache_GetIsDirty(&E.FS().aFATCacheEntries[i]) && E.FS().aFATImages[i].DiskNo == 0)
      pSlot = &E.FS().aFATCacheEntries[i];
  ASSERT_NE(pSlot, nullptr);
  GiveUpFATWindow(&E.FS(), pSlot);
  EXPECT_TRUE(pX->IsPermanentError);
  EXPECT_EQ(pX->ErrorCode, ior_ERR_IO);
  EXPECT_FALSE(pY->IsPermanentError);
  char c = 'z';
  EXPECT_EQ(WriteItems(&E.FS(), &Res, &c, 1, 1, pY), 1u);
  EXPECT_EQ(E.Close(pY), ior_OK);
  EXPECT_NE(E.Close(pX), ior_OK);
}

TEST_F(FileTest, CommonChecksOfClosedAndMissingFiles) {
  tFATFile Closed;
  std::memset(&Closed, 0, sizeof Closed);
  uint32_t Value = 7;
  int16_t IsEOF = 0;
  char c;
  EXPECT_EQ(ReadItems(&E.FS(), &Res, &c, 1, 1, nullptr), 0);
  EXPECT_EQ(Res, ior_INVALID_ARGUMENT);
  EXPECT_EQ(WriteItems(&E.FS(), &Res, &c, 1, 1, &Closed), 0);
  EXPECT_EQ(Res, ior_INVALID_ARGUMENT);
  EXPECT_NE(FAT_fseek(&E.FS(), nullptr, 0), ior_OK);
  EXPECT_NE(FAT_ftell(&E.FS(), &Closed, &Value), ior_OK);
  EXPECT_EQ(Value, 0u);
  EXPECT_EQ(FAT_feof(&E.FS(), nullptr, &IsEOF), ior_INVALID_ARGUMENT);
  EXPECT_NE(FAT_fclose(&E.FS(), &Closed), ior_OK);
  EXPECT_EQ(FAT_fflush(&E.FS(), nullptr), ior_INVALID_ARGUMENT);
}

TEST_F(FileTest, NewFileClosedUnwrittenIsAnEmptyArchiveEntry) {
  tFATFile* f = E.Open("new.txt", "w", &Res);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(E.Close(f), ior_OK);
  tFATDirectoryEntry e = RootEntry(0);
  EXPECT_EQ(Name83(e), "NEW.TXT");
  EXPECT_EQ(e.Size, 0u);
  EXPECT_EQ(GetDirEntryFirstClusterNo(&e), 0u);
  EXPECT_EQ(e.Attribute, dea_ARCHIVE);
  uint16_t Y, Mo, D, H, Mi, S;
  GetDirEntryWriteDateAndTime(&e, &Y, &Mo, &D, &H, &Mi, &S);
  EXPECT_EQ(Y, 2024);
  EXPECT_EQ(H, 12);
}

TEST_F(FileTest, TruncationFreesTheChainAndKeepsTheAttributes) {
  ASSERT_EQ(E.WriteFile("BIG.DAT", Pattern(10000)), ior_OK);
  tFATDirectoryEntry Before = RootEntry(0);
  uint32_t First = GetDirEntryFirstClusterNo(&Before);
  ASSERT_NE(First, 0u);
  E.PutImageEntry(E.RootLBA(), 1, "OTHER   TXT", 0, 0, 0);
  // Hidden, and an old time stamp, to see what truncation keeps and renews.
  tFATDirectoryEntry Old = Before;
  Old.Attribute = dea_ARCHIVE | dea_HIDDEN;
  Old.LastWriteDate = 0x21;
  Old.LastWriteTime = 0;
  ASSERT_EQ(E.Disks.Init(0), 1);  // forget the caches, then put the changed entry on the image
  std::memcpy(E.Media().At(E.RootLBA()), &Old, 32);
  tFATFile* f = E.Open("BIG.DAT", "w", &Res);
  ASSERT_NE(f, nullptr) << Res;
  EXPECT_EQ(f->FileSize, 0u);
  E.Close(f);
  tFATDirectoryEntry After = RootEntry(0);
  EXPECT_EQ(After.Size, 0u);
  EXPECT_EQ(GetDirEntryFirstClusterNo(&After), 0u);
  EXPECT_EQ(After.Attribute, dea_ARCHIVE | dea_HIDDEN);
  EXPECT_NE(After.LastWriteDate, 0x21);
  for (uint32_t c = 2; c < 402; c++) ASSERT_EQ(E.ImageFATEntry(c), 0u) << "cluster " << c;
}

// A replacement that needs the old file's clusters gives its data up in its place once the free
// ones have run out: the entry, emptied where it stands, is on the disk before the chain is
// freed, and the new data then takes those clusters. Refused, it changes nothing: the open
// replacement still leaves the old file whole when it is given up.
TEST_F(FileTest, GivingUpTheReplacedDataEmptiesTheEntryInItsPlaceFirst) {
  ASSERT_EQ(E.WriteFile("FIRST.TXT", "first"), ior_OK);
  ASSERT_EQ(E.WriteFile("BIG.DAT", Pattern(300000)), ior_OK);  // 293 of the 400 clusters
  tFATDirectoryEntry Before = RootEntry(1);
  ASSERT_EQ(Name83(Before), "BIG.DAT");
  // 350 clusters in pieces of 49: more than the free ones beside the old chain (106, two pieces
  // and a part), fewer than with it
  std::string New = Pattern(350000, 7);
  auto WritePiece = [&](tFATFile* f, size_t At) {
    uint16_t Count = 0;
    tIORes r = FAT_fwrite(&E.FS(), New.data() + At, 1, 50000, f, &Count);
    return r == ior_OK && Count == 50000u;
  };

  E.Disks.FailWrite(E.BIOSDrive, E.RootLBA());
  tFATFile* f = E.Open("BIG.DAT", "w", &Res);
  ASSERT_NE(f, nullptr) << Res;
  ASSERT_EQ(FAT_GiveUpReplacedData(&E.FS(), f), ior_OK);
  EXPECT_TRUE(WritePiece(f, 0));
  EXPECT_TRUE(WritePiece(f, 50000));
  EXPECT_FALSE(WritePiece(f, 100000)) << "the emptied entry is refused";
  ASSERT_EQ(FAT_fabandon(&E.FS(), f), ior_OK);
  E.Disks.Faults.clear();
  E.OpenFiles.clear();
  EXPECT_FALSE(E.Flush());  // the refused write is reported once, at the flush after it
  tFATDirectoryEntry Kept = RootEntry(1);
  EXPECT_EQ(Kept.Size, 300000u);
  EXPECT_EQ(ImageData(Kept), Pattern(300000));

  f = E.Open("BIG.DAT", "w", &Res);
  ASSERT_NE(f, nullptr) << Res;
  ASSERT_EQ(FAT_GiveUpReplacedData(&E.FS(), f), ior_OK);
  for (size_t At = 0; At < New.size(); At += 50000) {
    ASSERT_TRUE(WritePiece(f, At)) << At;
    tFATDirectoryEntry OnDisk = E.ImageEntry(E.RootLBA(), 1);  // no flush
    EXPECT_EQ(Name83(OnDisk), "BIG.DAT");
    if (At < 100000) {
      EXPECT_EQ(OnDisk.Size, 300000u) << "the old file, while the free clusters last";
    } else if (At == 100000) {
      EXPECT_EQ(OnDisk.Size, 0u) << "emptied in its place";
      EXPECT_EQ(GetDirEntryFirstClusterNo(&OnDisk), 0u);
    }
  }
  ASSERT_EQ(E.Close(f), ior_OK);
  tFATDirectoryEntry After = RootEntry(1);
  EXPECT_EQ(Name83(After), "BIG.DAT");
  EXPECT_EQ(ImageData(After), New);
  EXPECT_EQ(Name83(RootEntry(0)), "FIRST.TXT");
}

TEST_F(FileTest, SeekPastTheEndGrowsOnlyWithWriteAccess) {
  ASSERT_EQ(E.WriteFile("EMPTY.DAT", ""), ior_OK);
  tFATFile* f = E.Open("EMPTY.DAT", "r", &Res);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FAT_fseek(&E.FS(), f, 1000), ior_ARGUMENT_OUT_OF_RANGE);
  EXPECT_EQ(f->IsPermanentError, 0);
  EXPECT_EQ(FAT_fseek(&E.FS(), f, 0), ior_OK) << "the file stays usable";
  E.Close(f);

  f = E.Open("EMPTY.DAT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(Res = FAT_fseek(&E.FS(), f, 1000), ior_OK) << Res;
  tFATDirectoryEntry e = RootEntry(0);
  EXPECT_EQ(e.Size, 1000u) << "the entry grows at once";
  EXPECT_NE(GetDirEntryFirstClusterNo(&e), 0u);
  EXPECT_EQ(E.ImageFATEntry(GetDirEntryFirstClusterNo(&e)), 0xFFFu) << "one cluster of 1024 bytes";
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 0), ior_OK);
  std::vector<char> aBuf(2000);
  EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf.data(), 1, 2000, f), 1000);
  EXPECT_EQ(E.Close(f), ior_OK);
}

TEST_F(FileTest, ReadCountsWholeItemsAndStopsAtTheEnd) {
  ASSERT_EQ(E.WriteFile("F.DAT", Pattern(1250)), ior_OK);
  tFATFile* f = E.Open("F.DAT", "r", &Res);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 1000), ior_OK);
  char aBuf[1000];
  EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf, 100, 10, f), 2);
  EXPECT_EQ(std::string(aBuf, 250), Pattern(1250).substr(1000));
  uint32_t Pos;
  Res = FAT_ftell(&E.FS(), f, &Pos);
  EXPECT_EQ(Pos, 1250u);
  int16_t IsEOF = 0;
  EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf, 1, 10, f), 0);
  EXPECT_EQ(Res, ior_OK);
  EXPECT_EQ(FAT_feof(&E.FS(), f, &IsEOF), ior_OK);
  EXPECT_EQ(IsEOF, 1);
  // 256 x 257 wraps to 256 bytes in 16 bits: one item.
  Res = FAT_rewind(&E.FS(), f);
  std::vector<char> Big(65536);
  EXPECT_EQ(ReadItems(&E.FS(), &Res, Big.data(), 256, 257, f), 1);
  Res = FAT_ftell(&E.FS(), f, &Pos);
  EXPECT_EQ(Pos, 256u);
  E.Close(f);
}

TEST_F(FileTest, SevenHundredBytesReachTheDiskSectorBySector) {
  ASSERT_EQ(E.WriteFile("W.DAT", ""), ior_OK);
  tFATFile* f = E.Open("W.DAT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  std::string Data = Pattern(700);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, Data.data(), 1, 700, f), 700);
  uint32_t First = f->FirstClusterNo;
  ASSERT_NE(First, 0u);
  Sector s0 = E.Media().Read(E.ClusterLBA(First));
  Sector s1 = E.Media().Read(E.ClusterLBA(First) + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s0.data()), 512), Data.substr(0, 512));
  EXPECT_NE(std::string(reinterpret_cast<char*>(s1.data()), 188), Data.substr(512)) << "not yet written";
  EXPECT_EQ(f->BufferedDataState, fbds_VALID_UNFLUSHED);
  ASSERT_EQ(FAT_fflush(&E.FS(), f), ior_OK);
  s1 = E.Media().Read(E.ClusterLBA(First) + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s1.data()), 188), Data.substr(512));
  EXPECT_EQ(E.Close(f), ior_OK);
  tFATDirectoryEntry e = RootEntry(0);
  EXPECT_EQ(e.Size, 700u);
  EXPECT_EQ(ImageData(e), Data);
}

TEST_F(FileTest, WritingAWholeSectorAtTheEndLeavesNothingUnflushed) {
  tFATFile* f = E.Open("S.DAT", "w", &Res);
  ASSERT_NE(f, nullptr);
  std::string Data = Pattern(512);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, Data.data(), 512, 1, f), 1);
  EXPECT_NE(f->BufferedDataState, fbds_VALID_UNFLUSHED);
  Sector s0 = E.Media().Read(E.ClusterLBA(f->FirstClusterNo));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s0.data()), 512), Data);
  E.Close(f);
}

TEST_F(FileTest, DataAcrossSectorsAndClustersReadsBackInAnyChunking) {
  std::string Data = Pattern(5000, 3);
  ASSERT_EQ(E.WriteFile("MULTI.DAT", Data), ior_OK);
  // A second file in between, so that the chains interleave when the first one grows again.
  ASSERT_EQ(E.WriteFile("OTHER.DAT", Pattern(1500, 9)), ior_OK);
  tFATFile* f = E.Open("MULTI.DAT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 5000), ior_OK);
  std::string More = Pattern(3000, 5);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, More.data(), 1, 3000, f), 3000);
  E.Close(f);
  Data += More;
  for (uint16_t Chunk : {1, 333, 512, 1024, 4097}) {
    f = E.Open("MULTI.DAT", "r", &Res);
    ASSERT_NE(f, nullptr);
    std::string Got;
    std::vector<char> aBuf(Chunk);
    uint16_t n;
    while ((n = ReadItems(&E.FS(), &Res, aBuf.data(), 1, Chunk, f)) != 0) Got.append(aBuf.data(), n);
    EXPECT_EQ(Got, Data) << "chunk " << Chunk;
    E.Close(f);
  }
  EXPECT_EQ(ImageData(RootEntry(0)), Data);
  EXPECT_EQ(ImageData(RootEntry(1)), Pattern(1500, 9));
  // Overwriting in the middle, across a cluster boundary, changes only those bytes.
  f = E.Open("MULTI.DAT", "r+", &Res);
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 1000), ior_OK);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, "0123456789", 1, 10, f), 10);
  // Backwards after forwards.
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 20), ior_OK);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, "ab", 1, 2, f), 2);
  E.Close(f);
  Data.replace(1000, 10, "0123456789");
  Data.replace(20, 2, "ab");
  EXPECT_EQ(E.ReadFile("MULTI.DAT"), Data);
  EXPECT_EQ(ImageData(RootEntry(0)), Data);
}

// The reading of the buffered sector that fgetc and fgets use: what it gives, joined with single
// FAT_fread calls wherever it answers 0, is the file; it never transfers a sector, stops after
// the stop byte and at MaxCount, and answers 0 on a sector's last byte, at the end of the file,
// and for a closed file or one whose disk has changed.
TEST_F(FileTest, BufferedReadsGiveWhatFreadGivesWithoutATransfer) {
  std::string Data = Pattern(1300, 7);
  for (size_t i : {0, 40, 41, 510, 511, 512, 1023, 1299}) Data[i] = '\n';
  ASSERT_EQ(E.WriteFile("LINES.TXT", Data), ior_OK);
  for (int16_t Stop : {int16_t(-1), int16_t('\n')}) {
    for (uint16_t MaxCount : {uint16_t(1), uint16_t(100), uint16_t(600)}) {
      SCOPED_TRACE(std::to_string(Stop) + " " + std::to_string(MaxCount));
      tFATFile* f = E.Open("LINES.TXT", "r", &Res);
      ASSERT_NE(f, nullptr);
      std::string Got;
      std::vector<char> aBuf(MaxCount);
      for (;;) {
        size_t ReadsBefore = E.Disks.CountTransfers(false);
        uint32_t SectorPosition = f->FilePosition % 512;
        uint16_t n = FAT_ReadBuffered(&E.FS(), f, aBuf.data(), MaxCount, Stop);
        EXPECT_EQ(E.Disks.CountTransfers(false), ReadsBefore);
        if (n != 0) {
          std::string Piece(aBuf.data(), n);
          EXPECT_LE(n, MaxCount);
          EXPECT_LT(SectorPosition + n, 512u);
          size_t StopAt = Stop < 0 ? std::string::npos : Piece.find(char(Stop));
          EXPECT_TRUE(StopAt == std::string::npos || StopAt == Piece.size() - 1) << Got.size();
          bool IsCut = n == MaxCount || SectorPosition + n == 511 || Got.size() + n == Data.size() ||
                       (Stop >= 0 && Piece.back() == char(Stop));
          EXPECT_TRUE(IsCut) << "stopped early at " << Got.size();
          Got += Piece;
          EXPECT_EQ(f->FilePosition, Got.size());
          continue;
        }
        EXPECT_TRUE(f->FilePosition % 512 == 511 || f->FilePosition == f->FileSize) << Got.size();
        char Ch;
        if (ReadItems(&E.FS(), &Res, &Ch, 1, 1, f) != 1) break;
        Got += Ch;
      }
      EXPECT_EQ(Got, Data);
      EXPECT_EQ(E.Close(f), ior_OK);
    }
  }
  tFATFile* f = E.Open("LINES.TXT", "r", &Res);
  ASSERT_NE(f, nullptr);
  char aBuf[8];
  tFATFile Closed = *f;
  Closed.IsOpen = 0;
  EXPECT_EQ(FAT_ReadBuffered(&E.FS(), &Closed, aBuf, 8, -1), 0) << "closed";
  ASSERT_EQ(FAT_ReadBuffered(&E.FS(), f, aBuf, 0, -1), 0);
  ASSERT_EQ(FAT_ReadBuffered(&E.FS(), f, aBuf, 8, -1), 8);
  E.Disk().VolumeSerialNumber ^= 1;  // as after another floppy was found in the drive
  EXPECT_EQ(FAT_ReadBuffered(&E.FS(), f, aBuf, 8, -1), 0);
  EXPECT_EQ(f->FilePosition, 8u);
  E.Disk().VolumeSerialNumber ^= 1;
  E.Close(f);
}

// Writes into the middle of an existing file, each inside the sector already buffered: every one
// moves the position on by what it wrote, so the next write (or read) lands right after it.
TEST_F(FileTest, WritesInsideTheBufferedSectorFollowEachOther) {
  struct {
    uint32_t Position;
    const char* pFirst;
    const char* pSecond;
  } aCases[] = {
      {700, "abc", "WXYZ"},     // both inside the second sector
      {0, "a", "b"},            // at the very start
      {1500, "12345", "6789"},  // inside the last, partial sector
      {505, "abcd", "efghij"},  // the second one runs on into the next sector
  };
  const std::string Old = Pattern(2000, 4);
  for (auto& c : aCases) {
    SCOPED_TRACE(c.Position);
    ASSERT_EQ(E.WriteFile("MID.DAT", Old), ior_OK);
    tFATFile* f = E.Open("MID.DAT", "r+", &Res);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FAT_fseek(&E.FS(), f, c.Position), ior_OK);
    uint16_t n1 = static_cast<uint16_t>(std::strlen(c.pFirst)), n2 = static_cast<uint16_t>(std::strlen(c.pSecond));
    ASSERT_EQ(WriteItems(&E.FS(), &Res, c.pFirst, 1, n1, f), n1);
    uint32_t Pos;
    ASSERT_EQ(FAT_ftell(&E.FS(), f, &Pos), ior_OK);
    EXPECT_EQ(Pos, c.Position + n1);
    ASSERT_EQ(WriteItems(&E.FS(), &Res, c.pSecond, 1, n2, f), n2);
    ASSERT_EQ(FAT_ftell(&E.FS(), f, &Pos), ior_OK);
    EXPECT_EQ(Pos, c.Position + n1 + n2);
    char Next;
    ASSERT_EQ(ReadItems(&E.FS(), &Res, &Next, 1, 1, f), 1);
    EXPECT_EQ(Next, Old[c.Position + n1 + n2]) << "the byte after both writes";
    E.Close(f);
    std::string Want = Old;
    Want.replace(c.Position, n1, c.pFirst);
    Want.replace(c.Position + n1, n2, c.pSecond);
    EXPECT_EQ(E.ReadFile("MID.DAT"), Want);
    EXPECT_EQ(ImageData(RootEntry(0)), Want);
    EXPECT_EQ(RootEntry(0).Size, 2000u);
  }
}

// The whole sectors of a request move in one transfer per run of clusters that follow each other
// on the disk: a chain of clusters 2-4, 7-8 and 10-11 (5, 6 and 9 taken) is written in three
// transfers and read back in three more (after the first sector, which the open loaded).
TEST_F(FileTest, WholeSectorsMoveInOneTransferPerRunOfContiguousClusters) {
  for (uint32_t c : {5u, 6u, 9u}) E.SetImageFATEntry(c, 0xFFF);
  const std::string Data = Pattern(7 * 1024, 5);
  tFATFile* f = E.Open("RUNS.DAT", "w", &Res);
  ASSERT_NE(f, nullptr);
  E.Disks.ClearLog();
  ASSERT_EQ(WriteItems(&E.FS(), &Res, Data.data(), 1, static_cast<uint16_t>(Data.size()), f), Data.size());
  auto DataTransfers = [&](bool IsWrite) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const Transfer& t : E.Disks.Transfers)
      if (t.IsWrite == IsWrite && t.LBA >= E.ClusterLBA(2)) v.push_back({t.LBA, t.Count});
    return v;
  };
  const std::vector<std::pair<uint32_t, uint32_t>> Written = {
      {E.ClusterLBA(2), 6}, {E.ClusterLBA(7), 4}, {E.ClusterLBA(10), 4}};
  EXPECT_EQ(DataTransfers(true), Written);
  E.Close(f);
  f = E.Open("RUNS.DAT", "r", &Res);
  ASSERT_NE(f, nullptr);
  E.Disks.ClearLog();
  std::string Back(Data.size(), '\0');
  ASSERT_EQ(ReadItems(&E.FS(), &Res, &Back[0], 1, static_cast<uint16_t>(Back.size()), f), Back.size());
  EXPECT_EQ(Back, Data);
  const std::vector<std::pair<uint32_t, uint32_t>> Read = {
      {E.ClusterLBA(2) + 1, 5}, {E.ClusterLBA(7), 4}, {E.ClusterLBA(10), 4}};
  EXPECT_EQ(DataTransfers(false), Read);
  E.Close(f);
  EXPECT_EQ(ImageData(RootEntry(0)), Data);
}

// A run written over a sector that a changed directory image also holds (a cross-linked, damaged
// volume) leaves the disk with the file's data: the image is given up, never written back over it.
TEST_F(FileTest, ARunWrittenOverACachedDirectorySectorWins) {
  E.SetImageFATEntry(30, 0xFFF);
  E.PutImageEntry(E.RootLBA(), 0, "SUB        ", dea_DIRECTORY, 30, 0);
  E.PutImageEntry(E.ClusterLBA(30), 0, "INNER   TXT", 0, 0, 0);
  // FILE.DAT's chain runs through the directory's cluster.
  E.SetImageFATEntry(29, 30);
  E.SetImageFATEntry(30, 31);
  E.SetImageFATEntry(31, 0xFFF);
  E.PutImageEntry(E.RootLBA(), 1, "FILE    DAT", 0, 29, 3 * 1024);
  ASSERT_EQ(Res = FAT_chmod(&E.FS(), "SUB\\INNER.TXT", static_cast<tModeT>(mt_S_IRUSR)), ior_OK) << Res;
  tFATFile* f = E.Open("FILE.DAT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  const std::string Data = Pattern(3 * 1024, 6);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, Data.data(), 1, static_cast<uint16_t>(Data.size()), f), Data.size());
  E.Close(f);
  ASSERT_TRUE(E.Flush());
  std::string OnDisk;
  for (uint32_t k = 0; k < 6; k++) {
    Sector sec = E.Media().Read(E.ClusterLBA(29) + k);
    OnDisk.append(reinterpret_cast<char*>(sec.data()), 512);
  }
  EXPECT_EQ(OnDisk, Data);
}

TEST_F(FileTest, SequentialAccessContinuesTheChainWalkFromTheBufferedCluster) {
  ASSERT_EQ(E.WriteFile("LONG.DAT", Pattern(6000)), ior_OK);
  tFATFile* f = E.Open("LONG.DAT", "r", &Res);
  ASSERT_NE(f, nullptr);
  char aBuf[1100];
  ASSERT_EQ(ReadItems(&E.FS(), &Res, aBuf, 1, 1100, f), 1100);
  ASSERT_EQ(f->Walk.ClusterIndex, 1u);
  // Break the link out of the first cluster in the cached FAT: walks from the first cluster
  // now fail, a walk onwards from the buffered cluster does not need that link.
  ASSERT_EQ(SetFATEntry(&E.FS(), 0, f->FirstClusterNo, 0), ior_OK);
  std::string Rest;
  uint16_t n;
  while ((n = ReadItems(&E.FS(), &Res, aBuf, 1, sizeof aBuf, f)) != 0) Rest.append(aBuf, n);
  EXPECT_EQ(Rest, Pattern(6000).substr(1100));
  EXPECT_EQ(FAT_fseek(&E.FS(), f, 3000), ior_ERR_CORRUPT) << "backwards walks from the first cluster";
  E.Close(f);
}

// A run's links are followed once: after a read of a run over clusters 2-5 the file's walk stands
// on cluster 5, so that a link inside the run, broken in the cached FAT afterwards, is not needed
// again by the reads that go on from there, in runs and in pieces.
TEST_F(FileTest, AReadRunLeavesTheChainWalkOnItsLastCluster) {
  const std::string Data = Pattern(7 * 1024, 3);
  ASSERT_EQ(E.WriteFile("RUN.DAT", Data), ior_OK);
  tFATFile* f = E.Open("RUN.DAT", "r", &Res);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->FirstClusterNo, 2u);
  std::string Back(4096, '\0');
  ASSERT_EQ(ReadItems(&E.FS(), &Res, &Back[0], 1, 4096, f), 4096);
  EXPECT_EQ(f->Walk.ClusterNo, 5u);
  EXPECT_EQ(f->Walk.ClusterIndex, 3u);
  ASSERT_EQ(SetFATEntry(&E.FS(), 0, 3, 0), ior_OK);
  char aBuf[700];
  uint16_t n;
  while ((n = ReadItems(&E.FS(), &Res, aBuf, 1, sizeof aBuf, f)) != 0) Back.append(aBuf, n);
  EXPECT_EQ(Res, ior_OK);
  EXPECT_EQ(Back, Data);
  ASSERT_EQ(SetFATEntry(&E.FS(), 0, 3, 4), ior_OK);
  E.Close(f);
}

TEST_F(FileTest, GrowthAppendsAtTheKnownLastClusterWithoutWalkingTheChain) {
  tFATFile* f = E.Open("GROW.DAT", "w", &Res);
  ASSERT_NE(f, nullptr);
  std::string Data = Pattern(3000);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, Data.data(), 1, 3000, f), 3000);
  // Break the link out of the first cluster in the cached FAT: only a walk from the first
  // cluster would need it. Break the last cluster's end mark too: the growth that made that
  // cluster wrote it, so the next growth links after it without reading it.
  uint32_t Second;
  ASSERT_EQ(GetFATEntry(&E.FS(), 0, f->FirstClusterNo, &Second), ior_OK);
  ASSERT_EQ(SetFATEntry(&E.FS(), 0, f->FirstClusterNo, 0), ior_OK);
  ASSERT_NE(f->LastClusterNo, 0u);
  ASSERT_EQ(SetFATEntry(&E.FS(), 0, f->LastClusterNo, 0), ior_OK);
  std::string More = Pattern(3000, 7);
  EXPECT_EQ(WriteItems(&E.FS(), &Res, More.data(), 1, 3000, f), 3000) << Res;
  EXPECT_EQ(f->FileSize, 6000u);
  ASSERT_EQ(SetFATEntry(&E.FS(), 0, f->FirstClusterNo, Second), ior_OK);
  EXPECT_EQ(E.Close(f), ior_OK);
  EXPECT_EQ(E.ReadFile("GROW.DAT"), Data + More);
  EXPECT_EQ(ImageData(RootEntry(0)), Data + More);
}

// The read scenarios over FAT12, FAT16 and FAT32 alike: volumes of 2-sector clusters on floppy
// A:, the files planted straight into the image (FAT32 is read only to the engine).
VolumeShape FAT16Cluster2() { return {1 + 2 * 20 + 1 + 10000, 2, 1, 2, 16, 20, 0x1616}; }
VolumeShape FAT32Cluster2() { return {32 + 2 * 516 + 132000, 2, 32, 2, 0, 516, 0x3232}; }

struct FileReadTest : ::testing::TestWithParam<ShapeMaker> {
  EngineFixture E;
  tIORes Res = ior_OK;
  // The end mark in the cases' tables, whatever the FAT type stores for it.
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;

  void SetUp() override { E.Start(GetParam()()); }
  // A floppy is mounted on its first read, after the case planted its files: by then it must be
  // of the type the case names.
  void TearDown() override { EXPECT_EQ(E.Disk().FATType, TypeOf(E.Spec)); }
};

TEST_P(FileReadTest, ChainShorterThanTheSizeFailsForGood) {
  E.SetImageFATEntry(10, E.EndMark());
  for (int k = 0; k < 2; k++) std::memset(E.Media().At(E.ClusterLBA(10) + k), 'x', 512);
  E.PutImageEntry(E.RootLBA(), 0, "SHORT   DAT", 0, 10, 5000);
  E.PutImageEntry(E.RootLBA(), 1, "NOCLUST DAT", 0, 0, 100);
  tFATFile* f = E.Open("SHORT.DAT", "r", &Res);
  ASSERT_NE(f, nullptr);
  std::vector<char> aBuf(5000);
  EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf.data(), 1, 5000, f), 1024);
  EXPECT_EQ(Res, ior_ERR_CORRUPT);
  EXPECT_EQ(FAT_fseek(&E.FS(), f, 0), ior_ERR_CORRUPT);
  EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf.data(), 1, 1, f), 0);
  EXPECT_EQ(Res, ior_ERR_CORRUPT);
  E.Close(f);
  EXPECT_EQ(E.Open("NOCLUST.DAT", "r", &Res), nullptr) << "a size without a cluster";
  EXPECT_EQ(Res, ior_ERR_CORRUPT);
}

// A file whose chain loops fails with ior_ERR_IO within about three times the clusters the loop
// takes to close, whatever its size says, not after the volume's count of clusters of data.
// A chain that does not loop reads whole, again after a move back to the start.
TEST_P(FileReadTest, LoopingChainIsFoundSoonAfterItCloses) {
  struct {
    const char* pName11;
    std::vector<uint32_t> Clusters;
    uint32_t LastLink;
  } aCases[] = {
      {"SELF    DAT", {10}, 10},
      {"THREE   DAT", {20, 21, 22}, 20},
      {"MIDDLE  DAT", {30, 31, 32, 33, 34}, 32},
      {"NOLOOP  DAT", {40, 41, 42, 43, 44}, kEnd},
      {"NOLOOP2 DAT", {50, 51}, kEnd},
  };
  const uint32_t BytesPerCluster = 2 * 512;
  int Slot = 0;
  for (auto& c : aCases) {
    for (size_t i = 0; i < c.Clusters.size(); i++) {
      uint32_t Last = c.LastLink == kEnd ? E.EndMark() : c.LastLink;
      E.SetImageFATEntry(c.Clusters[i], i + 1 < c.Clusters.size() ? c.Clusters[i + 1] : Last);
      for (uint32_t k = 0; k < 2; k++) std::memset(E.Media().At(E.ClusterLBA(c.Clusters[i]) + k), 'a' + int(i), 512);
    }
    uint32_t Size = c.LastLink == kEnd ? uint32_t(c.Clusters.size()) * BytesPerCluster : 1000000;
    E.PutImageEntry(E.RootLBA(), Slot++, c.pName11, 0, c.Clusters[0], Size);
  }
  for (auto& c : aCases) {
    std::string Name = std::string(c.pName11, 8);
    Name = Name.substr(0, Name.find(' ')) + ".DAT";
    SCOPED_TRACE(Name);
    tFATFile* f = E.Open(Name.c_str(), "r", &Res);
    ASSERT_NE(f, nullptr) << Res;
    std::vector<char> aBuf(20000);
    uint16_t Got = ReadItems(&E.FS(), &Res, aBuf.data(), 1, 20000, f);
    if (c.LastLink == kEnd) {
      EXPECT_EQ(Got, c.Clusters.size() * BytesPerCluster);
      ASSERT_EQ(Res = FAT_fseek(&E.FS(), f, 0), ior_OK) << Res;
      EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf.data(), 1, 20000, f), Got) << Res;
      EXPECT_EQ(aBuf[Got - 1], char('a' + c.Clusters.size() - 1));
    } else {
      EXPECT_EQ(Res, ior_ERR_CORRUPT);
      EXPECT_LE(Got, 3 * c.Clusters.size() * BytesPerCluster);
    }
    E.Close(f);
  }
}

// A file of two runs (clusters 10-12, then 20-21) whose last sector is partly used, read whole
// sectors at a time: whatever the chunks, it reads back whole; and with one sector unreadable,
// the read gives exactly the bytes before that sector (none of it, none after it) and fails, and
// so does every read after it. The bad sector lies first, inside and last in a run.
TEST_P(FileReadTest, AnUnreadableSectorEndsTheReadRightBeforeIt) {
  const std::vector<uint32_t> Clusters = {10, 11, 12, 20, 21};
  const uint32_t Size = 5 * 1024 - 300;
  const std::string Data = Pattern(Size, 4);
  for (size_t i = 0; i < Clusters.size(); i++) {
    E.SetImageFATEntry(Clusters[i], i + 1 < Clusters.size() ? Clusters[i + 1] : E.EndMark());
    for (uint32_t k = 0; k < 2; k++) {
      size_t At = (2 * i + k) * 512;
      if (At < Size)
        std::memcpy(E.Media().At(E.ClusterLBA(Clusters[i]) + k), Data.data() + At, std::min<size_t>(512, Size - At));
    }
  }
  E.PutImageEntry(E.RootLBA(), 0, "RUNS    DAT", 0, 10, Size);
  // The file's sector Index lies where its cluster puts it.
  auto SectorLBA = [&](uint32_t Index) { return E.ClusterLBA(Clusters[Index / 2]) + Index % 2; };
  const uint32_t kNoBadSector = 0xFFFFFFFFu;
  for (uint32_t Bad : {kNoBadSector, 1u, 3u, 5u, 6u, 9u}) {
    for (uint16_t Chunk : {uint16_t(700), uint16_t(1024), uint16_t(4096), uint16_t(Size)}) {
      SCOPED_TRACE("bad sector " + std::to_string(Bad) + ", chunk " + std::to_string(Chunk));
      E.Disks.Faults.clear();
      if (Bad != kNoBadSector) E.Disks.FailRead(E.BIOSDrive, SectorLBA(Bad));
      tFATFile* f = E.Open("RUNS.DAT", "r", &Res);
      ASSERT_NE(f, nullptr) << Res;
      std::string Got;
      std::vector<char> aBuf(Chunk);
      uint16_t n;
      do {
        n = ReadItems(&E.FS(), &Res, aBuf.data(), 1, Chunk, f);
        Got.append(aBuf.data(), n);
      } while (n == Chunk && Res == ior_OK);
      if (Bad == kNoBadSector) {
        EXPECT_EQ(Res, ior_OK);
        EXPECT_EQ(Got.size(), Data.size());
        EXPECT_TRUE(Got == Data);
      } else {
        EXPECT_EQ(Res, ior_ERR_IO);
        EXPECT_EQ(Got.size(), Bad * 512);
        EXPECT_TRUE(Got == Data.substr(0, Bad * 512));
        EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf.data(), 1, Chunk, f), 0);
        EXPECT_EQ(Res, ior_ERR_IO);
      }
      E.Close(f);
    }
  }
}

// The FAT entry of a file's last cluster (by its size) must end the chain or lead on to a data
// cluster: a free, bad, reserved or out-of-range entry there means the FAT does not give that
// cluster to the file (it may already hold another file's data), and reading it is damage, as
// for any other broken link. The clusters before it arrive; the last one never does.
TEST_P(FileReadTest, TheLastClustersLinkEndsTheChainOrLeadsOn) {
  const uint32_t BytesPerCluster = 2 * 512;
  // Past the last data cluster on each of the three volumes, short of the reserved values.
  const uint32_t Beyond = E.EndMark() - 16;
  struct {
    const char* pName;
    uint32_t LastLink;
    bool IsSound;
  } aCases[] = {
      {"END", E.EndMark(), true},      {"ONWARD", 200, true},  {"FREE", 0, false},
      {"BAD", E.EndMark() - 8, false}, {"RESERVED", 1, false}, {"BEYOND", Beyond, false},
  };
  int Slot = 0;
  uint32_t First = 10;
  for (auto& c : aCases) {
    for (uint32_t Clusters : {1u, 3u}) {
      for (uint32_t i = 0; i < Clusters; i++) {
        E.SetImageFATEntry(First + i, i + 1 < Clusters ? First + i + 1 : c.LastLink);
        for (uint32_t k = 0; k < 2; k++) std::memset(E.Media().At(E.ClusterLBA(First + i) + k), 'a' + int(i), 512);
      }
      std::string Name11 = std::string(c.pName).substr(0, 7) + char('0' + Clusters);
      Name11 = Name11 + std::string(8 - Name11.size(), ' ') + "DAT";
      E.PutImageEntry(E.RootLBA(), Slot++, Name11.c_str(), 0, First, Clusters * BytesPerCluster - 100);
      First += 4;
    }
  }
  E.SetImageFATEntry(200, E.EndMark());
  for (auto& c : aCases) {
    for (uint32_t Clusters : {1u, 3u}) {
      std::string Name = std::string(c.pName).substr(0, 7) + char('0' + Clusters) + ".DAT";
      SCOPED_TRACE(Name);
      const uint32_t Size = Clusters * BytesPerCluster - 100;
      for (uint16_t Chunk : {uint16_t(100), uint16_t(4096)}) {
        // The open loads the first sector: for a file of one cluster it meets the damage.
        tFATFile* f = E.Open(Name.c_str(), "r", &Res);
        ASSERT_TRUE(f != nullptr || (!c.IsSound && Clusters == 1)) << Res;
        std::string Got;
        std::vector<char> aBuf(Chunk);
        uint16_t n = 0;
        do {
          if (f == nullptr) break;
          n = ReadItems(&E.FS(), &Res, aBuf.data(), 1, Chunk, f);
          Got.append(aBuf.data(), n);
        } while (n == Chunk && Res == ior_OK);
        if (c.IsSound) {
          EXPECT_EQ(Res, ior_OK);
          EXPECT_EQ(Got.size(), Size);
        } else {
          EXPECT_EQ(Res, ior_ERR_CORRUPT);
          EXPECT_EQ(Got.size(), (Clusters - 1) * BytesPerCluster) << "chunk " << Chunk;
          EXPECT_EQ(Got.find(char('a' + Clusters - 1)), std::string::npos);
        }
        if (f != nullptr) E.Close(f);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, FileReadTest, ::testing::Values(FAT12Cluster2, FAT16Cluster2, FAT32Cluster2),
                         [](const ::testing::TestParamInfo<ShapeMaker>& Info) { return WidthName(Info.param); });

TEST_F(FileTest, MediaChangeUnderAnOpenFile) {
  ASSERT_EQ(E.WriteFile("A.DAT", Pattern(3000)), ior_OK);
  tFATFile* f = E.Open("A.DAT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  char aBuf[100];
  ASSERT_EQ(ReadItems(&E.FS(), &Res, aBuf, 1, 100, f), 100);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, "changed", 1, 7, f), 7);
  // Another floppy, with another serial, goes in and is noticed by a listing.
  ASSERT_TRUE(E.Flush());
  VolumeShape Other = FAT12Cluster2();
  Other.Serial = 0x9999;
  E.Media().Sectors.clear();
  WriteVolume(E.Media(), 0, Other);
  E.Disks.Now += 3;
  tIORes ListRes;
  E.List("\\", &ListRes);
  EXPECT_EQ(E.Disk().VolumeSerialNumber, 0x9999u);
  size_t WritesBefore = E.Disks.CountTransfers(true);
  EXPECT_EQ(ReadItems(&E.FS(), &Res, aBuf, 1, 100, f), 0);
  EXPECT_EQ(Res, ior_ERR_MEDIA_CHANGED);
  EXPECT_EQ(FAT_fseek(&E.FS(), f, 0), ior_ERR_MEDIA_CHANGED);
  EXPECT_EQ(E.Close(f), ior_ERR_MEDIA_CHANGED);
  EXPECT_EQ(f == nullptr, false);
  EXPECT_EQ(E.Disks.CountTransfers(true), WritesBefore) << "nothing of the old file lands on the new floppy";
}

TEST_F(FileTest, GrowingAfterAMediaChangeTouchesNothing) {
  ASSERT_EQ(E.WriteFile("A.DAT", Pattern(100)), ior_OK);
  tFATFile* f = E.Open("A.DAT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(E.Flush());
  VolumeShape Other = FAT12Cluster2();
  Other.Serial = 0x7777;
  E.Media().Sectors.clear();
  WriteVolume(E.Media(), 0, Other);
  E.Disks.Now += 3;
  E.List("\\");
  std::string Big = Pattern(5000);
  EXPECT_EQ(WriteItems(&E.FS(), &Res, Big.data(), 1, 5000, f), 0);
  EXPECT_EQ(Res, ior_ERR_MEDIA_CHANGED);
  E.Close(f);
  ASSERT_TRUE(E.Flush());
  for (uint32_t c = 2; c < 402; c++) ASSERT_EQ(E.ImageFATEntry(c), 0u) << "cluster " << c << " of the new floppy";
}

TEST(FileFAT32, ReadOnlyVolumeFailsEveryChangeAtOnce) {
  EngineFixture E;
  E.Start(SmallFAT32(), true);
  E.SetImageFATEntry(3, 0x0FFFFFFF);
  std::memset(E.Media().At(E.ClusterLBA(3)), 'q', 512);
  E.PutImageEntry(E.ClusterLBA(2), 0, "DATA    TXT", dea_ARCHIVE, 3, 10);
  tIORes Res;
  EXPECT_EQ(E.ReadFile("C:\\DATA.TXT", &Res), "qqqqqqqqqq");
  EXPECT_EQ(E.Open("C:\\DATA.TXT", "w", &Res), nullptr);
  EXPECT_EQ(Res, ior_ERR_IO);
  EXPECT_EQ(E.Open("C:\\NEW.TXT", "w", &Res), nullptr);
  EXPECT_EQ(Res, ior_ERR_IO);
  tFATFile* f = E.Open("C:\\DATA.TXT", "r", &Res);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(WriteItems(&E.FS(), &Res, Pattern(2000).data(), 1, 2000, f), 0);
  EXPECT_EQ(Res, ior_ERR_IO);
  E.Close(f);
  EXPECT_EQ(E.ReadFile("C:\\DATA.TXT", &Res), "qqqqqqqqqq");
  EXPECT_EQ(E.ImageFATEntry(3), 0x0FFFFFFFu);
  EXPECT_EQ(E.Disks.CountTransfers(true), 0u);
}

}  // namespace

// Writes of new data: a sector that a write fills whole is written without being read first;
// only a sector written in part is read, once. Each case starts from an empty file and runs its
// writes in order.
TEST_F(FileTest, SectorsAWriteFillsWholeAreNotReadFirst) {
  struct {
    std::vector<uint16_t> aWrites;
    size_t DataReads;
  } aCases[] = {
      {{2048}, 0},                        // whole sectors across two clusters
      {{512, 512, 1024}, 0}, {{700}, 1},  // the partial last sector
      {{100, 2048}, 2},                   // the partial first and last sectors
      {{2047}, 1},
  };
  for (auto& c : aCases) {
    tFATFile* f = E.Open("NEW.DAT", "w", &Res);
    ASSERT_NE(f, nullptr);
    E.Disks.ClearLog();
    std::string Data;
    for (uint16_t n : c.aWrites) {
      std::string Piece = Pattern(n, static_cast<uint8_t>(Data.size()));
      ASSERT_EQ(WriteItems(&E.FS(), &Res, Piece.data(), 1, n, f), n);
      Data += Piece;
    }
    ASSERT_EQ(E.Close(f), ior_OK);
    tFATDirectoryEntry e = RootEntry(0);
    size_t Reads = 0;
    for (uint32_t Cl = GetDirEntryFirstClusterNo(&e); Cl >= 2 && Cl < 0xFF8; Cl = E.ImageFATEntry(Cl))
      for (uint32_t k = 0; k < E.Spec.SectorsPerCluster; k++)
        Reads += E.Disks.CountTouching(false, E.BIOSDrive, E.ClusterLBA(Cl) + k);
    EXPECT_EQ(Reads, c.DataReads) << "writes of " << c.aWrites.size() << " pieces, " << Data.size() << " bytes";
    EXPECT_EQ(e.Size, Data.size());
    EXPECT_EQ(ImageData(e), Data);
    EXPECT_EQ(E.ReadFile("NEW.DAT"), Data);
  }
}

// The bytes of a file's last sector past its end stay as the disk held them (here the left-overs
// of a deleted file), and a later growth by a seek shows those same bytes.
TEST_F(FileTest, BytesPastTheEndOfThePartialLastSectorKeepTheOldContents) {
  Sector Old;
  for (size_t i = 0; i < Old.size(); i++) Old[i] = static_cast<uint8_t>(0xA0 + i % 7);
  for (uint32_t k = 0; k < 8; k++) E.Media().Write(E.ClusterLBA(2) + k, Old.data());
  tFATFile* f = E.Open("TAIL.DAT", "w", &Res);
  ASSERT_NE(f, nullptr);
  std::string Data = Pattern(1300);
  ASSERT_EQ(WriteItems(&E.FS(), &Res, Data.data(), 1, 1300, f), 1300);
  ASSERT_EQ(E.Close(f), ior_OK);
  tFATDirectoryEntry e = RootEntry(0);
  ASSERT_EQ(e.Size, 1300u);
  // 1300 bytes end 276 bytes into the file's third sector, the first of its second cluster.
  uint32_t Second = E.ImageFATEntry(GetDirEntryFirstClusterNo(&e));
  ASSERT_GE(Second, 2u);
  Sector Last = E.Media().Read(E.ClusterLBA(Second));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Last.data()), 276), Data.substr(1024));
  EXPECT_TRUE(std::equal(Last.begin() + 276, Last.end(), Old.begin() + 276)) << "the tail keeps the old bytes";
  EXPECT_EQ(E.Media().Read(E.ClusterLBA(Second) + 1), Old) << "the rest of the cluster is untouched";

  f = E.Open("TAIL.DAT", "r+", &Res);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 1400), ior_OK);
  ASSERT_EQ(FAT_fseek(&E.FS(), f, 1300), ior_OK);
  char aGot[100];
  ASSERT_EQ(ReadItems(&E.FS(), &Res, aGot, 1, 100, f), 100);
  EXPECT_EQ(std::string(aGot, 100), std::string(reinterpret_cast<char*>(Old.data()) + 276, 100));
  EXPECT_EQ(E.Close(f), ior_OK);
}

// A file reopened and written on from its end, which the seek there leaves unbuffered, wherever
// the end lies in its sector: the partial end sector is read and completed, whole sectors follow
// in runs, and every byte lands right after the old data.
TEST_F(FileTest, WritingOnFromTheEndOfAReopenedFileContinuesItWherever) {
  for (uint32_t OldSize : {1u, 276u, 511u, 512u, 513u, 1024u, 1537u}) {
    SCOPED_TRACE(OldSize);
    std::string Data = Pattern(OldSize, 2);
    ASSERT_EQ(E.WriteFile("ON.DAT", Data), ior_OK);
    tFATFile* f = E.Open("ON.DAT", "r+", &Res);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FAT_fseek(&E.FS(), f, OldSize), ior_OK);
    std::string More = Pattern(1500, 6);
    ASSERT_EQ(WriteItems(&E.FS(), &Res, More.data(), 1, 1500, f), 1500);
    ASSERT_EQ(E.Close(f), ior_OK);
    Data += More;
    EXPECT_EQ(E.ReadFile("ON.DAT"), Data);
    EXPECT_EQ(ImageData(RootEntry(0)), Data);
  }
}

// A replacement that fits only with the old file's clusters (FAT_GiveUpReplacedData) fills the
// free clusters first, the old file staying whole on the disk; only the growth that finds none
// free gives the old data up, in its entry's place. Given up before that moment, the replacement
// leaves the old file as it was; after it, the entry names the new data as far as it reached.
TEST_F(FileTest, AReplacementTakesTheOldFilesClustersOnlyOnceTheFreeOnesRunOut) {
  // 400 clusters of 1 KB: the old file takes 10 of them, the filler all but 4 of the rest.
  const std::string Old = Pattern(10 * 1024, 1), New = Pattern(12 * 1024, 2);
  ASSERT_EQ(E.WriteFile("OLD.DAT", Old), ior_OK);
  ASSERT_EQ(E.WriteFile("FILL.DAT", Pattern(386 * 1024, 3)), ior_OK);
  auto FreeClusters = [&] {
    uint32_t Found = 0, Last;
    EXPECT_EQ(CountFreeClusters(&E.FS(), 0, 400, &Found, &Last), ior_OK);
    return Found;
  };
  ASSERT_EQ(FreeClusters(), 4u);
  tFATDirectoryEntry OldEntry = RootEntry(0);
  struct {
    uint32_t Written;
    bool IsClosed;  // closed whole, else given up
  } aCases[] = {{3 * 1024, false}, {4 * 1024, false}, {6 * 1024, false}, {12 * 1024, true}};
  for (auto& c : aCases) {
    SCOPED_TRACE(c.Written);
    tFATFile* f = E.Open("OLD.DAT", "w", &Res);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FAT_GiveUpReplacedData(&E.FS(), f), ior_OK);
    for (uint32_t Done = 0; Done < c.Written; Done += 1024) {
      ASSERT_EQ(WriteItems(&E.FS(), &Res, New.data() + Done, 1, 1024, f), 1024) << Res;
      // Up to the free clusters' worth the disk holds the old file whole.
      bool IsGone = Done + 1024 > 4 * 1024;
      EXPECT_EQ(f->IsReplacedDataGone != 0, IsGone) << Done;
      if (!IsGone) {
        tFATDirectoryEntry Now = RootEntry(0);
        EXPECT_EQ(std::memcmp(&Now, &OldEntry, sizeof Now), 0);
        EXPECT_EQ(ImageData(Now), Old);
      }
    }
    bool IsGone = f->IsReplacedDataGone != 0;
    if (c.IsClosed) {
      ASSERT_EQ(E.Close(f), ior_OK);
    } else {
      ASSERT_EQ(FAT_fabandon(&E.FS(), f), ior_OK);
    }
    tFATDirectoryEntry Now = RootEntry(0);
    if (!IsGone) {
      EXPECT_EQ(std::memcmp(&Now, &OldEntry, sizeof Now), 0) << "given up before: the old file";
      EXPECT_EQ(ImageData(Now), Old);
      EXPECT_EQ(FreeClusters(), 4u);
      continue;
    }
    // From the moment it took the old clusters the file is the new one, as far as it reached.
    EXPECT_EQ(Now.Size, c.Written);
    EXPECT_EQ(ImageData(Now), New.substr(0, c.Written));
    EXPECT_EQ(FreeClusters(), 4u + 10u - c.Written / 1024);
    if (!c.IsClosed) {
      // What the shell's COPY then does: the partial file is deleted; the next case starts over.
      ASSERT_EQ(FAT_unlink(&E.FS(), "OLD.DAT"), ior_OK);
      ASSERT_EQ(E.WriteFile("OLD.DAT", Old), ior_OK);
      ASSERT_EQ(FreeClusters(), 4u);
      OldEntry = RootEntry(0);
      ASSERT_EQ(ImageData(OldEntry), Old);
    }
  }
  EXPECT_EQ(E.ReadFile("OLD.DAT"), New);
}
