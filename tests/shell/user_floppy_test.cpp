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

}  // namespace
