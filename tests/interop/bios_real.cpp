// BIOSes and media as real PCs have them, with disks made by mkfs.fat and filled by mcopy: a
// BIOS that does not know function 15h (DOSBox), a hard disk without the LBA extensions whose
// boot sectors give another geometry than the drive's, and floppies of the small standard
// formats whose boot sectors mkfs.fat fills with a geometry no such medium has. korvane must
// find the disks, and what it writes must land where mtools and fsck.fat expect it.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

#define NEED_PEERS() \
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed"

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Part {
  uint32_t Start, Count;
};

// A hard disk of FAT16 primaries made by mkfs.fat (which writes 32 sectors per track and 8 heads
// into their boot sectors), one partition entry each.
void MakeHardDisk(const std::string& img, const std::vector<Part>& parts) {
  uint32_t end = 0;
  for (const Part& p : parts) end = std::max(end, p.Start + p.Count);
  ASSERT_EQ(Sh("truncate -s " + std::to_string(uint64_t(end + 100) * 512) + " " + img).ExitCode, 0);
  Bytes mbr(512);
  for (size_t i = 0; i < parts.size(); i++) {
    std::string cmd = "mkfs.fat -F 16 -s 2 --offset=" + std::to_string(parts[i].Start) + " " + img + " " +
                      std::to_string(parts[i].Count / 2);
    ASSERT_EQ(Sh(cmd).ExitCode, 0) << cmd;
    SetPartition(mbr.data(), int(i), 0x06, parts[i].Start, parts[i].Count, i == 0 ? 0x80 : 0);
  }
  SetSignature(mbr.data());
  std::FILE* f = std::fopen(img.c_str(), "r+b");
  ASSERT_TRUE(f);
  std::fwrite(mbr.data(), 1, 512, f);
  std::fclose(f);
}

std::string Spec(const std::string& img, const Part& p) { return VolumeSpec(img, uint64_t(p.Start) * 512); }

void ExpectClean(const std::string& img, uint64_t start = 0, uint64_t count = 0) {
  FsckVerdict v = Fsck(img, start, count);
  ASSERT_TRUE(v.Ran) << v.Output;
  EXPECT_TRUE(v.Problems.empty()) << v.Output;
}

// A floppy image of `kb` KiB made by mkfs.fat, holding the given files.
std::string MakeFloppy(const std::string& dir, int kb, const std::vector<std::pair<std::string, Bytes>>& files) {
  std::string img = dir + "/a.img";
  EXPECT_EQ(Sh("mkfs.fat -C " + img + " " + std::to_string(kb)).ExitCode, 0);
  for (auto& [name, data] : files) {
    WriteFile(dir + "/" + name, data);
    EXPECT_TRUE(Mcopy(img, dir + "/" + name, "/" + name)) << name;
  }
  return img;
}

// DOSBox answers function 15h with "unknown function"; the drive test then asks function 08h,
// and the floppy and the hard disk are found and used.
TEST(Bios, DisksAreFoundWhenFunction15hIsUnknown) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), hd = dir + "/c.img";
  const Part c{63, 16384};
  MakeHardDisk(hd, {c});
  Bytes data = Pattern(3000, 5);
  std::string fd = MakeFloppy(dir, 1440, {{"A.TXT", data}});

  Session s;
  s.Program = KvDrivePath();
  s.Drives = {"--lack", "15", "--fd0", fd, "--hd0", hd};
  s.Lines = {"DIR A:\\", "COPY A:\\A.TXT C:\\", "DIR C:\\"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  EXPECT_NE(t.Outputs[0].find("A.TXT  "), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[1].find("        1 file(s)"), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[2].find("A.TXT  "), std::string::npos) << t.Screen;
  std::string got;
  ASSERT_TRUE(Mtype(Spec(hd, c), "/A.TXT", &got));
  EXPECT_EQ(got, Str(data));
  ExpectClean(hd, c.Start, c.Count);
}

