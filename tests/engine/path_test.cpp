// Path lookup, the current directory and drive, and directory listing, over small FAT12 and FAT16
// floppies alike (the FAT32 root, a chain, has its own case at the end):
// root forms, ".", "..", drive prefixes, trailing dots and separators, doubled separators,
// missing parts, labels; FAT_getcwd lengths; listings; FAT_chdir and the drive calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/engine/engine_fixture.h"
#include "stdio/fat/fatint.h"

using namespace korvane;
using namespace kvtest;

namespace {

// First clusters of the two directories SetUp builds: SUB lies in the root and INNER.X lies in
// SUB. The expected DirClusterNo and CurrentDirClusterNo values are checked against them, with 0
// standing for the fixed root of FAT12 and FAT16.
constexpr uint32_t SUB = 3, INNER = 4;

// The parameter is a function that returns a volume shape, so every TEST_P here runs on both FAT12
// and FAT16. SetUp writes the tree straight into the disk image, and the tests then change single
// entries of it to make their damage.
struct PathTest : ::testing::TestWithParam<ShapeMaker> {
  EngineFixture E;

  // A directory at Cluster with "." and ".." (Parent 0 = root), its entry named Name11 in the
  // directory at ParentLBA, slot Slot.
  void MakeDir(uint32_t Cluster, uint32_t Parent, uint32_t ParentLBA, int Slot, const char* Name11) {
    // The end mark makes the directory exactly one cluster long. Its value depends on the FAT
    // width, so it comes from the fixture.
    E.SetImageFATEntry(Cluster, E.EndMark());
    // The dot entries must take slots 0 and 1, in this order: the climb from a directory to its
    // parent reads "..", and DirectoryWithoutItsDotEntriesIsDamage breaks it by overwriting slot
    // 1.
    E.PutImageEntry(E.ClusterLBA(Cluster), 0, ".          ", dea_DIRECTORY, Cluster, 0);
    E.PutImageEntry(E.ClusterLBA(Cluster), 1, "..         ", dea_DIRECTORY, Parent, 0);
    E.PutImageEntry(ParentLBA, Slot, Name11, dea_DIRECTORY, Cluster, 0);
  }

  // Root slots 0 to 4 are filled without a gap, because a slot whose name starts with a zero byte
  // ends a FAT directory. Tests that add root entries go on from slot 5.
  void SetUp() override {
    E.Start(GetParam()());
    uint32_t Root = E.RootLBA();
    E.PutImageEntry(Root, 0, "MYLABEL    ", dea_VOLUME_ID, 0, 0);
    // A first name byte of 0xE5 marks a deleted entry. The slot still counts as used space in the
    // directory, so a walk must step over it and go on.
    E.PutImageEntry(Root, 1, "\xE5GONE   TXT", 0, 0, 0);
    E.PutImageEntry(Root, 2, "B\0\0\0\0\0\0\0\0\0\0", dea_LONG_NAME, 0, 0);
    E.PutImageEntry(Root, 3, "FILE    TXT", dea_ARCHIVE, 0, 0);
    MakeDir(SUB, 0, Root, 4, "SUB        ");
    E.PutImageEntry(E.ClusterLBA(SUB), 2, "FILE    TXT", dea_ARCHIVE, 0, 0);
    MakeDir(INNER, SUB, E.ClusterLBA(SUB), 3, "INNER   X  ");
  }

