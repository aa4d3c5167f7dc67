// korvane over floppies as mkfs.fat makes them by default, for every standard size: what the
// shell writes must land where mtools and fsck.fat find it. mkfs.fat gives the small sizes (160K,
// 180K, 320K) a boot sector whose geometry (16 sectors per track, 2 heads) is not the drive's, so
// these rows show whether sectors are placed by the disk's own layout.
#include <gtest/gtest.h>

#include <string>

#include "shell/transcript.h"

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

}  // namespace