// Without the extensions every position is a CHS one, and it must be the drive's (63 sectors, 16
// heads), not the 32 and 8 of mkfs.fat's boot sectors: with those, a COPY to C: wrote into D:.
TEST(Bios, HardDiskWithoutExtensionsUsesTheDrivesGeometry) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), hd = dir + "/c.img";
  const Part c{63, 16384}, d{63 + 16384, 16384};
  MakeHardDisk(hd, {c, d});
  Bytes big = Pattern(200000, 11), small = Pattern(700, 12);
  std::string fd = MakeFloppy(dir, 1440, {{"BIG.TXT", big}, {"SMALL.TXT", small}});
  Bytes before = ReadFile(hd);

  Session s;
  s.Program = KvDrivePath();
  s.Drives = {"--noext", "hd0", "--fd0", fd, "--hd0", hd};
  s.Lines = {"COPY A:\\*.TXT C:\\", "MD C:\\SUB",        "COPY C:\\BIG.TXT C:\\SUB",
             "COPY C:\\*.TXT D:\\", "DEL C:\\SMALL.TXT", "DIR D:\\"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  EXPECT_NE(t.Outputs[0].find("        2 file(s)"), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[3].find("        2 file(s)"), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[5].find("BIG.TXT  "), std::string::npos) << t.Screen;
  std::string got;
  ASSERT_TRUE(Mtype(Spec(hd, c), "/BIG.TXT", &got));
  EXPECT_EQ(got, Str(big));
  ASSERT_TRUE(Mtype(Spec(hd, c), "/SUB/BIG.TXT", &got));
  EXPECT_EQ(got, Str(big));
  EXPECT_FALSE(Mtype(Spec(hd, c), "/SMALL.TXT", &got));
  ASSERT_TRUE(Mtype(Spec(hd, d), "/BIG.TXT", &got));
  EXPECT_EQ(got, Str(big));
  ASSERT_TRUE(Mtype(Spec(hd, d), "/SMALL.TXT", &got));
  EXPECT_EQ(got, Str(small));
  ExpectClean(hd, c.Start, c.Count);
  ExpectClean(hd, d.Start, d.Count);
  Bytes after = ReadFile(hd);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + c.Start * 512, before.begin())) << "MBR or gap changed";
  size_t tail = size_t(d.Start + d.Count) * 512;
  EXPECT_TRUE(std::equal(after.begin() + long(tail), after.end(), before.begin() + long(tail)));
}

// The eight floppy formats that mkfs.fat makes (kilobytes), and the sizes of the drives' media.
const int kFormats[] = {160, 180, 320, 360, 720, 1200, 1440, 2880};

// A floppy image made by mkfs.fat with a volume of `kb` KiB, padded (or cut) to `imageKb`.
std::string MakeSizedFloppy(const std::string& dir, int kb, int imageKb,
                            const std::vector<std::pair<std::string, Bytes>>& files) {
  std::string img = MakeFloppy(dir, kb, files);
  EXPECT_EQ(Sh("truncate -s " + std::to_string(imageKb * 1024) + " " + img).ExitCode, 0);
  return img;
}

// mkfs.fat's 160K, 180K and 320K floppies say 16 sectors per track and two heads; the medium has
// 8 or 9 sectors per track and one or two sides, and that is how the drive reads it. A volume of
// a standard format in an image of a bigger drive's size is that format's medium in that drive:
// the drive reads it by the medium's geometry, not by the image's size. Every sector of every
// command must land where mtools and fsck.fat find it.
struct Padded {
  int Volume, Image;  // KiB
};

std::vector<Padded> EveryPaddedFormat() {
  std::vector<Padded> v;
  for (int vol : kFormats)
    for (int img : kFormats)
      if (img >= vol) v.push_back({vol, img});
  return v;
}

class PaddedFloppy : public ::testing::TestWithParam<Padded> {};

TEST_P(PaddedFloppy, IsReadAndWrittenByItsFormatsGeometry) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path();
  Bytes text = Pattern(9000, 21), note = Pattern(300, 22);
  std::string fd = MakeSizedFloppy(dir, GetParam().Volume, GetParam().Image, {{"TEXT.TXT", text}, {"NOTE.TXT", note}});

  Session s;
  s.Drives = {"--fd0", fd};
  s.Lines = {"TYPE A:\\NOTE.TXT", "COPY A:\\TEXT.TXT A:\\COPY.TXT",
             "MD A:\\SUB",        "COPY A:\\*.TXT A:\\SUB",
             "DEL A:\\NOTE.TXT",  "DIR A:\\SUB"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  EXPECT_EQ(t.Outputs[0].substr(0, 9 + note.size()), "NOTE.TXT\n" + Str(note)) << t.Screen;
  EXPECT_NE(t.Outputs[1].find("        1 file(s)"), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[3].find("        3 file(s)"), std::string::npos) << t.Screen;
  std::string got;
  ASSERT_TRUE(Mtype(fd, "/COPY.TXT", &got));
  EXPECT_EQ(got, Str(text));
  for (const char* name : {"/SUB/TEXT.TXT", "/SUB/COPY.TXT"}) {
    ASSERT_TRUE(Mtype(fd, name, &got)) << name;
    EXPECT_EQ(got, Str(text)) << name;
  }
  ASSERT_TRUE(Mtype(fd, "/SUB/NOTE.TXT", &got));
  EXPECT_EQ(got, Str(note));
  EXPECT_FALSE(Mtype(fd, "/NOTE.TXT", &got));
  ExpectClean(fd);
}