  tIORes Find(const char* pPath, tFindDirEntryRes* pRes) { return FindDirectoryEntry(&E.FS(), pPath, pRes); }
};

// One row of a lookup table. DirClusterNo is the directory that holds the entry found, or the one
// in which the missing last part was looked for, not the cluster of the entry itself.
struct PathCase {
  const char* pPath;
  tIORes Res;
  const char* pName;  // "<root>" for the made-up root entry, "" for none
  uint32_t DirClusterNo;
  int LastPartAt;  // index of pLastNamePart in the path, -1 for null
};

// The ASSERT lines leave this helper but not the calling loop, so one wrong row does not hide the
// results of the rows after it.
void ExpectCase(PathTest& T, const PathCase& c) {
  tFindDirEntryRes r;
  std::string Where = std::string("path \"") + (c.pPath ? c.pPath : "(null)") + "\"";
  ASSERT_EQ(T.Find(c.pPath, &r), c.Res) << Where;
  // After ior_BAD_NAME nothing else in the result is checked, so the remaining columns of such
  // rows are fillers.
  if (c.Res == ior_BAD_NAME) return;
  // The root has no entry on the disk, so lookup makes one up: an empty name, attribute 0x11
  // (directory 0x10 plus read-only 0x01), first cluster 0 and date 0x21, which is day 1, month 1,
  // year 0 counted from 1980.
  if (std::string(c.pName) == "<root>") {
    EXPECT_EQ(r.DirEntry.Name[0], 0) << Where;
    EXPECT_EQ(r.DirEntry.Attribute, 0x11) << Where;
    EXPECT_EQ(GetDirEntryFirstClusterNo(&r.DirEntry), 0u) << Where;
    EXPECT_EQ(r.DirEntry.LastWriteDate, 0x21) << Where;
    EXPECT_EQ(r.DirEntry.LastWriteTime, 0) << Where;
  } else if (c.Res == ior_FILE_FOUND || c.Res == ior_DIR_FOUND) {
    EXPECT_EQ(Name83(r.DirEntry), c.pName) << Where;
    // The cursor stands on the entry: reading it back gives the same bytes.
    tFATDirectoryEntry Again;
    ASSERT_EQ(ReadDirEntry(&T.E.FS(), &r.ReadDirState, &Again, 0), ior_OK) << Where;
    EXPECT_EQ(std::memcmp(&Again, &r.DirEntry, 32), 0) << Where;
  }
  EXPECT_EQ(r.DirClusterNo, c.DirClusterNo) << Where;
  // This compares pointers, not text: pLastNamePart points into the caller's own path, which must
  // therefore outlive the result. It is null unless the last part is missing from a directory that
  // exists.
  if (c.LastPartAt < 0)
    EXPECT_EQ(r.pLastNamePart, nullptr) << Where;
  else
    EXPECT_EQ(r.pLastNamePart, c.pPath + c.LastPartAt) << Where;
}

TEST_P(PathTest, LookupFromTheRoot) {
  const PathCase aCases[] = {
      {"\\", ior_DIR_FOUND, "<root>", 0, -1},
      {"A:\\", ior_DIR_FOUND, "<root>", 0, -1},
      {"A:", ior_DIR_FOUND, "<root>", 0, -1},
      {"a:", ior_DIR_FOUND, "<root>", 0, -1},
      {".", ior_DIR_FOUND, "<root>", 0, -1},
      {"\\.", ior_DIR_FOUND, "<root>", 0, -1},
      {".\\SUB", ior_DIR_FOUND, "SUB", 0, -1},
      {"..", ior_NOT_FOUND, "", 0, 0},
      {"..\\X", ior_BAD_NAME, "", 0, -1},
      {"file.txt", ior_FILE_FOUND, "FILE.TXT", 0, -1},
      {"sub\\file.txt", ior_FILE_FOUND, "FILE.TXT", SUB, -1},
      {"A:sub\\FILE.TXT", ior_FILE_FOUND, "FILE.TXT", SUB, -1},
      {"FILE.TXT.", ior_FILE_FOUND, "FILE.TXT", 0, -1},
      {"SUB.", ior_DIR_FOUND, "SUB", 0, -1},
      {"FILE.TXT\\", ior_BAD_NAME, "", 0, -1},
      {"FILE.TXT\\X", ior_BAD_NAME, "", 0, -1},
      {"SUB\\", ior_DIR_FOUND, "SUB", 0, -1},
      {"NEWDIR\\", ior_NOT_FOUND, "", 0, 0},
      {"SUB\\NEWDIR\\", ior_NOT_FOUND, "", SUB, 4},
      {"NEWDIR\\X", ior_BAD_NAME, "", 0, -1},
      {"SUB\\MISSING\\X", ior_BAD_NAME, "", 0, -1},
      {"NEW.TXT", ior_NOT_FOUND, "", 0, 0},
      {"\\SUB\\INNER.X\\NEW", ior_NOT_FOUND, "", INNER, 13},
      {"1:\\X", ior_BAD_NAME, "", 0, -1},
      {"[:X", ior_BAD_NAME, "", 0, -1},
      {"Q:", ior_BAD_NAME, "", 0, -1},
      {"Q:\\FILE.TXT", ior_BAD_NAME, "", 0, -1},
      {"A/B", ior_NOT_FOUND, "", 0, 0},
      {"SUB/FILE.TXT", ior_NOT_FOUND, "", 0, 0},
      {"\\\\SUB", ior_NOT_FOUND, "", 0, 1},
      {"SUB\\\\FILE.TXT", ior_NOT_FOUND, "", SUB, 4},
      {"GONE.TXT", ior_NOT_FOUND, "", 0, 0},
      {"MYLABEL", ior_NOT_FOUND, "", 0, 0},  // the volume label is no file
      {"SUB\\.", ior_DIR_FOUND, "SUB", 0, -1},
      {"SUB\\..", ior_DIR_FOUND, "<root>", 0, -1},
      {"SUB\\..\\FILE.TXT", ior_FILE_FOUND, "FILE.TXT", 0, -1},
      {"SUB\\INNER.X\\..", ior_DIR_FOUND, "SUB", 0, -1},
      {"SUB\\INNER.X\\.", ior_DIR_FOUND, "INNER.X", SUB, -1},
      {"", ior_BAD_NAME, "", 0, -1},
      {nullptr, ior_BAD_NAME, "", 0, -1},
  };
  for (const PathCase& c : aCases) ExpectCase(*this, c);
}

// The questions a directory stream asks before it answers stat from the entry it read: which
// names only their own entry matches, and whether a lookup of a path finds the cursor's entry.
TEST_P(PathTest, LookupOfTheEntryACursorReadIsProvedOnlyWhereItHolds) {
  // A literal name is already in its stored form: one part, upper case, no trailing dot. Thus
  // file.txt gives 0 although a lookup of it finds FILE.TXT. Null and the empty name give 0 too.
  const struct {
    const char* pName;
    int16_t IsLiteral;
  } aNames[] = {
      {"FILE.TXT", 1}, {"SUB", 1}, {"INNER.X", 1}, {"A~1", 1},           {"file.txt", 0}, {"FILE.TXT.", 0}, {".", 0},
      {"..", 0},       {"", 0},    {nullptr, 0},   {"SUB\\FILE.TXT", 0}, {"A:FILE", 0},   {"A/B", 0},
  };
  for (const auto& c : aNames) EXPECT_EQ(FAT_IsLiteralName(c.pName), c.IsLiteral) << (c.pName ? c.pName : "(null)");

  tReadDirState Root;
  ASSERT_EQ(FAT_opendir(&E.FS(), "A:\\", &Root), ior_OK);
  tFATDirectoryEntry Entry;
  // The loop stops with the cursor on FILE.TXT, past the label. If the listing ended first, the
  // ASSERT would leave the test, so the loop cannot run for ever.
  do {
    ASSERT_EQ(FAT_readdir(&E.FS(), &Root, &Entry), ior_OK);
  } while (Name83(Entry) != "FILE.TXT");
  ASSERT_TRUE(FAT_IsCursorCurrent(&E.FS(), &Root));
  const struct {
    const char* pPath;
    int16_t IsFound;
  } aPaths[] = {
      {"A:\\FILE.TXT", 1},          {"\\FILE.TXT", 1},  {"A:FILE.TXT", 1},  {"file.txt", 1},
      {"A:\\SUB\\FILE.TXT", 0},  // the same name in another directory
      {"A:\\SUB\\..\\FILE.TXT", 1}, {"A:\\MYLABEL", 0}, {"A:\\NEW.TXT", 0}, {"Q:\\FILE.TXT", 0},
  };
  // Equal bytes are not enough for a match: SUB's FILE.TXT was made with the same values as the
  // root's, yet gives 0 because it stands in another place.
  for (const auto& c : aPaths) EXPECT_EQ(FAT_IsFoundByLookup(&E.FS(), c.pPath, &Root, &Entry), c.IsFound) << c.pPath;
  tFATDirectoryEntry Other = Entry;
  // One changed bit in the size is enough to refuse the match, although path and cursor still
  // agree.
  Other.Size ^= 1;
  EXPECT_EQ(FAT_IsFoundByLookup(&E.FS(), "A:\\FILE.TXT", &Root, &Other), 0) << "another entry of the name";

  E.Disk().VolumeSerialNumber ^= 1;  // as after another floppy was found in the drive
  EXPECT_FALSE(FAT_IsCursorCurrent(&E.FS(), &Root));
  EXPECT_EQ(FAT_IsFoundByLookup(&E.FS(), "A:\\FILE.TXT", &Root, &Entry), 0);
  // The second XOR restores the serial number, so that the check below can fail only because of
  // the error flag.
  E.Disk().VolumeSerialNumber ^= 1;
  Root.IsPermanentError = 1;
  EXPECT_FALSE(FAT_IsCursorCurrent(&E.FS(), &Root));
}

TEST_P(PathTest, LookupFromASubdirectory) {
  // From here on, a path without a leading backslash starts at INNER.X, also after "A:". The last
  // argument 0 leaves the current disk as it is.
  ASSERT_EQ(FAT_chdir(&E.FS(), "SUB\\INNER.X", 0), ior_OK);
  // The two FILE.TXT rows find equal names and differ in DirClusterNo: SUB when reached through
  // "..", 0 when reached from the root. The "." and "A:" rows must yield INNER.X's own entry,
  // which is stored in SUB.
  const PathCase aCases[] = {
      {".", ior_DIR_FOUND, "INNER.X", SUB, -1},   {"A:", ior_DIR_FOUND, "INNER.X", SUB, -1},
      {"..", ior_DIR_FOUND, "SUB", 0, -1},        {"..\\FILE.TXT", ior_FILE_FOUND, "FILE.TXT", SUB, -1},
      {"..\\..", ior_DIR_FOUND, "<root>", 0, -1}, {"\\FILE.TXT", ior_FILE_FOUND, "FILE.TXT", 0, -1},
      {"A:\\", ior_DIR_FOUND, "<root>", 0, -1},   {"NEW", ior_NOT_FOUND, "", INNER, 0},
  };
  for (const PathCase& c : aCases) ExpectCase(*this, c);
}

TEST_P(PathTest, DirectoryThatItsParentDoesNotListIsNotFound) {
  // INNER's ".." names the root, which holds no entry for it.
  E.PutImageEntry(E.ClusterLBA(INNER), 1, "..         ", dea_DIRECTORY, 0, 0);
  tFindDirEntryRes r;
  // To give an entry for ".", lookup follows ".." to the parent and searches there for the
  // directory's own entry. The altered link leads to the root, which lists SUB but not INNER.X.
  EXPECT_EQ(Find("SUB\\INNER.X\\.", &r), ior_NOT_FOUND);
  // A null last part tells this case from an ordinary missing name: the result offers no name that
  // could be created.
  EXPECT_EQ(r.pLastNamePart, nullptr);
}

TEST_P(PathTest, DirectoryWithoutItsDotEntriesIsDamage) {
  E.PutImageEntry(E.ClusterLBA(INNER), 1, "JUNK       ", 0, 0, 0);
  tFindDirEntryRes r;
  EXPECT_EQ(Find("SUB\\INNER.X\\.", &r), ior_ERR_CORRUPT);
  // Changing into the directory still works, since the way down reads names in the parents and not
  // INNER.X's "..". The damage shows once its own entry or its path is asked for.
  ASSERT_EQ(FAT_chdir(&E.FS(), "SUB\\INNER.X", 0), ior_OK);
  EXPECT_EQ(Find("A:", &r), ior_ERR_CORRUPT);
  char aBuf[64];
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, sizeof aBuf), ior_ERR_CORRUPT);
}

