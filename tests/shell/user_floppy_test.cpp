// korvane over floppies as mkfs.fat makes them by default, for every standard size: what the
// shell writes must land where mtools and fsck.fat find it. mkfs.fat gives the small sizes (160K,
// 180K, 320K) a boot sector whose geometry (16 sectors per track, 2 heads) is not the drive's, so
// these rows show whether sectors are placed by the disk's own layout.
#include <gtest/gtest.h>

#include <string>

#include "support/shell/transcript.h"

namespace {

using kvshell::Crlf;

TEST(UserFloppy, WritesOnDefaultMkfsFloppiesOfEverySizeLandWhereMtoolsFindThem) {
  if (!kvshell::HaveImageTools() || !kvshell::HaveTool("mtype"))
    GTEST_SKIP() << "needs dosfstools and mtools (Debian packages dosfstools, mtools)";
  for (const char* pKiB : {"160", "180", "320", "360", "720", "1200", "1440", "2880"}) {
    SCOPED_TRACE(std::string(pKiB) + "K");
    kvshell::TempDir Dir;
    kvshell::tShellResult Made =
        kvshell::Sh("cd " + Dir.Path() + " && " + kvshell::kFixturePrelude + "mkfs.fat -C --invariant a.img " + pKiB +
                    " >/dev/null; put H.TXT 'hello\\n'");
    ASSERT_EQ(Made.Status, 0) << Made.Out;
    kvshell::tShellResult Run = kvshell::RunKorvane(Dir, "a.img", "MD SUB\nCOPY H.TXT SUB\nTYPE SUB\\H.TXT\n");
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Out, Crlf("Korvane. Type HELP or EXIT...\n"
                            "MD SUB\n"
                            "COPY H.TXT SUB\nH.TXT\n        1 file(s)        6 bytes\n"
                            "TYPE SUB\\H.TXT\nH.TXT\nhello\n\n        1 file(s)        6 bytes\n"));
    EXPECT_EQ(kvshell::FsckProblems(Dir), "");
    kvshell::tShellResult Typed =
        kvshell::Sh("cd " + Dir.Path() + " && MTOOLS_SKIP_CHECK=1 mtype -i a.img ::SUB/H.TXT");
    EXPECT_EQ(Typed.Out, "hello\n");
  }
}

// Renames an entry of the root of a.img by its eleven stored bytes, as another system may have
// stored it; false when no root entry has that name.
bool RenameRootEntry(const kvshell::TempDir& Dir, const char* pFrom11, const char* pTo11) {
  std::string Img = kvshell::ReadFile(Dir.File("a.img"));
  const uint8_t* b = reinterpret_cast<const uint8_t*>(Img.data());
  size_t Root = size_t((b[14] | b[15] << 8) + b[16] * (b[22] | b[23] << 8)) * 512;
  size_t Entries = b[17] | b[18] << 8;
  for (size_t i = 0; i < Entries; i++) {
    if (Img.compare(Root + i * 32, 11, pFrom11) != 0) continue;
    Img.replace(Root + i * 32, 11, pTo11);
    kvshell::WriteFile(Dir.File("a.img"), Img);
    return true;
  }
  return false;
}

