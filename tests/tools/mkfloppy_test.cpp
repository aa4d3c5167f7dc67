// examples/boot/mkfloppy.sh as a user meets it: it makes image files only, so a device, a
// directory or an existing image (unless -f) is refused before anything is written; it finds
// mkfs.fat where Debian puts it (/usr/sbin, outside a user's PATH); it answers --help; and a
// step that fails leaves what was there. The floppies it makes boot in the pc tier.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/peers/fattools.h"

namespace {

using kvtest::RunCommand;

const std::string kMkFloppy = std::string(KV_SOURCE_DIR) + "/examples/boot/mkfloppy.sh";
const std::string kPcBin = KV_PC_BIN;
const std::string kBootable = KV_BOOTABLE;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// The command that makes OUT from the pc tree, with options before it.
std::string Make(const std::string& options, const std::string& out) {
  return Quote(kMkFloppy) + options + " " + Quote(out) + " " + Quote(kPcBin + "/KORVANE.EXE") + " " +
         Quote(kPcBin + "/bootsect.bin") + " " + Quote(kBootable);
}

TEST(MkFloppy, AnswersHelp) {
  for (const char* args : {" --help", " -h"}) {
    std::string out;
    EXPECT_EQ(RunCommand(Quote(kMkFloppy) + args + " 2>/dev/null", &out), 0) << out;
    EXPECT_NE(out.find("usage: "), std::string::npos) << out;
    EXPECT_NE(out.find("-f"), std::string::npos) << out;
  }
}

TEST(MkFloppy, RefusesWhatIsNoImageToMakeAndAnImageThatExists) {
  kvtest::TempDir tmp;
  std::string kept = tmp.File("kept.img"), link = tmp.File("null.img");
  std::ofstream(kept) << "an image that must stay as it is";
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  const struct {
    const char* what;
    std::string target;
    const char* message;
  } cases[] = {
      {"a character device", "/dev/null", "not a regular file"},
      {"a link to a device", link, "not a regular file"},
      {"a directory", tmp.Path(), "not a regular file"},
      {"an existing image", kept, "exists; -f overwrites it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(RunCommand(Make("", c.target), &out), 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(stat(tmp.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Slurp(kept), "an image that must stay as it is");
  }
  // -f with a device is still no image to make.
  std::string out;
  EXPECT_EQ(RunCommand(Make(" -f", "/dev/null"), &out), 1) << out;
  EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
}

// With a PATH that lacks /usr/sbin, as a user's often does, and with -f over an image that is
// there: the floppy is made whole, and fsck.fat and mtools accept it.
TEST(MkFloppy, MakesTheImageWithoutSbinOnThePathAndOverwritesOnlyWithForce) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  kvtest::TempDir tmp;
  std::string img = tmp.File("fd.img"), out;
  std::ofstream(img) << "an old image";
  ASSERT_EQ(RunCommand("env PATH=/usr/bin:/bin " + Make(" -f", img), &out), 0) << out;
  EXPECT_EQ(Slurp(img).size(), 1474560u);
  EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(img), &out), 0) << out;
  EXPECT_EQ(kvtest::Mtools("mdir", img, 0, "-b ::KORVANE.EXE", &out), 0) << out;
}

// A step that fails (mcopy here) leaves the image that was there as it was, and no new one.
TEST(MkFloppy, AFailedStepLeavesWhatWasThere) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  kvtest::TempDir tmp;
  std::string fake = tmp.File("fake");
  ASSERT_EQ(RunCommand("mkdir " + Quote(fake) + " && printf '#!/bin/sh\\nexit 1\\n' > " + Quote(fake + "/mcopy") +
                       " && chmod +x " + Quote(fake + "/mcopy")),
            0);
  std::string kept = tmp.File("kept.img"), fresh = tmp.File("fresh.img"), out;
  std::ofstream(kept) << "an image that must stay as it is";
  EXPECT_NE(RunCommand("PATH=" + Quote(fake) + ":$PATH " + Make(" -f", kept), &out), 0) << out;
  EXPECT_EQ(Slurp(kept), "an image that must stay as it is");
  EXPECT_NE(RunCommand("PATH=" + Quote(fake) + ":$PATH " + Make("", fresh), &out), 0) << out;
  struct stat st;
  EXPECT_NE(stat(fresh.c_str(), &st), 0) << "a half-made image was left";
  EXPECT_EQ(RunCommand("ls " + Quote(tmp.Path()) + " | grep -v -x -e fake -e kept.img", &out), 1) << out;
}

}  // namespace