TEST_P(PathTest, GetcwdNeedsRoomForTheWholeTextAndItsEnd) {
  char aBuf[64];
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, 3), ior_ARGUMENT_OUT_OF_RANGE);
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, 4), ior_OK);
  EXPECT_STREQ(aBuf, "A:\\");
  // A null buffer and a zero length give different results, ior_NO_MEM and
  // ior_ARGUMENT_OUT_OF_RANGE.
  EXPECT_EQ(FAT_getcwd(&E.FS(), nullptr, 10), ior_NO_MEM);
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, 0), ior_ARGUMENT_OUT_OF_RANGE);

  ASSERT_EQ(FAT_chdir(&E.FS(), "\\SUB", 0), ior_OK);
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, 6), ior_ARGUMENT_OUT_OF_RANGE);
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, 7), ior_OK);
  EXPECT_STREQ(aBuf, "A:\\SUB");
  for (int16_t Len : {8, 9, 64}) {
    // The buffer is filled with a non-zero byte first, so the string comparison also proves that
    // the closing zero was written and not left over from an earlier call.
    std::memset(aBuf, 'x', sizeof aBuf);
    EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, Len), ior_OK) << Len;
    EXPECT_STREQ(aBuf, "A:\\SUB") << Len;
  }
  ASSERT_EQ(FAT_chdir(&E.FS(), "INNER.X", 0), ior_OK);
  // A:\SUB\INNER.X has 14 characters, so 14 bytes fail for want of the closing zero and 15 are
  // enough.
  EXPECT_NE(FAT_getcwd(&E.FS(), aBuf, 14), ior_OK);
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, 15), ior_OK);
  EXPECT_STREQ(aBuf, "A:\\SUB\\INNER.X");
}

