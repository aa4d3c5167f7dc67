// korvane's options as a Linux user gives them, through the real program: --boot must name a
// drive the session has (exit 2 before the shell starts otherwise); an image given as the wrong
// kind of drive gets a warning on standard error; and at a terminal standard error says which
// image became which drive and where the shell starts, while the screen stays the shell's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/terminal.h"
#include "support/shell/transcript.h"

namespace {

// a.img: a 360 KB floppy; hd.img: a hard disk formatted whole (8 MB, no partition table), which
// the engine takes as one volume, C:.
std::string MakeImages(const kvshell::TempDir& Dir) {
  std::string Made = kvshell::MakeFloppy(Dir, "put HELLO.TXT 'Hello\\n'");
  if (!Made.empty()) return Made;
  kvshell::tShellResult r = kvshell::Sh("cd " + Dir.Path() + " && mkfs.fat -C -n HARDDISK hd.img 8192 >/dev/null");
  return r.Status == 0 ? "" : "mkfs.fat failed: " + r.Out;
}

TEST(Options, BootNamesADriveOfTheSessionOrIsRefused) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(MakeImages(Dir), "");
  const struct {
    const char* Options;
    int Status;
    const char* Shows;  // PWD's answer, or the refusal on standard error
  } aCases[] = {
      {"--fd0 a.img --boot A:", 0, "A:\\"},
      {"--fd0 a.img --hd0 hd.img --boot c:", 0, "C:\\"},
      {"--fd0 a.img --hd0 hd.img", 0, "A:\\"},
      {"--fd0 a.img --boot Q:", 2, "korvane: option --boot Q: names no drive of this session (its drives: A:)\n"},
      {"--fd0 a.img --boot B:", 2, "korvane: option --boot B: names no drive of this session (its drives: A:)\n"},
      {"--fd0 a.img --hd0 hd.img --boot D:", 2,
       "korvane: option --boot D: names no drive of this session (its drives: A: C:)\n"},
      {"--boot C:", 2, "korvane: option --boot C: names no drive of this session (it has none)\n"},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.Options);
    kvshell::tShellResult Run = kvshell::RunKorvane(Dir, c.Options, "PWD\nEXIT\n");
    const std::string Err = kvshell::ReadFile(Dir.File("stderr"));
    EXPECT_EQ(Run.Status, c.Status) << Err;
    if (c.Status == 0) {
      EXPECT_EQ(Run.Out, kvshell::Crlf("Korvane. Type HELP or EXIT...\nPWD\n" + std::string(c.Shows) + "\nEXIT\n"));
      EXPECT_EQ(Err, "");  // not a terminal: nothing about the drives
    } else {
      EXPECT_EQ(Run.Out, "");  // refused before the shell starts
      EXPECT_EQ(Err, c.Shows);
    }
  }
}

TEST(Options, ImageGivenAsTheWrongKindOfDriveIsWarnedOf) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(MakeImages(Dir), "");
  const struct {
    const char* Options;
    std::string Err;
  } aCases[] = {
      {"--hd0 a.img",
       "korvane: warning: a.img has the size of a floppy disk but is given as a hard disk (--hd0); a floppy's image "
       "goes to --fd0 or --fd1\n"},
      {"--fd1 hd.img",
       "korvane: warning: hd.img is not the size of a floppy disk but is given as floppy drive B: (--fd1); a hard "
       "disk's image goes to --hd0 ... --hd3\n"},
      {"--fd0 a.img --hd1 hd.img", ""},
      {"a.img hd.img", ""},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.Options);
    kvshell::tShellResult Run = kvshell::RunKorvane(Dir, c.Options, "EXIT\n");
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(kvshell::ReadFile(Dir.File("stderr")), c.Err);
  }
}

// At a terminal the drives are named before the banner, on standard error (which is the same
// terminal here); the screen after the banner is the shell's own.
TEST(Options, AtATerminalTheDrivesAreNamedOnStandardError) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(MakeImages(Dir), "");
  const struct {
    std::vector<std::string> Options;
    std::string Before;  // what the terminal shows before the banner
  } aCases[] = {
      {{"--fd0", "a.img", "--hd0", "hd.img", "--boot", "C:"},
       "korvane: A: is a.img (--fd0)\r\nkorvane: C: is hd.img (--hd0)\r\nkorvane: the shell starts on C:\r\n"},
      {{"a.img"}, "korvane: A: is a.img (--fd0)\r\nkorvane: the shell starts on A:\r\n"},
      {{"--hd0", "a.img"},
       "korvane: warning: a.img has the size of a floppy disk but is given as a hard disk (--hd0); a floppy's image "
       "goes to --fd0 or --fd1\r\nkorvane: C: is a.img (--hd0)\r\nkorvane: the shell starts on C:\r\n"},
      {{}, "korvane: no drive to start on\r\n"},
  };
  for (const auto& c : aCases) {
    std::vector<std::string> Argv{std::string(KV_BINARY_DIR) + "/bin/korvane"};
    Argv.insert(Argv.end(), c.Options.begin(), c.Options.end());
    SCOPED_TRACE(c.Before);
    kvshell::TerminalSession t(Argv, Dir.Path());
    ASSERT_TRUE(t.WaitFor("Korvane. Type HELP or EXIT...")) << t.All();
    ASSERT_TRUE(t.WaitForRawMode());
    EXPECT_EQ(t.All().substr(0, t.All().find("Korvane.")), c.Before);
    t.Type("EXIT\r");
    EXPECT_EQ(t.Finish(), 0) << t.All();
  }
}

}  // namespace
