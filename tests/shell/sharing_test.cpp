// One image, one writer, through the korvane binary at a terminal: a second korvane is refused
// an image that one holds, and what mtools (which takes no lock) writes onto an image while
// korvane waits for its next line is neither hidden from it nor written over: korvane reads the
// image again and its own later changes join mcopy's, on a floppy (within the two seconds after
// which a floppy is checked anyway) and on a hard disk alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/terminal.h"
#include "support/shell/transcript.h"

namespace {

std::vector<std::string> KorvaneOn(const std::string& Option, const std::string& Image) {
  return {std::string(KV_BINARY_DIR) + "/bin/korvane", "--clock", kvshell::kClock, Option, Image};
}

struct tImage {
  const char* Name;
  const char* Make;    // shell commands making a.img
  const char* Option;  // the drive korvane gets it as
  const char* Drive;   // its letter
  const char* Mtools;  // the volume as mtools names it
};

const tImage kImages[] = {
    {"floppy", "mkfs.fat -C -F 12 --invariant a.img 360 >/dev/null", "--fd0", "A:", "a.img"},
    {"hard disk",
     "truncate -s 16M a.img && echo 'start=2048, type=6' | sfdisk -q a.img && "
     "mkfs.fat -F 16 --offset 2048 --invariant a.img 15360 >/dev/null",
     "--hd0", "C:", "a.img@@1M"},
};

TEST(SharedImage, WhatMcopyWroteWhileKorvaneWaitedIsKept) {
  if (!kvshell::HaveImageTools() || !kvshell::HaveTool("sfdisk"))
    GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat), mtools and sfdisk (fdisk)";
  for (const tImage& Image : kImages) {
    SCOPED_TRACE(Image.Name);
    kvshell::TempDir Dir;
    ASSERT_EQ(kvshell::Sh("cd " + Dir.Path() + " && " + Image.Make + " && printf 'from mcopy\\n' > new.txt").Status, 0);
    kvshell::TerminalSession t(KorvaneOn(Image.Option, "a.img"), Dir.Path());
    ASSERT_TRUE(t.WaitFor("EXIT...") && t.WaitForRawMode()) << t.All();
    // korvane writes, then lists the root: what it holds of the disk is fresh in its caches
    ASSERT_TRUE(t.Type(std::string(Image.Drive) + "\rMD FIRST\rDIR\r"));
    ASSERT_TRUE(t.WaitFor("bytes\r\n")) << t.Since();
    kvshell::tShellResult Put =
        kvshell::Sh("cd " + Dir.Path() + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + Image.Mtools + " new.txt ::NEW.TXT");
    ASSERT_EQ(Put.Status, 0) << Put.Out;
    t.Mark();
    ASSERT_TRUE(t.Type("MD SECOND\rDIR\r"));
    ASSERT_TRUE(t.WaitFor("bytes\r\n")) << t.Since();
    std::string Listing = t.Since();
    EXPECT_NE(Listing.find("\r\nNEW.TXT "), std::string::npos) << Listing;
    EXPECT_NE(Listing.find("\r\nFIRST "), std::string::npos) << Listing;
    EXPECT_NE(Listing.find("\r\nSECOND "), std::string::npos) << Listing;
    EXPECT_EQ(Listing.find("rror"), std::string::npos) << Listing;
    // standard error is the terminal too: the user is told
    EXPECT_NE(Listing.find("korvane: a.img was changed by another program; it is read again\r\n"), std::string::npos)
        << Listing;
    ASSERT_TRUE(t.Type("\x04"));
    EXPECT_EQ(t.Finish(), 0);
    kvshell::tShellResult Peer = kvshell::Sh("cd " + Dir.Path() + " && export MTOOLS_SKIP_CHECK=1 && mdir -b -i " +
                                             Image.Mtools + " :: && mtype -i " + Image.Mtools + " ::NEW.TXT");
    EXPECT_EQ(Peer.Out, "::/FIRST/\n::/NEW.TXT\n::/SECOND/\nfrom mcopy\n");
    // fsck.fat takes a volume from its first sector: the partition is cut out for it
    kvshell::tShellResult Fsck =
        kvshell::Sh("cd " + Dir.Path() + " && dd if=a.img of=v.img bs=512 skip=" +
                    (Image.Option == std::string("--fd0") ? "0" : "2048") + " 2>/dev/null && fsck.fat -n v.img");
    EXPECT_EQ(Fsck.Status, 0) << Fsck.Out;
  }
}

TEST(SharedImage, ASecondKorvaneIsRefusedTheImage) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(kvshell::MakeFloppy(Dir, ""), "");
  kvshell::TerminalSession First(KorvaneOn("--fd0", "a.img"), Dir.Path());
  ASSERT_TRUE(First.WaitFor("EXIT...")) << First.All();
  kvshell::tShellResult Second = kvshell::RunKorvane(Dir, "--fd0 a.img", "MD X\nEXIT\n");
  EXPECT_EQ(Second.Status, 2);
  EXPECT_EQ(Second.Out, "");
  EXPECT_EQ(kvshell::ReadFile(Dir.File("stderr")),
            "korvane: cannot open image a.img (in use: another program holds its lock, another korvane perhaps)\n");
  ASSERT_TRUE(First.Type("\x04"));
  EXPECT_EQ(First.Finish(), 0);
  kvshell::tShellResult After = kvshell::RunKorvane(Dir, "--fd0 a.img", "EXIT\n");
  EXPECT_EQ(After.Status, 0) << "the lock goes with the program";
}

}  // namespace