TEST_P(PathTest, GetcwdEndsOnALoopOfParentLinks) {
  // SUB's ".." names INNER, which lists SUB: the parents go round for ever.
  E.PutImageEntry(E.ClusterLBA(SUB), 1, "..         ", dea_DIRECTORY, INNER, 0);
  E.PutImageEntry(E.ClusterLBA(INNER), 2, "SUB        ", dea_DIRECTORY, SUB, 0);
  tIORes Res;
  ASSERT_EQ(FAT_chdir(&E.FS(), "SUB\\INNER.X", 0), ior_OK);
  // 20000 still fits the int16_t length. One round of the loop adds 12 characters (SUB\INNER.X\),
  // so the buffer has room for well over a thousand rounds; the call must nevertheless return,
  // with any result but ior_OK.
  std::vector<char> Big(20000);
  EXPECT_NE(Res = FAT_getcwd(&E.FS(), Big.data(), static_cast<int16_t>(Big.size())), ior_OK);
  EXPECT_NE(Res, ior_OK);
}

TEST_P(PathTest, ListingShowsDotsAndLabelsButNotDeletedOrLongNameEntries) {
  tIORes Res;
  // The label is listed here although a lookup of MYLABEL finds nothing. The root shows no dot
  // entries because it has none.
  EXPECT_EQ(E.List("\\", &Res), (std::vector<std::string>{"MYLABEL", "FILE.TXT", "SUB"}));
  EXPECT_EQ(Res, ior_NO_MORE_FILES);
  EXPECT_EQ(E.List("SUB", &Res), (std::vector<std::string>{".", "..", "FILE.TXT", "INNER.X"}));
  EXPECT_EQ(Res, ior_NO_MORE_FILES);
  EXPECT_EQ(E.List("SUB\\INNER.X\\..", &Res), (std::vector<std::string>{".", "..", "FILE.TXT", "INNER.X"}));
  tReadDirState d;
  // FAT_opendir hands back the lookup's result when the path is no directory, so ior_FILE_FOUND is
  // a refusal here; only ior_OK means that the stream is open.
  EXPECT_EQ(FAT_opendir(&E.FS(), "FILE.TXT", &d), ior_FILE_FOUND);
  EXPECT_EQ(FAT_opendir(&E.FS(), "NOPE", &d), ior_NOT_FOUND);

  // Rewinding starts the listing again.
  ASSERT_EQ(FAT_opendir(&E.FS(), "SUB", &d), ior_OK);
  tFATDirectoryEntry e;
  while ((Res = FAT_readdir(&E.FS(), &d, &e)) == ior_OK) {
  }
  ASSERT_EQ(FAT_rewinddir(&E.FS(), &d), ior_OK);
  ASSERT_EQ(FAT_readdir(&E.FS(), &d, &e), ior_OK);
  EXPECT_EQ(Name83(e), ".");
  EXPECT_EQ(FAT_closedir(&E.FS(), &d), ior_OK);
}

