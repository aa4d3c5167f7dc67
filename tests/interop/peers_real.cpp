// Disks made by the peers with options our own fixtures do not use: mformat's floppy formats and
// hard-disk volumes (its own cluster, root and reserved sizes), mkfs.fat with unusual cluster
// sizes, reserved areas, FAT counts, root sizes, hidden sectors and bad clusters, partition tables
// made by sfdisk and parted with primaries and logical partitions of every FAT type, on a drive
// with and without the BIOS disk extensions, and on two disks at once. One session of the
// everyday commands runs on each; then mtools must see what korvane said it did, fsck.fat must
// find nothing wrong, and no byte outside the volume's partition entry may have changed. FAT32
// volumes are read and never written: byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

std::string Text(size_t n, uint32_t seed) { return TextPattern(n, seed, 60); }

struct ForeignDisk {
  const char* Name;
  std::string Make;    // shell commands that make the image $I (an empty file of Size bytes)
  uint32_t Size;       // bytes
  bool Floppy;         // attached as A:, else as the hard disk 80h
  bool NoExt;          // the hard disk lacks the BIOS disk extensions
  char Letter;         // the volume under test
  uint32_t Start;      // its first sector (0 on a floppy)
  uint32_t Sectors;    // its partition entry's size (the image's on a floppy)
  bool Judged = true;  // fsck.fat can check it (it takes 1 or 2 FATs only)
  uint32_t Made = 0;   // the sectors its boot sector claims, when more than its entry holds
};

// One sfdisk table: two primaries (06, 01) and an extended partition (0F) with two logical ones
// (04, 0E). C: is the first primary, D: and E: the logicals in chain order, F: the second primary.
const char kLayout[] = "printf 'label: dos\\nstart=63, size=12000, type=6\\nstart=12063, size=4000, type=1\\n"
                       "start=16063, type=f\\nstart=16126, size=9000, type=4\\nstart=25189, size=8000, type=e\\n' | "
                       "sfdisk -q $I && ";
const char kMkfsLayout[] =
    "mkfs.fat -F 16 -s 2 -h 63 --offset 63 $I 6000 && mkfs.fat -F 12 -s 1 --offset 12063 $I 2000 && "
    "mkfs.fat -F 16 -s 1 -R 5 --offset 16126 $I 4500 && mkfs.fat -F 12 -s 4 -f 1 --offset 25189 $I 4000";

// A fuller table: Linux and swap partitions (83, 82) filled with bytes that must stay, a
// primary FAT16 (06), and an extended partition of type 05 whose chain holds a FAT32 volume (0B),
// another Linux partition and four FAT12/FAT16 ones (01, 04, 0E, 06), the 0E one made 200 sectors
// longer than its entry. C: is the primary, D: the FAT32 logical, E: to H: the others in chain
// order.
const char kFullLayout[] =
    "printf 'label: dos\\nstart=2048, size=4096, type=83\\nstart=6144, size=10000, type=6\\n"
    "start=16144, size=100000, type=5\\nstart=116144, size=4096, type=82\\nstart=18192, size=70000, type=b\\n"
    "start=90240, size=2048, type=83\\nstart=94336, size=4000, type=1\\nstart=100432, size=5000, type=4\\n"
    "start=107480, size=4000, type=e\\nstart=113528, size=2500, type=6\\n' | sfdisk -q $I && "
    "for at in 2048:4096 90240:2048 116144:4096; do yes KEEP | head -c $((${at#*:} * 512)) | "
    "dd of=$I bs=512 seek=${at%:*} conv=notrunc status=none; done && "
    "mkfs.fat -F 16 -s 1 --offset 6144 $I 5000 && mkfs.fat -F 32 -s 1 --offset 18192 $I 35000 && "
    "mkfs.fat -F 12 --offset 94336 $I 2000 && mkfs.fat -F 12 -s 2 --offset 100432 $I 2500 && "
    "mkfs.fat -F 16 -s 1 --offset 107480 $I 2100 && mkfs.fat -F 12 -s 1 --offset 113528 $I 1250";