INSTANTIATE_TEST_SUITE_P(Formats, PaddedFloppy, ::testing::ValuesIn(EveryPaddedFormat()), [](const auto& info) {
  return std::to_string(info.param.Volume) + "Kin" + std::to_string(info.param.Image) + "K";
});

// A volume that fills no standard format, in an image of a drive's size (or one cut short of
// what its boot sector claims), gives no geometry that the medium could confirm: the drive reads
// the medium by its own, so files read true, and nothing is written, since the boot sector
// disagrees with the medium.
class UnconfirmedFloppy : public ::testing::TestWithParam<Padded> {};

TEST_P(UnconfirmedFloppy, IsReadTrueAndNeverWritten) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path();
  Bytes text = Pattern(9000, 31), note = Pattern(300, 32);
  std::string fd = MakeSizedFloppy(dir, GetParam().Volume, GetParam().Image, {{"TEXT.TXT", text}, {"NOTE.TXT", note}});
  Bytes before = ReadFile(fd);

  Session s;
  s.Drives = {"--fd0", fd};
  s.Lines = {"TYPE A:\\TEXT.TXT", "COPY A:\\NOTE.TXT A:\\COPY.TXT", "MD A:\\SUB", "DEL A:\\NOTE.TXT", "DIR A:\\"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  EXPECT_EQ(t.Outputs[0].substr(0, 9 + text.size()), "TEXT.TXT\n" + Str(text)) << t.Screen;
  EXPECT_NE(t.Outputs[1].find("Error"), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[2].find("Error"), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[3].find("Error"), std::string::npos) << t.Screen;
  EXPECT_NE(t.Outputs[4].find("NOTE.TXT"), std::string::npos) << t.Screen;
  EXPECT_EQ(t.Outputs[4].find("COPY.TXT"), std::string::npos) << t.Screen;
  EXPECT_TRUE(ReadFile(fd) == before) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnconfirmedFloppy,
                         ::testing::Values(Padded{1000, 1440}, Padded{400, 720}, Padded{2000, 2880}, Padded{1440, 720},
                                           Padded{2880, 1440}),
                         [](const auto& info) {
                           return std::to_string(info.param.Volume) + "Kin" + std::to_string(info.param.Image) + "K";
                         });

// A boot sector that claims more than the 160K medium under it can hold: 60,000 sectors (whose
// FAT cannot hold their clusters: the mount refuses it), or a 1.44M volume cut to 160K (no
// geometry the medium confirms, not even the drive's own). Every command says Error, and the
// image is never written: an MD used to write "." and ".." into the middle of the root.
TEST(Bios, FloppyClaimingMoreThanItsMediumIsNeverWritten) {
  NEED_PEERS();
  for (bool IsCut : {false, true}) {
    ScratchDir Scratch;
    std::string dir = Scratch.Path();
    Bytes note = Pattern(300, 51);
    std::string fd = MakeSizedFloppy(dir, IsCut ? 1440 : 160, 160, {{"NOTE.TXT", note}});
    if (!IsCut) {
      Bytes img = ReadFile(fd);
      img[19] = uint8_t(60000 & 0xFF), img[20] = uint8_t(60000 >> 8);
      ASSERT_TRUE(WriteFile(fd, img));
    }
    Bytes before = ReadFile(fd);
    Session s;
    s.Drives = {"--fd0", fd};
    s.Lines = {"MD A:\\SUB", "COPY A:\\NOTE.TXT A:\\COPY.TXT", "DIR A:\\"};
    Transcript t = RunKorvane(s);
    ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
    ASSERT_TRUE(t.AllFound) << t.Screen;
    for (const std::string& out : t.Outputs) EXPECT_NE(out.find("Error"), std::string::npos) << IsCut << t.Screen;
    EXPECT_TRUE(ReadFile(fd) == before) << IsCut << ": the image changed";
  }
}

// An image of no drive's size is no real floppy: the virtual PC's drive reads it by its boot
// sector's geometry, which the medium then confirms, and it is read and written.
TEST(Bios, FloppyImageOfNoStandardSizeIsWritten) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path();
  Bytes text = Pattern(9000, 41);
  std::string fd = MakeFloppy(dir, 1000, {{"TEXT.TXT", text}});

  Session s;
  s.Drives = {"--fd0", fd};
  s.Lines = {"COPY A:\\TEXT.TXT A:\\COPY.TXT", "MD A:\\SUB"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  EXPECT_NE(t.Outputs[0].find("        1 file(s)"), std::string::npos) << t.Screen;
  std::string got;
  ASSERT_TRUE(Mtype(fd, "/COPY.TXT", &got));
  EXPECT_EQ(got, Str(text));
  ExpectClean(fd);
}

}  // namespace
