// The install tree of this build (cmake --install into a scratch prefix): the four programs in
// bin/ answering --version with the project's version, KORVANE.EXE, the boot code, the demo
// floppy and the disk-making scripts in share/korvane/, a compressed manual page per program that
// names the folder of this prefix, the copyright file; and the installed scripts, run from there,
// make disks from the installed files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/peers/fattools.h"

namespace {

using kvtest::RunCommand;

std::string Quote(const std::string& s) { return "'" + s + "'"; }
bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

class InstallTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kvtest::TempDir;
    prefix_ = dir_->File("prefix");
    installed_ = RunCommand("cmake --install " + Quote(KV_BINARY_DIR) + " --prefix " + Quote(prefix_), &log_);
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_EQ(installed_, 0) << log_; }
  static kvtest::TempDir* dir_;
  static std::string prefix_, log_;
  static int installed_;
};
kvtest::TempDir* InstallTree::dir_;
std::string InstallTree::prefix_, InstallTree::log_;
int InstallTree::installed_;

TEST_F(InstallTree, ProgramsAnswerTheProjectVersion) {
  for (std::string p : {"korvane", "bootable", "quorbel", "fnmtest"}) {
    std::string out;
    EXPECT_EQ(RunCommand(Quote(prefix_ + "/bin/" + p) + " --version", &out), 0) << p;
    EXPECT_EQ(out, p + " (korvane) " KV_VERSION "\n");
  }
}

TEST_F(InstallTree, ShareHoldsThePcFilesTheDemoAndTheScripts) {
  std::string share = prefix_ + "/share/korvane/";
  for (const char* f : {"KORVANE.EXE", "bootsect.bin", "mbr.bin", "bootfat16.bin", "bootfat32.bin", "demo.img",
                        "mkfloppy.sh", "mkdisk.sh"})
    EXPECT_TRUE(IsFile(share + f)) << f;
  struct stat st;
  ASSERT_EQ(stat((share + "mbr.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 440);
  for (const char* f : {"mkfloppy.sh", "mkdisk.sh"}) EXPECT_EQ(access((share + f).c_str(), X_OK), 0) << f;
}

TEST_F(InstallTree, EveryProgramHasAManualPageNamingThisPrefix) {
  for (std::string p : {"korvane", "bootable", "quorbel", "fnmtest"}) {
    std::string page = prefix_ + "/share/man/man1/" + p + ".1.gz";
    ASSERT_TRUE(IsFile(page)) << page;
    std::string text;
    EXPECT_EQ(RunCommand("gzip -dc " + Quote(page), &text), 0) << page;
    EXPECT_NE(text.find("korvane " KV_VERSION), std::string::npos) << text;
    EXPECT_EQ(text.find("@"), std::string::npos) << text;
    EXPECT_EQ(text.find("/usr/share/korvane"), std::string::npos) << p << " names another prefix's folder";
    if (p == "korvane" || p == "bootable") {
      EXPECT_NE(text.find(prefix_ + "/share/korvane/"), std::string::npos)
          << p << " does not name this prefix's folder";
    }
    if (!kvtest::HaveTool("man")) continue;
    std::string out;
    EXPECT_EQ(RunCommand("MANWIDTH=80 man -l " + Quote(page) + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("EXIT STATUS"), std::string::npos) << out;
  }
}

TEST_F(InstallTree, DocumentationHoldsTheCopyright) { EXPECT_TRUE(IsFile(prefix_ + "/share/doc/korvane/copyright")); }

// The installed scripts find KORVANE.EXE and the boot code beside them.
TEST_F(InstallTree, InstalledScriptsMakeDisksFromTheInstalledFiles) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  std::string share = prefix_ + "/share/korvane/", work = dir_->File("work"), out;
  ASSERT_EQ(RunCommand("mkdir -p " + Quote(work)), 0);
  ASSERT_EQ(RunCommand("cd " + Quote(work) + " && " + Quote(share + "mkfloppy.sh"), &out), 0) << out;
  ASSERT_EQ(RunCommand("cd " + Quote(work) + " && " + Quote(share + "mkdisk.sh") + " -s 16 disk.img", &out), 0) << out;
  EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(work + "/korvane.img"), &out), 0) << out;
  std::string exe, installed;
  EXPECT_EQ(kvtest::Mtools("mtype", work + "/disk.img", 2048, "::KORVANE.EXE", &exe), 0);
  EXPECT_EQ(RunCommand("cat " + Quote(share + "KORVANE.EXE"), &installed), 0);
  EXPECT_EQ(exe, installed);
}

}  // namespace