TEST_P(PathTest, ChdirTakesDirectoriesOnlyAndNormalisesDots) {
  // As with FAT_opendir, ior_FILE_FOUND means failure here, and the current directory must stay
  // where it was.
  EXPECT_EQ(FAT_chdir(&E.FS(), "FILE.TXT", 0), ior_FILE_FOUND);
  EXPECT_EQ(E.Disk().CurrentDirClusterNo, 0u);
  EXPECT_EQ(FAT_chdir(&E.FS(), "NOPE", 0), ior_NOT_FOUND);
  // The current directory is kept as a cluster number, not as text, so the detour through INNER.X
  // leaves no trace: the result is plainly SUB.
  ASSERT_EQ(FAT_chdir(&E.FS(), "SUB\\INNER.X\\..", 0), ior_OK);
  EXPECT_EQ(E.Disk().CurrentDirClusterNo, SUB);
  ASSERT_EQ(FAT_chdir(&E.FS(), "..", 0), ior_OK);
  EXPECT_EQ(E.Disk().CurrentDirClusterNo, 0u);
}

// Short names as another system stored them: a blank inside a name is part of it (listed as
// stored, compared over all eleven bytes), and a name stored in lower case is listed as stored
// and found, read and deleted by its name typed in any case.
TEST_P(PathTest, NamesAreComparedAndListedAsStored) {
  const uint32_t Root = E.RootLBA();
  // Names are in the stored form of 8 bytes plus 3 without a dot. Each file has its own fill
  // letter, so the text read back shows which entry a lookup chose.
  const struct {
    const char* pName11;
    uint32_t Cluster;
    char Fill;
  } aFiles[] = {{"A B     TXT", 10, 'b'}, {"A       TXT", 11, 'a'}, {"low     txt", 12, 'l'}, {"X       A B", 13, 'x'}};
  int Slot = 5;
  for (auto& f : aFiles) {
    E.SetImageFATEntry(f.Cluster, E.EndMark());
    std::memset(E.Media().At(E.ClusterLBA(f.Cluster)), f.Fill, 512);
    // The size of 3 cuts the filled sector down to the three letters expected below.
    E.PutImageEntry(Root, Slot++, f.pName11, dea_ARCHIVE, f.Cluster, 3);
  }
  EXPECT_EQ(E.List("\\"),
            (std::vector<std::string>{"MYLABEL", "FILE.TXT", "SUB", "A B.TXT", "A.TXT", "low.txt", "X.A B"}));
  for (auto& c : std::vector<std::pair<const char*, std::string>>{{"A.TXT", "aaa"},
                                                                  {"a.txt", "aaa"},
                                                                  {"A B.TXT", "bbb"},
                                                                  {"a b.txt", "bbb"},
                                                                  {"LOW.TXT", "lll"},
                                                                  {"low.txt", "lll"},
                                                                  {"Low.Txt", "lll"},
                                                                  {"X.A B", "xxx"}}) {
    tIORes Res = ior_OK;
    EXPECT_EQ(E.ReadFile(c.first, &Res), c.second) << c.first << " " << Res;
  }
  tFindDirEntryRes r;
  // A blank inside a name does not end the comparison and is not skipped: AB.TXT must not match "A
  // B.TXT", nor X.A match "X.A B".
  EXPECT_EQ(Find("AB.TXT", &r), ior_NOT_FOUND);
  EXPECT_EQ(Find("X.A", &r), ior_NOT_FOUND);
  tIORes Res = ior_OK;
  ASSERT_EQ(Res = FAT_unlink(&E.FS(), "A.TXT"), ior_OK) << Res;
  ASSERT_EQ(Res = FAT_unlink(&E.FS(), "LOW.TXT"), ior_OK) << Res;
  // Deleting A.TXT must leave "A B.TXT" alone, in the listing and in its contents, though both
  // begin with A and a blank.
  EXPECT_EQ(E.List("\\"), (std::vector<std::string>{"MYLABEL", "FILE.TXT", "SUB", "A B.TXT", "X.A B"}));
  EXPECT_EQ(E.ReadFile("A B.TXT", &Res), "bbb") << Res;
}