// Short names that another system stored: "A B     TXT" beside "A       TXT", and "low     txt".
// A blank inside a name is part of it and a name in lower case is found by its name in any case:
// DIR lists each as stored with its own status, TYPE A.TXT shows that file (not the other one
// whose name begins with A), TYPE LOW.TXT shows low.txt, and DEL A.TXT deletes A.TXT alone.
TEST(UserFloppy, ShortNamesAreListedAndComparedAsStored) {
  ASSERT_TRUE(kvshell::HaveImageTools() && kvshell::HaveTool("mtype")) << "needs dosfstools and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(kvshell::MakeFloppy(Dir, "put AB.TXT 'inner blank\\n'; put A.TXT 'first\\n'; put LOW.TXT 'lower\\n'"), "");
  ASSERT_TRUE(RenameRootEntry(Dir, "AB      TXT", "A B     TXT"));
  ASSERT_TRUE(RenameRootEntry(Dir, "LOW     TXT", "low     txt"));
  ASSERT_EQ(kvshell::FsckProblems(Dir), "");
  const std::string Listing = "Name                Size YYYY-MM-DD HH:MM:SS RWX\n"
                              "TESTVOL                0 2015-03-14 09:26:52 ---\n";
  kvshell::tShellResult Run =
      kvshell::RunKorvane(Dir, "--fd0 a.img", "DIR\nTYPE A.TXT\nTYPE LOW.TXT\nDEL A.TXT\nDIR\n");
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Run.Out, Crlf("Korvane. Type HELP or EXIT...\n"
                          "DIR\n" +
                          Listing +
                          "A B.TXT               12 2024-05-01 12:00:00 rw-\n"
                          "A.TXT                  6 2024-05-01 12:00:00 rw-\n"
                          "low.txt                6 2024-05-01 12:00:00 rw-\n"
                          "        4 file(s)        24 bytes\n"
                          "TYPE A.TXT\nA.TXT\nfirst\n\n        1 file(s)        6 bytes\n"
                          "TYPE LOW.TXT\nlow.txt\nlower\n\n        1 file(s)        6 bytes\n"
                          "DEL A.TXT\nA.TXT\n        1 file(s)        6 bytes\n"
                          "DIR\n" +
                          Listing +
                          "A B.TXT               12 2024-05-01 12:00:00 rw-\n"
                          "low.txt                6 2024-05-01 12:00:00 rw-\n"
                          "        3 file(s)        18 bytes\n"));
  EXPECT_EQ(kvshell::FsckProblems(Dir), "");
  // The entries as stored: the one deleted, the other two untouched.
  EXPECT_FALSE(RenameRootEntry(Dir, "A       TXT", "A       TXT"));
  EXPECT_TRUE(RenameRootEntry(Dir, "A B     TXT", "A B     TXT"));
  EXPECT_TRUE(RenameRootEntry(Dir, "low     txt", "low     txt"));
  EXPECT_EQ(kvshell::Sh("cd " + Dir.Path() + " && MTOOLS_SKIP_CHECK=1 mtype -i a.img ::low.txt").Out, "lower\n");
}

// Renames every live entry of a.img, in any directory, stored as pFrom11 (the eleven name bytes
// at a 32-byte boundary; the fixtures' file contents never look like one); returns how many.
size_t RenameEntries(const kvshell::TempDir& Dir, const char* pFrom11, const char* pTo11) {
  std::string Img = kvshell::ReadFile(Dir.File("a.img"));
  size_t Renamed = 0;
  for (size_t At = 0; At + 32 <= Img.size(); At += 32)
    if (Img.compare(At, 11, pFrom11) == 0) Img.replace(At, 11, pTo11), Renamed++;
  kvshell::WriteFile(Dir.File("a.img"), Img);
  return Renamed;
}

// A name with a blank inside, as another system stored it, is never made by korvane. mtools
// reads "A B     TXT" as A.TXT when it copies it, and finds no file by the name "A B.TXT", so a
// copy of that name would be another file to it; the short name mtools gives such a name when it
// makes one (AB~1.TXT, beside a long name) is not the one the user asked for. So COPY into a
// directory says Error on that file's line and copies the others, and the directory gets no
// entry for it. A file of such a name that exists already is replaced like any other: that makes
// no name.
TEST(UserFloppy, ANameWithAnInnerBlankIsNeverMadeButSuchAFileIsReplaced) {
  ASSERT_TRUE(kvshell::HaveImageTools() && kvshell::HaveTool("mtype")) << "needs dosfstools and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(kvshell::MakeFloppy(Dir, "put AB.TXT 'inner blank\\n'; put A.TXT 'first\\n'; mmd -i a.img ::SUB; "
                                     "mmd -i a.img ::NEW; put NEW/AB.TXT 'new\\n'"),
            "");
  ASSERT_EQ(RenameEntries(Dir, "AB      TXT", "A B     TXT"), 2u);
  ASSERT_EQ(kvshell::FsckProblems(Dir), "");
  kvshell::tShellResult Run =
      kvshell::RunKorvane(Dir, "--fd0 a.img", "COPY A*.* SUB\nDIR SUB\nCOPY NEW\\*.* \\\nTYPE A?B.TXT\n");
  EXPECT_EQ(Run.Status, 1);  // a line reported an error
  EXPECT_EQ(Run.Out, Crlf("Korvane. Type HELP or EXIT...\n"
                          "COPY A*.* SUB\n"
                          "A B.TXT Error\n"
                          "A.TXT\n"
                          "        1 file(s)        6 bytes\n"
                          "DIR SUB\n"
                          "Name                Size YYYY-MM-DD HH:MM:SS RWX\n"
                          ".             <DIR>      2024-05-01 12:00:00 r-x\n"
                          "..            <DIR>      1980-01-01 00:00:00 r-x\n"
                          "A.TXT                  6 2024-05-01 12:00:00 rw-\n"
                          "        3 file(s)        6 bytes\n"
                          "COPY NEW\\*.* \\\n"
                          "A B.TXT\n"
                          "        1 file(s)        4 bytes\n"
                          "TYPE A?B.TXT\nA B.TXT\nnew\n\n        1 file(s)        4 bytes\n"));
  EXPECT_EQ(kvshell::FsckProblems(Dir), "");
  // the two entries of that name as they were (the root's now holding NEW's text), none in SUB
  // under it or any other spelling of it
  EXPECT_EQ(RenameEntries(Dir, "A B     TXT", "A B     TXT"), 2u);
  EXPECT_EQ(RenameEntries(Dir, "AB      TXT", "AB      TXT"), 0u);
  EXPECT_EQ(kvshell::Sh("cd " + Dir.Path() + " && MTOOLS_SKIP_CHECK=1 mtype -i a.img ::SUB/A.TXT").Out, "first\n");
  EXPECT_EQ(kvshell::Sh("cd " + Dir.Path() + " && MTOOLS_SKIP_CHECK=1 mdir -b -i a.img ::SUB").Out, "::/SUB/A.TXT\n");
}

