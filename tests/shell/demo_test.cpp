// The demo floppy of the README: the committed image is what examples/make-demo.sh makes from
// the committed files, and korvane works on it as the README shows.
#include <gtest/gtest.h>

#include <string>

#include "support/shell/transcript.h"

namespace {

const std::string kDemo = std::string(KV_SOURCE_DIR) + "/examples/demo.img";

// Names, attributes and contents of every file on an image, as mtools sees them.
std::string Inventory(const std::string& Image) {
  // The text holds no dates or cluster numbers, so images that differ only in those compare equal.
  // Paths ending in a slash are directories and are dropped before mtype; the loop splits on white
  // space, so names must not contain any.
  return kvshell::Sh("export MTOOLS_SKIP_CHECK=1; i=" + Image +
                     "; minfo -i $i :: | grep -i 'volume label'; mattrib -/ -i $i ::; "
                     "for f in $(mdir -b -/ -i $i :: | grep -v '/$'); do echo $f; mtype -i $i $f; done")
      .Out;
}

TEST(DemoFloppy, IsMadeFromTheCommittedFiles) {
  if (!kvshell::HaveImageTools() || !kvshell::HaveTool("mattrib")) GTEST_SKIP() << "needs dosfstools and mtools";
  kvshell::TempDir Dir;
  kvshell::tShellResult Made =
      kvshell::Sh(std::string(KV_SOURCE_DIR) + "/examples/make-demo.sh " + Dir.File("demo.img"));
  ASSERT_EQ(Made.Status, 0) << Made.Out;
  std::string Committed = Inventory(kDemo);
  // These three look for known entries first, because two inventories that failed alike would also
  // be equal.
  EXPECT_NE(Committed.find("KORVANE"), std::string::npos);
  EXPECT_NE(Committed.find("  A    R     ::/RULES.TXT"), std::string::npos);
  EXPECT_NE(Committed.find("::/DOCS/NOTES.TXT"), std::string::npos);
  EXPECT_EQ(Inventory(Dir.File("demo.img")), Committed);
}

TEST(DemoFloppy, KorvaneWorksOnACopyOfIt) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools and mtools";
  kvshell::TempDir Dir;
  // The session copies and deletes files, so it gets a copy and the committed image stays as it
  // is.
  kvshell::WriteFile(Dir.File("a.img"), kvshell::ReadFile(kDemo));
  kvshell::tShellResult Run =
      kvshell::RunKorvane(Dir, "a.img", "DIR\nTYPE HELLO.TXT\nCOPY *.TXT DOCS\nDEL DOCS\\*.TXT\nEXIT\n");
  // the read-only copy of RULES.TXT is not deleted: the session has failed
  EXPECT_EQ(Run.Status, 1);
  // DIR counts the volume label and DOCS among its 6 files, but only the four text files add
  // bytes: 584 + 27 + 1545 + 133 = 2289. DEL counts what it removed: README, HELLO and POEM make
  // 2156, and the two files already in DOCS bring the other 542, for 5 files and 2698 bytes.
  // RULES.TXT is listed with Error and left out of both figures.
  EXPECT_EQ(Run.Out,
            kvshell::Crlf("Korvane. Type HELP or EXIT...\n"
                          "DIR\n"
                          "Name                Size YYYY-MM-DD HH:MM:SS RWX\n"
                          "KORVANE                0 2024-05-01 12:00:00 ---\n"
                          "README.TXT           584 2024-05-01 12:00:00 rw-\n"
                          "HELLO.TXT             27 2024-05-01 12:00:00 rw-\n"
                          "POEM.TXT            1545 2024-05-01 12:00:00 rw-\n"
                          "RULES.TXT            133 2024-05-01 12:00:00 r--\n"
                          "DOCS          <DIR>      2024-05-01 12:00:00 r-x\n"
                          "        6 file(s)        2289 bytes\n"
                          "TYPE HELLO.TXT\nHELLO.TXT\nHello from a FAT12 floppy.\n\n"
                          "        1 file(s)        27 bytes\n"
                          "COPY *.TXT DOCS\nREADME.TXT\nHELLO.TXT\nPOEM.TXT\nRULES.TXT\n"
                          "        4 file(s)        2289 bytes\n"
                          "DEL DOCS\\*.TXT\nCOMMANDS.TXT\nNOTES.TXT\nREADME.TXT\nHELLO.TXT\nPOEM.TXT\nRULES.TXT Error\n"
                          "        5 file(s)        2698 bytes\n"
                          "EXIT\n"));
  // The screen only tells what the program claims; the file system check and mdir look at the
  // image itself, where the refused file must be the only one left in DOCS.
  EXPECT_EQ(kvshell::FsckProblems(Dir), "");
  EXPECT_EQ(kvshell::Sh("cd " + Dir.Path() + " && MTOOLS_SKIP_CHECK=1 mdir -b -/ -i a.img ::DOCS").Out,
            "::/DOCS/RULES.TXT\n");
}

}  // namespace