// The text from WidthName becomes part of the test's name, so it must differ between the shapes
// and hold only characters that GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Types, PathTest, ::testing::Values([] { return SmallFAT12(); }, [] { return SmallFAT16(); }),
                         [](const ::testing::TestParamInfo<ShapeMaker>& Info) { return WidthName(Info.param); });

TEST(PathDrives, ChdirOnAnotherDiskAndDriveSelection) {
  EngineFixture E;
  // A: floppy beside C: on the hard disk.
  E.Disks.Drive(0).Resize(SmallFAT12().TotalSectors);
  WriteVolume(E.Disks.Drive(0), 0, SmallFAT12());
  E.Start(SmallFAT16(), true);
  tIORes Res;
  tFindDirEntryRes r;
  tIORes MkRes;
  ASSERT_EQ(MkRes = FAT_mkdir(&E.FS(), "A:\\X", mt_S_IRWXU), ior_OK) << MkRes;
  ASSERT_EQ(FAT_chdir(&E.FS(), "A:\\X", 0), ior_OK);
  EXPECT_EQ(E.FS().CurrentLogicDiskNo, 2) << "the current disk stays";
  // Each disk keeps its own current directory: A: has moved to X while C: (number 2) is still the
  // current disk. That is why "A:" alone then finds X.
  EXPECT_NE(E.FS().aLogicDisks[0].CurrentDirClusterNo, 0u);
  EXPECT_EQ(FindDirectoryEntry(&E.FS(), "A:", &r), ior_DIR_FOUND);
  EXPECT_EQ(Name83(r.DirEntry), "X");
  // With 1 as the last argument the call also makes the path's disk current, here changing it from
  // 2 to 0.
  ASSERT_EQ(FAT_chdir(&E.FS(), "A:\\", 1), ior_OK);
  EXPECT_EQ(E.FS().CurrentLogicDiskNo, 0);

  uint16_t Total = 0, Drive = 0;
  // Drive numbers count from 1 here, so A: is 1 and C: is 3. 0 lies below the range, 2 is the
  // absent B:, and 27 lies past Z:.
  const uint16_t aBad[] = {0, 2, 27, 0xFFFF};
  for (uint16_t n : aBad) {
    // Total is cleared before each call, so the 2 checked below must come from the failing call
    // itself.
    Total = 0;
    Res = FAT_dos_setdrive(&E.FS(), n, &Total);
    EXPECT_EQ(Res, ior_ARGUMENT_OUT_OF_RANGE) << n;
    EXPECT_EQ(Total, 2) << n;
  }
  Res = FAT_dos_getdrive(&E.FS(), &Drive);
  EXPECT_EQ(Drive, 1);
  // The total may be left out by passing null.
  Res = FAT_dos_setdrive(&E.FS(), 3, nullptr);
  EXPECT_EQ(Res, ior_OK);
  Res = FAT_dos_getdrive(&E.FS(), &Drive);
  EXPECT_EQ(Drive, 3);
}

}  // namespace

