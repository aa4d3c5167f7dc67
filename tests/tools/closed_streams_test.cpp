// korvane and bootable started with standard input, output or error closed: the image opened
// next would take the free descriptor number, and the screen text (or bootable's lines) would
// be written into it, or its bytes read as keys. The image must hold only what the commands
// wrote, keep its size, and pass fsck.fat.
#include <gtest/gtest.h>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

struct tClosedCase {
  const char* What;
  const char* Redirection;
  bool TakesKeys;  // standard input open, with the keys
};

const tClosedCase kClosedCases[] = {
    {"standard output closed", ">&-", true},
    {"standard error closed", "2>&-", true},
    {"both closed", ">&- 2>&-", true},
    {"standard input closed", "<&-", false},
};

TEST(ClosedStreams, KorvaneWritesNothingIntoTheImage) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  for (const tClosedCase& c : kClosedCases) {
    SCOPED_TRACE(c.What);
    ScratchDir Scratch;
    std::string dir = Scratch.Path(), img = dir + "/a.img";
    ASSERT_EQ(Sh("mkfs.fat -C " + img + " 1440").ExitCode, 0);
    Bytes data = Pattern(2000, 3);
    WriteFile(dir + "/x", data);
    ASSERT_TRUE(Mcopy(img, dir + "/x", "/X.TXT"));
    WriteFile(dir + "/keys",
              Bytes{'C', 'O', 'P', 'Y', ' ', 'X', '.', 'T', 'X', 'T', ' ', 'Y', '.', 'T', 'X', 'T', '\r'});
    Bytes before = ReadFile(img);

    std::string input = c.TakesKeys ? " < " + Q(dir + "/keys") : "";
    RunResult r = proof::Run({"/bin/sh", "-c", Q(KorvanePath()) + " " + Q(img) + input + " " + c.Redirection});
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    Bytes after = ReadFile(img);
    ASSERT_EQ(after.size(), before.size());
    std::string got;
    if (c.TakesKeys) {
      ASSERT_TRUE(Mtype(img, "/Y.TXT", &got));
      EXPECT_EQ(got, std::string(data.begin(), data.end()));
      FsckVerdict v = Fsck(img);
      EXPECT_TRUE(v.Ran && v.Problems.empty()) << v.Output;
    } else {
      EXPECT_TRUE(after == before) << "the image was read as keys";
    }
    // and the next start takes the image as it is
    Session s;
    s.Drives = {img};
    s.Lines = {"DIR"};
    Transcript t = RunKorvane(s);
    ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
    EXPECT_NE(t.Outputs[0].find("X.TXT"), std::string::npos) << t.Screen;
  }
}

// bootable's lines cannot go to a closed standard output: that is an error of its own, reported
// with its number, and the floppy stays as it was. With standard error closed it installs the
// boot sector as usual.
TEST(ClosedStreams, BootableWritesOnlyItsBootSector) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  const struct {
    const char* Redirection;
    int ExitCode;
    bool Installs;
  } kCases[] = {{">&-", 9, false}, {"2>&-", 0, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Redirection);
    ScratchDir Scratch;
    std::string dir = Scratch.Path(), img = dir + "/a.img";
    ASSERT_EQ(Sh("mkfs.fat -C -n KORVANE " + img + " 1440").ExitCode, 0);
    Bytes before = ReadFile(img);
    Bytes boot(before.begin(), before.begin() + 512);
    for (size_t i = 62; i < 510; ++i) boot[i] = uint8_t(0x90 + (i & 7));
    WriteFile(dir + "/boot.bin", boot);

    std::string bootable = std::string(KV_BINARY_DIR) + "/bin/bootable";
    RunResult r =
        proof::Run({"/bin/sh", "-c",
                    "KORVANE_FD0=" + Q(img) + " " + Q(bootable) + " " + Q(dir + "/boot.bin") + " a: " + c.Redirection});
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Out << r.Err;
    Bytes after = ReadFile(img);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin() + 512, after.end(), before.begin() + 512));
    if (c.Installs) {
      EXPECT_TRUE(std::equal(after.begin() + 62, after.begin() + 510, boot.begin() + 62));
      FsckVerdict v = Fsck(img);
      EXPECT_TRUE(v.Ran && v.Problems.empty()) << v.Output;
    } else {
      EXPECT_TRUE(after == before);
      EXPECT_NE(r.Err.find("bootable: writing to standard output: Bad file descriptor"), std::string::npos) << r.Err;
    }
  }
}

}  // namespace