// The FAT12 entry of a cluster of a.img, in every FAT copy, set to Value.
void SetFAT12Entry(const kvshell::TempDir& Dir, uint32_t Cluster, uint16_t Value) {
  std::string Img = kvshell::ReadFile(Dir.File("a.img"));
  const uint8_t* b = reinterpret_cast<const uint8_t*>(Img.data());
  size_t Reserved = b[14] | b[15] << 8, PerFAT = b[22] | b[23] << 8;
  for (size_t Copy = 0; Copy < b[16]; Copy++) {
    size_t At = (Reserved + Copy * PerFAT) * 512 + Cluster * 3 / 2;
    uint16_t Word = uint16_t(uint8_t(Img[At]) | uint8_t(Img[At + 1]) << 8);
    Word = Cluster % 2 == 0 ? uint16_t((Word & 0xF000) | Value) : uint16_t((Word & 0x000F) | Value << 4);
    Img[At] = char(Word & 0xFF);
    Img[At + 1] = char(Word >> 8);
  }
  kvshell::WriteFile(Dir.File("a.img"), Img);
}

// A file whose last cluster the FAT calls free, as a crash of another system can leave it (mcopy
// wrote the file; its last FAT entry is then cleared in both copies): TYPE shows the clusters the
// chain gives it and then Error, never the free cluster's bytes, and COPY says Error and leaves
// no copy, where a read that trusted the size would copy whatever the free cluster holds.
TEST(UserFloppy, AFileWhoseLastClusterIsFreeIsDamage) {
  ASSERT_TRUE(kvshell::HaveImageTools() && kvshell::HaveTool("mdir")) << "needs dosfstools and mtools";
  kvshell::TempDir Dir;
  // TWO.TXT: 1500 bytes in two clusters of 1024 (the first file on the disk, clusters 2 and 3).
  ASSERT_EQ(kvshell::MakeFloppy(Dir, "putn TWO.TXT 1500"), "");
  SetFAT12Entry(Dir, 3, 0);
  kvshell::tShellResult Run = kvshell::RunKorvane(Dir, "--fd0 a.img", "TYPE TWO.TXT\nCOPY TWO.TXT X.TXT\nDIR X.TXT\n");
  // TYPE shows at most the first cluster (the piece that meets the damage may be cut), then Error.
  const std::string Head = Crlf("Korvane. Type HELP or EXIT...\nTYPE TWO.TXT\nTWO.TXT\n");
  const std::string Tail = Crlf("\nError\n\n        1 file(s)        1500 bytes\n"
                                "COPY TWO.TXT X.TXT\nTWO.TXT Error\n        0 file(s)        0 bytes\n"
                                "DIR X.TXT\nName                Size YYYY-MM-DD HH:MM:SS RWX\n"
                                "        0 file(s)        0 bytes\n");
  ASSERT_GT(Run.Out.size(), Head.size() + Tail.size()) << Run.Out;
  EXPECT_EQ(Run.Out.substr(0, Head.size()), Head);
  EXPECT_EQ(Run.Out.substr(Run.Out.size() - Tail.size()), Tail);
  std::string Shown = Run.Out.substr(Head.size(), Run.Out.size() - Head.size() - Tail.size());
  std::string FirstCluster;
  while (FirstCluster.size() < 1024) FirstCluster += "0123456789";
  FirstCluster.resize(1024);
  EXPECT_GE(Shown.size(), 5u * 191) << "the pieces before the damage";
  EXPECT_LE(Shown.size(), 1024u) << "no byte of the cluster the FAT calls free";
  EXPECT_EQ(Shown, FirstCluster.substr(0, Shown.size()));
  EXPECT_EQ(kvshell::Sh("cd " + Dir.Path() + " && MTOOLS_SKIP_CHECK=1 mdir -b -i a.img ::").Out, "::/TWO.TXT\n");
}

}  // namespace