namespace {

// The current directory of a FAT32 volume is its root before anything else is asked of it: a
// floppy is mounted on its first use, and FAT_getcwd may be that use.
TEST(PathFAT32, GetcwdAtTheRootOfAFloppyNotYetMounted) {
  // Each round builds a new fixture, because the volume must not be mounted before FAT_getcwd. An
  // empty root must give the same text as one with a file.
  for (bool IsEmpty : {true, false}) {
    EngineFixture E;
    E.Start(SmallFAT32());
    if (!IsEmpty) E.PutImageEntry(E.ClusterLBA(2), 0, "F       TXT", dea_ARCHIVE, 0, 0);
    tIORes Res;
    char aBuf[32];
    EXPECT_EQ(Res = FAT_getcwd(&E.FS(), aBuf, sizeof aBuf), ior_OK) << Res << " empty " << IsEmpty;
    EXPECT_STREQ(aBuf, "A:\\") << IsEmpty;
  }
}

// The FAT32 root is a chain (cluster 2 here) that lookups still name as the root: the made-up
// entry carries its cluster, and ".." entries that lead to it hold 0, yet every result names it
// by its cluster, however the path reached it.
TEST(PathFAT32, RootAndDotsOfAChainedRoot) {
  EngineFixture E;
  E.Start(SmallFAT32(), true);
  constexpr uint32_t ROOT = 2, D = 5;
  E.SetImageFATEntry(D, 0x0FFFFFFF);
  E.PutImageEntry(E.ClusterLBA(ROOT), 0, "DIR        ", dea_DIRECTORY, D, 0);
  E.PutImageEntry(E.ClusterLBA(D), 0, ".          ", dea_DIRECTORY, D, 0);
  // By the FAT rule a ".." that leads to the root holds 0, even where the root has a cluster
  // number. Lookup must turn this 0 into 2, or the walk from DIR back up would name a cluster that
  // does not exist.
  E.PutImageEntry(E.ClusterLBA(D), 1, "..         ", dea_DIRECTORY, 0, 0);
  E.PutImageEntry(E.ClusterLBA(D), 2, "F       TXT", dea_ARCHIVE, 0, 0);
  struct {
    const char* pPath;
    tIORes Res;
    const char* pName;
    uint32_t DirClusterNo;
  } aCases[] = {
      {"C:\\", ior_DIR_FOUND, "", ROOT},         {"C:.", ior_DIR_FOUND, "", ROOT},
      {"C:\\DIR\\..", ior_DIR_FOUND, "", ROOT},  {"C:\\DIR\\.", ior_DIR_FOUND, "DIR", ROOT},
      {"C:\\DIR\\", ior_DIR_FOUND, "DIR", ROOT}, {"C:\\DIR\\..\\DIR\\F.TXT", ior_FILE_FOUND, "F.TXT", D},
      {"C:\\..", ior_NOT_FOUND, "", ROOT},
  };
  for (auto& c : aCases) {
    tFindDirEntryRes r;
    ASSERT_EQ(FindDirectoryEntry(&E.FS(), c.pPath, &r), c.Res) << c.pPath;
    EXPECT_EQ(r.DirClusterNo, c.DirClusterNo) << c.pPath;
    if (c.Res == ior_NOT_FOUND) continue;
    EXPECT_EQ(Name83(r.DirEntry), c.pName) << c.pPath;
    // An empty name stands for the made-up root entry. Unlike on FAT12 and FAT16, its first
    // cluster is the root's real one, not 0.
    if (c.pName[0] == 0) {
      EXPECT_EQ(r.DirEntry.Attribute, 0x11) << c.pPath;
      EXPECT_EQ(GetDirEntryFirstClusterNo(&r.DirEntry), ROOT) << c.pPath;
    }
  }
  tIORes Res;
  char aBuf[32];
  ASSERT_EQ(FAT_chdir(&E.FS(), "C:\\DIR", 1), ior_OK);
  EXPECT_EQ(E.Disk().CurrentDirClusterNo, D);
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, sizeof aBuf), ior_OK);
  EXPECT_STREQ(aBuf, "C:\\DIR");
  ASSERT_EQ(FAT_chdir(&E.FS(), "..", 0), ior_OK);
  // The ".." entry holds 0, but the current directory is stored as 2, the same number a path from
  // the root gives.
  EXPECT_EQ(E.Disk().CurrentDirClusterNo, ROOT);
  EXPECT_EQ(FAT_getcwd(&E.FS(), aBuf, sizeof aBuf), ior_OK);
  EXPECT_STREQ(aBuf, "C:\\");
  EXPECT_EQ(E.List("C:", &Res), (std::vector<std::string>{"DIR"}));
}

}  // namespace