std::vector<ForeignDisk> Disks() {
  const uint32_t kMB = 1024 * 1024;
  std::vector<ForeignDisk> d = {
      {"mformat_160K", "mformat -C -f 160 -i $I ::", 163840, true, false, 'A', 0, 320},
      {"mformat_180K", "mformat -C -f 180 -i $I ::", 184320, true, false, 'A', 0, 360},
      {"mformat_320K", "mformat -C -f 320 -i $I ::", 327680, true, false, 'A', 0, 640},
      {"mformat_1200K", "mformat -C -f 1200 -i $I ::", 1228800, true, false, 'A', 0, 2400},
      {"mformat_2880K", "mformat -C -f 2880 -i $I ::", 2949120, true, false, 'A', 0, 5760},
      {"mformat_720K_c4_r2", "mformat -C -f 720 -c 4 -r 2 -i $I ::", 737280, true, false, 'A', 0, 1440},
      {"mkfs_1440K_s1", "mkfs.fat -F 12 -s 1 $I", 1474560, true, false, 'A', 0, 2880},
      {"mkfs_1440K_R7_f1", "mkfs.fat -F 12 -R 7 -f 1 $I", 1474560, true, false, 'A', 0, 2880},
      {"mkfs_1440K_r16_h99_a", "mkfs.fat -F 12 -r 16 -h 99 -a $I", 1474560, true, false, 'A', 0, 2880},
      {"mkfs_1440K_bad_first_clusters",
       "printf '17\\n18\\n19\\n20\\n21\\n' > $I.bad && mkfs.fat -F 12 -s 1 -l $I.bad $I", 1474560, true, false, 'A', 0,
       2880},
      {"mkfs_1440K_f3", "mkfs.fat -F 12 -f 3 $I", 1474560, true, false, 'A', 0, 2880, false},
      {"mkfs_1440K_geometry_4x9", "mkfs.fat -F 12 -g 4/9 $I", 1474560, true, false, 'A', 0, 2880},
      {"mkfs_720K_geometry_255x63", "mkfs.fat -F 12 -g 255/63 $I", 737280, true, false, 'A', 0, 1440},
      {"mkfs_8M_F12_s64", "mkfs.fat -F 12 -s 64 $I", 8 * kMB, true, false, 'A', 0, 16384},
      {"mkfs_15M_F12", "mkfs.fat -F 12 $I", 15 * kMB, true, false, 'A', 0, 30720},
      {"mkfs_4M_F16_s1_R33_r48", "mkfs.fat -F 16 -s 1 -R 33 -r 48 $I", 4 * kMB + 200 * 1024, true, false, 'A', 0, 8592},
      {"mformat_hd_type04_c4_R4",
       "printf 'label: dos\\nstart=63, size=20000, type=4\\n' | sfdisk -q $I && "
       "mformat -i $I@@32256 -T 20000 -h 16 -s 63 -H 63 -c 4 -r 64 -R 4 ::",
       11 * kMB, false, false, 'C', 63, 20000},
      {"mformat_hd_255heads_noext",
       "printf 'label: dos\\nstart=63, size=20000, type=6\\n' | sfdisk -q $I && "
       "mformat -i $I@@32256 -T 20000 -h 255 -s 63 -H 63 -c 1 ::",
       11 * kMB, false, true, 'C', 63, 20000},
      {"mkfs_hd_type06_s4_noext",
       "printf 'label: dos\\nstart=2048, size=30000, type=6\\n' | sfdisk -q $I && "
       "mkfs.fat -F 16 -s 4 --offset 2048 $I 15000",
       17 * kMB, false, true, 'C', 2048, 30000},
  };
  const std::string layout = std::string(kLayout) + kMkfsLayout;
  const uint32_t layoutSize = 17 * kMB;
  for (bool noext : {false, true}) {
    d.push_back({"", layout, layoutSize, false, noext, 'C', 63, 12000});
    d.back().Name = noext ? "sfdisk_C_type06_noext" : "sfdisk_C_type06";
    d.push_back({"", layout, layoutSize, false, noext, 'D', 16126, 9000});
    d.back().Name = noext ? "sfdisk_D_logical04_noext" : "sfdisk_D_logical04";
    d.push_back({"", layout, layoutSize, false, noext, 'E', 25189, 8000});
    d.back().Name = noext ? "sfdisk_E_logical0E_f1_noext" : "sfdisk_E_logical0E_f1";
    d.push_back({"", layout, layoutSize, false, noext, 'F', 12063, 4000});
    d.back().Name = noext ? "sfdisk_F_type01_noext" : "sfdisk_F_type01";
  }
  const std::string full = kFullLayout;
  const uint32_t fullSize = 60 * kMB;
  d.push_back({"sfdisk_full_C_type06", full, fullSize, false, false, 'C', 6144, 10000});
  d.push_back({"sfdisk_full_E_logical01", full, fullSize, false, false, 'E', 94336, 4000});
  d.push_back({"sfdisk_full_G_logical0E_short_noext", full, fullSize, false, true, 'G', 107480, 4000, true, 4200});
  d.push_back({"sfdisk_full_H_logical06_fat12", full, fullSize, false, false, 'H', 113528, 2500});
  return d;
}

void PrintTo(const ForeignDisk& k, std::ostream* os) { *os << k.Name; }

class Foreign : public ::testing::TestWithParam<ForeignDisk> {};

TEST_P(Foreign, CommandsAgreeWithThePeers) {
  const ForeignDisk& k = GetParam();
  if (!HavePeers() || !HaveTool("mformat") || !HaveTool("sfdisk"))
    GTEST_SKIP() << "needs mtools, dosfstools and sfdisk (fdisk) installed";
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/disk.img";
  ASSERT_EQ(Sh("truncate -s " + std::to_string(k.Size) + " " + img).ExitCode, 0);
  RunResult made = Sh("export MTOOLS_SKIP_CHECK=1 I=" + img + "; " + k.Make);
  ASSERT_EQ(made.ExitCode, 0) << made.Out;
  const std::string spec = VolumeSpec(img, uint64_t(k.Start) * 512);
  const std::string hello = Text(900, 1), other = Text(5000, 2);
  ASSERT_TRUE(WriteFile(dir + "/hello", Bytes(hello.begin(), hello.end())));
  ASSERT_TRUE(WriteFile(dir + "/other", Bytes(other.begin(), other.end())));
  ASSERT_TRUE(Mcopy(spec, dir + "/hello", "/HELLO.TXT"));
  ASSERT_TRUE(Mcopy(spec, dir + "/other", "/OTHER.TXT"));
  ASSERT_TRUE(Mmd(spec, "/SUB"));
  const Bytes before = ReadFile(img);

  const std::string x = std::string(1, k.Letter) + ":\\";
  Session s;
  if (k.NoExt) s.Drives = {"--noext", "hd0"};
  s.Program = k.NoExt ? KvDrivePath() : "";
  s.Drives.insert(s.Drives.end(), {k.Floppy ? "--fd0" : "--hd0", img});
  s.Lines = {"DIR " + x,
             "TYPE " + x + "HELLO.TXT",
             "COPY " + x + "HELLO.TXT " + x + "H2.TXT",
             "MD " + x + "NEW",
             "COPY " + x + "OTHER.TXT " + x + "NEW\\H3.TXT",
             "MD " + x + "GONE",
             "RD " + x + "GONE",
             "COPY " + x + "H2.TXT " + x + "SUB",
             "DEL " + x + "HELLO.TXT",
             "ATTRIB +R " + x + "H2.TXT",
             "DIR " + x + "NEW"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;
  for (size_t i = 0; i < o.size(); i++) EXPECT_FALSE(Has(o[i], "rror")) << s.Lines[i] << ":\n" << o[i];
  auto listed = ParseDir(o[0]);
  EXPECT_TRUE(listed.count("HELLO.TXT") && listed["HELLO.TXT"].Size == hello.size()) << o[0];
  EXPECT_TRUE(listed.count("SUB") && listed["SUB"].IsDir) << o[0];
  EXPECT_EQ(o[1].substr(0, hello.size() + 11), "HELLO.TXT\n" + hello + "\n") << o[1];
  EXPECT_TRUE(ParseDir(o[10]).count("H3.TXT")) << o[10];

  std::string got;
  EXPECT_TRUE(Mtype(spec, "/H2.TXT", &got) && got == hello) << "H2.TXT";
  EXPECT_TRUE(Mtype(spec, "/NEW/H3.TXT", &got) && got == other) << "NEW/H3.TXT";
  EXPECT_TRUE(Mtype(spec, "/SUB/H2.TXT", &got) && got == hello) << "SUB/H2.TXT";
  auto root = Mdir(spec, "/");
  EXPECT_EQ(root.count("HELLO.TXT") + root.count("GONE"), 0u);
  EXPECT_TRUE(root.count("NEW") && root["NEW"].IsDir);
  EXPECT_TRUE(Has(Mattrib(spec, "/H2.TXT"), "R"));
  if (k.Judged) {
    FsckVerdict v = Fsck(img, k.Start, k.Floppy ? 0 : std::max(k.Sectors, k.Made));
    EXPECT_TRUE(v.Ran && v.Problems.empty()) << v.Output;
  }
  const Bytes after = ReadFile(img);
  ASSERT_EQ(after.size(), before.size());
  const size_t from = size_t(k.Start) * 512, to = from + size_t(k.Sectors) * 512;
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + from, before.begin()) &&
              std::equal(after.begin() + to, after.end(), before.begin() + to))
      << "a byte outside the volume's partition entry changed";
}

INSTANTIATE_TEST_SUITE_P(Disks, Foreign, ::testing::ValuesIn(Disks()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two hard disks partitioned by parted (1 MiB aligned, each a primary and an extended partition
// of logical ones) carry C: and D: (the primaries of 80h and 81h), E: and F: (the logicals of
// 80h, F: a FAT32 volume) and G: (the logical of 81h). Files copied from drive to drive and from
// disk to disk arrive whole, mtools and fsck.fat agree, and every byte outside the written
// volumes' partition entries stays.
TEST(PartedDisks, CopiesBetweenDrivesAndDisks) {
  if (!HavePeers() || !HaveTool("parted")) GTEST_SKIP() << "needs mtools, dosfstools and parted installed";
  ScratchDir Scratch;
  const std::string dir = Scratch.Path(), d0 = dir + "/hd0.img", d1 = dir + "/hd1.img";
  const std::string make = "truncate -s 40M " + d0 + " " + d1 +
                           " && "
                           "parted -s " +
                           d0 +
                           " mklabel msdos mkpart primary fat16 1MiB 11MiB mkpart extended 11MiB 39MiB "
                           "mkpart logical fat16 12MiB 20MiB mkpart logical fat32 21MiB 38MiB && "
                           "parted -s " +
                           d1 +
                           " mklabel msdos mkpart primary fat16 1MiB 9MiB mkpart extended 10MiB 30MiB "
                           "mkpart logical fat16 11MiB 14MiB && "
                           "mkfs.fat -F 16 --offset 2048 " +
                           d0 + " 10240 && mkfs.fat -F 16 -s 1 --offset 24576 " + d0 +
                           " 8192 && "
                           "mkfs.fat -F 32 -s 1 --offset 43008 " +
                           d0 + " 17408 && mkfs.fat -F 16 -s 1 --offset 2048 " + d1 +
                           " 8192 && "
                           "mkfs.fat -F 12 --offset 22528 " +
                           d1 + " 3072";
  RunResult made = Sh(make);
  ASSERT_EQ(made.ExitCode, 0) << made.Out;
  const uint32_t c = 2048, e = 24576, d = 2048, g = 22528;  // partition starts, by parted
  auto at = [](const std::string& img, uint32_t start) { return VolumeSpec(img, uint64_t(start) * 512); };
  const std::string hello = Text(1200, 4), big = Text(70000, 5);
  ASSERT_TRUE(WriteFile(dir + "/hello", Bytes(hello.begin(), hello.end())));
  ASSERT_TRUE(WriteFile(dir + "/big", Bytes(big.begin(), big.end())));
  ASSERT_TRUE(Mcopy(at(d0, c), dir + "/hello", "/HELLO.TXT"));
  ASSERT_TRUE(Mcopy(at(d1, g), dir + "/big", "/BIG.TXT"));
  const Bytes before0 = ReadFile(d0), before1 = ReadFile(d1);

  Session s;
  s.Drives = {"--hd0", d0, "--hd1", d1};
  s.Lines = {"COPY C:\\HELLO.TXT D:\\",
             "COPY G:\\BIG.TXT D:\\",
             "COPY D:\\BIG.TXT E:\\B2.TXT",
             "COPY E:\\B2.TXT C:\\",
             "MD G:\\SUB",
             "COPY C:\\*.* G:\\SUB",
             "DEL D:\\BIG.TXT",
             "COPY C:\\B2.TXT F:\\"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;
  for (size_t i = 0; i < 7; i++) EXPECT_FALSE(Has(o[i], "Error")) << s.Lines[i] << ":\n" << o[i];
  EXPECT_TRUE(Has(o[5], "        2 file(s)")) << o[5];
  EXPECT_TRUE(Has(o[7], "Error")) << "F: is FAT32, read only:\n" << o[7];

  std::string got;
  EXPECT_TRUE(Mtype(at(d1, d), "/HELLO.TXT", &got) && got == hello);
  EXPECT_EQ(Mdir(at(d1, d), "/").count("BIG.TXT"), 0u);
  EXPECT_TRUE(Mtype(at(d0, e), "/B2.TXT", &got) && got == big);
  EXPECT_TRUE(Mtype(at(d0, c), "/B2.TXT", &got) && got == big);
  EXPECT_TRUE(Mtype(at(d1, g), "/SUB/B2.TXT", &got) && got == big);
  EXPECT_TRUE(Mtype(at(d1, g), "/SUB/HELLO.TXT", &got) && got == hello);
  struct Part {
    const std::string* Img;
    uint32_t Start, Sectors;
  };
  for (const Part& p : {Part{&d0, c, 20480}, Part{&d0, e, 16384}, Part{&d1, d, 16384}, Part{&d1, g, 6144}}) {
    FsckVerdict v = Fsck(*p.Img, p.Start, p.Sectors);
    EXPECT_TRUE(v.Ran && v.Problems.empty()) << *p.Img << "@" << p.Start << ":\n" << v.Output;
  }
  // Outside C: and E: on 80h, and outside D: and G: on 81h, nothing changed (F: included).
  auto sameOutside = [](const Bytes& a, const Bytes& b, std::vector<std::pair<uint32_t, uint32_t>> parts) {
    if (a.size() != b.size()) return false;
    for (size_t sector = 0; sector < a.size() / 512; sector++) {
      bool inside = false;
      for (auto& [start, n] : parts) inside |= sector >= start && sector < start + n;
      if (!inside && !std::equal(a.begin() + sector * 512, a.begin() + sector * 512 + 512, b.begin() + sector * 512))
        return false;
    }
    return true;
  };
  EXPECT_TRUE(sameOutside(before0, ReadFile(d0), {{c, 20480}, {e, 16384}}));
  EXPECT_TRUE(sameOutside(before1, ReadFile(d1), {{d, 16384}, {g, 6144}}));
}

// Without the BIOS disk extensions a hard disk of 16 heads and 63 sectors reaches 1024 cylinders:
// 1,032,192 sectors. A volume that begins below that limit and ends beyond it is used where the
// drive reaches it: a copy that needs a cluster past the limit fails, and a cylinder number never
// wraps round to the start of the disk. Outside C: and D: (the second volume, below as e), every
// sector stays.
TEST(PastTheCylinderLimit, TransfersFailWithoutWrappingRound) {
  if (!HavePeers() || !HaveTool("sfdisk")) GTEST_SKIP() << "needs mtools, dosfstools and sfdisk (fdisk) installed";
  ScratchDir Scratch;
  const std::string dir = Scratch.Path(), img = dir + "/hd.img";
  const uint32_t c = 2048, cSize = 20000, e = 1025000, eSize = 14000, limit = 1024u * 16 * 63;
  RunResult made = Sh("truncate -s 600M " + img +
                      " && printf 'label: dos\\nstart=2048, size=20000, type=6\\n"
                      "start=1025000, size=14000, type=6\\n' | sfdisk -q " +
                      img + " && mkfs.fat -F 16 -s 1 --offset 2048 " + img + " 10000 && " +
                      "mkfs.fat -F 12 -s 4 --offset 1025000 " + img + " 7000");
  ASSERT_EQ(made.ExitCode, 0) << made.Out;
  // BIG.TXT runs from the start of D:'s data area to past the limit.
  const std::string big = Text(3800000, 6), small = Text(70000, 7);
  ASSERT_TRUE(WriteFile(dir + "/big", Bytes(big.begin(), big.end())));
  ASSERT_TRUE(WriteFile(dir + "/small", Bytes(small.begin(), small.end())));
  ASSERT_TRUE(Mcopy(VolumeSpec(img, uint64_t(e) * 512), dir + "/big", "/BIG.TXT"));
  ASSERT_TRUE(Mcopy(VolumeSpec(img, uint64_t(c) * 512), dir + "/small", "/SMALL.TXT"));
  ASSERT_GT(e + 40 + big.size() / 512, limit);
  auto digest = [&](uint32_t from, uint32_t to) {
    return Sh("dd if=" + img + " bs=512 skip=" + std::to_string(from) + " count=" + std::to_string(to - from) +
              " status=none | sha256sum")
        .Out;
  };
  const uint32_t end = 600u * 2048;
  const std::string before = digest(0, c) + digest(c + cSize, e) + digest(e + eSize, end);

  Session s;
  s.Program = KvDrivePath();
  s.Drives = {"--noext", "hd0", "--hd0", img};
  s.Lines = {"COPY D:\\BIG.TXT C:\\", "COPY C:\\SMALL.TXT D:\\", "COPY C:\\SMALL.TXT C:\\S2.TXT", "DIR D:\\"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;
  EXPECT_TRUE(Has(o[0], "BIG.TXT Error")) << o[0];
  EXPECT_TRUE(Has(o[1], "SMALL.TXT Error")) << o[1];
  EXPECT_TRUE(Has(o[2], "        1 file(s)")) << o[2];
  auto listed = ParseDir(o[3]);
  EXPECT_TRUE(listed.count("BIG.TXT") && !listed.count("SMALL.TXT")) << o[3];
  EXPECT_EQ(digest(0, c) + digest(c + cSize, e) + digest(e + eSize, end), before)
      << "a sector outside C: and D: changed";
  EXPECT_EQ(Mdir(VolumeSpec(img, uint64_t(c) * 512), "/").count("BIG.TXT"), 0u) << "the failed copy was kept";
  EXPECT_EQ(Mdir(VolumeSpec(img, uint64_t(e) * 512), "/").count("SMALL.TXT"), 0u) << "the failed copy was kept";
  std::string got;
  EXPECT_TRUE(Mtype(VolumeSpec(img, uint64_t(c) * 512), "/S2.TXT", &got) && got == small);
  for (auto [start, n] : {std::pair<uint32_t, uint32_t>{c, cSize}, {e, eSize}}) {
    FsckVerdict v = Fsck(img, start, n);
    EXPECT_TRUE(v.Ran && v.Problems.empty()) << start << ":\n" << v.Output;
  }
}

// Floppies that korvane does not mount, and so never writes: sectors other than 512 bytes, and a
// fixed root whose entry count does not fill whole sectors (mkfs.fat -r 1000 writes one), which
// puts the data area where the readers disagree: mtools rounds the root's sectors down, fsck.fat
// and Linux refuse the volume.
struct RefusedDisk {
  const char* Name;
  const char* Options;  // mkfs.fat's, for a 1.44 MB image
};
void PrintTo(const RefusedDisk& k, std::ostream* os) { *os << k.Name; }

class Refused : public ::testing::TestWithParam<RefusedDisk> {};

TEST_P(Refused, IsNotMountedNorWritten) {
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed";
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/a.img";
  ASSERT_EQ(Sh(std::string("mkfs.fat ") + GetParam().Options + " -C " + img + " 1440").ExitCode, 0);
  const std::string hello = Text(300, 3);
  ASSERT_TRUE(WriteFile(dir + "/hello", Bytes(hello.begin(), hello.end())));
  ASSERT_TRUE(Mcopy(img, dir + "/hello", "/HELLO.TXT"));
  const Bytes before = ReadFile(img);
  Session s;
  s.Drives = {"--fd0", img};
  s.Lines = {"DIR A:\\", "MD A:\\NEW", "COPY A:\\HELLO.TXT A:\\X.TXT", "DEL A:\\HELLO.TXT"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  for (size_t i = 0; i < t.Outputs.size(); i++)
    EXPECT_TRUE(Has(t.Outputs[i], "Error")) << s.Lines[i] << ":\n" << t.Outputs[i];
  EXPECT_TRUE(ReadFile(img) == before) << "korvane wrote to a volume it cannot take";
}

INSTANTIATE_TEST_SUITE_P(Floppies, Refused,
                         ::testing::Values(RefusedDisk{"root_1000_entries", "-F 12 -r 1000"},
                                           RefusedDisk{"root_17_entries", "-F 12 -r 17"},
                                           RefusedDisk{"root_250_entries_s1", "-F 12 -r 250 -s 1"},
                                           RefusedDisk{"sectors_1024", "-S 1024"},
                                           RefusedDisk{"sectors_4096", "-S 4096"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
