// Volumes of shapes the other interop tests leave out (64 KB clusters, a superfloppy with hidden
// sectors, mformat's hard-disk volume without a partition table, a partition past 4 GB, a DMF
// floppy, FAT32 read only), filled by mtools as a user fills a disk: long names, 8.3 names of
// every punctuation character mtools keeps, a volume label, deleted entries, hidden, system and
// read-only files, empty files, files of exactly one cluster and one byte more, a tree ten deep and
// a directory of a few hundred files with deleted ones between them. korvane's listings must be
// mdir's, its TYPE mtype's; every writing command runs in a session of its own and fsck.fat judges
// the volume after each. On FAT32 every change says Error and the image stays byte for byte.
// Beside them, volumes korvane does not take (sectors other than 512 bytes, an Atari boot
// sector): every command says Error and nothing is written.
#include <gtest/gtest.h>

#include <fstream>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

// Lines of 61 bytes: their ends fall at another place in every sector.
std::string Text(size_t n, uint32_t seed) { return TextPattern(n, seed, 61); }

std::string Q(const std::string& s) { return "'" + s + "'"; }

const char kMt[] = "export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null; ";
const char kLabel[] = "AUDIT";
const char kDeep[] = "D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10";

struct Shape {
  const char* Name;
  std::string Make;  // shell commands that make the image $I, an empty file of Size bytes
  uint64_t Size;
  bool Floppy;       // attached as A:, else as the hard disk 80h
  char Letter;       // the volume under test
  uint32_t Start;    // its first sector
  uint32_t Sectors;  // its sectors (0: the image's)
  bool Fat32 = false;
  uint32_t Many = 300;  // files in MANY, at least 101
};

std::vector<Shape> Shapes() {
  const uint64_t kMB = 1024 * 1024;
  return {
      {"floppy_1440", "mkfs.fat -C $I 1440", 0, true, 'A', 0, 0},
      {"floppy_360_mformat", "mformat -C -f 360 -i $I ::", 0, true, 'A', 0, 0, false, 110},
      {"floppy_dmf_1680", "mformat -C -t 80 -h 2 -s 21 -i $I ::", 0, true, 'A', 0, 0},
      {"floppy_2880_clusters_8k", "mformat -C -f 2880 -c 16 -i $I ::", 0, true, 'A', 0, 0, false, 110},
      {"superfloppy_fat16_64k_clusters", "mkfs.fat -F 16 -s 128 $I", 2048 * kMB, false, 'C', 0, 0},
      {"superfloppy_fat12_64k_clusters", "mkfs.fat -F 12 -s 128 $I", 128 * kMB, false, 'C', 0, 0},
      {"superfloppy_fat16_hidden_63", "mkfs.fat -F 16 -h 63 $I", 64 * kMB, false, 'C', 0, 0},
      {"superfloppy_mformat", "mformat -t 100 -h 16 -s 32 -i $I ::", 100 * 16 * 32 * 512, false, 'C', 0, 0},
      {"partition_past_4g",
       "printf 'label: dos\\nstart=2048, size=20000, type=6\\nstart=9000000, size=100000, type=e\\n' | sfdisk -q $I && "
       "mkfs.fat -F 16 --offset 2048 $I 10000 && mkfs.fat -F 16 --offset 9000000 $I 50000",
       5120 * kMB, false, 'D', 9000000, 100000},
      {"fat32_superfloppy", "mkfs.fat -F 32 -s 1 $I", 40 * kMB, false, 'C', 0, 0, true},
      {"fat32_mformat", "mformat -F -t 80 -h 64 -s 32 -i $I ::", 80 * 64 * 32 * 512, false, 'C', 0, 0, true},
  };
}

void PrintTo(const Shape& k, std::ostream* os) { *os << k.Name; }

uint32_t ClusterBytes(const std::string& img, uint32_t start) {
  std::ifstream f(img, std::ios::binary);
  f.seekg(std::streamoff(start) * 512);
  unsigned char b[14] = {};
  f.read(reinterpret_cast<char*>(b), sizeof b);
  return uint32_t(b[11] | b[12] << 8) * b[13];
}

std::string Digest(const std::string& img) { return Sh("sha256sum < " + Q(img)).Out; }

// The files that mcopy puts on the volume, by their names on the host (and so their long names).
std::map<std::string, std::string> RootFiles(uint32_t cluster) {
  return {{"HELLO.TXT", Text(5000, 1)},
          {"EMPTY.TXT", ""},
          {"CLUS.TXT", Text(cluster, 2)},
          {"CLUS1.TXT", Text(cluster + 1, 3)},
          {"HID.TXT", "hidden\n"},
          {"SYS.TXT", "system\n"},
          {"RO.TXT", "read only\n"},
          {"DELME.TXT", "deleted\n"},
          {"A long file name.text", Text(300, 4)},
          {"lower.txt", "low\n"},
          {"NOEXT", "no extension\n"},
          {"-@^_`{}~.!#$", "punctuation 1\n"},
          {"^_`{}~.$$$", "punctuation 2\n"},
          {"(A).{B}", "punctuation 3\n"},
          {"!#$%&().-@^", "punctuation 4\n"}};
}

// The short name mcopy gives a host file of RootFiles.
std::string ShortName(const std::string& name) {
  if (name == "A long file name.text") return "ALONGF~1.TEX";
  std::string s = name;
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ManyName(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "F%04u.TXT", unsigned(i));
  return b;
}
std::string ManyText(uint32_t i) { return Text(i % 97 * 7, 100 + i); }

// Fills the volume as a user would with mtools; returns what korvane should show of each file,
// by its path on the volume ('\\' separated, short names).
std::map<std::string, std::string> Fill(const std::string& dir, const std::string& spec, const Shape& k,
                                        uint32_t cluster) {
  std::map<std::string, std::string> shown;
  std::string cmd = std::string(kMt) + "set -e; M=" + Q(spec) + "; cd " + Q(dir) + "/root; mcopy -n -i \"$M\" ";
  Sh("mkdir -p " + Q(dir + "/root") + " " + Q(dir + "/many"));
  for (auto& [name, data] : RootFiles(cluster)) {
    std::ofstream(dir + "/root/" + name, std::ios::binary) << data;
    cmd += Q("./" + name) + " ";  // "./": one name starts with '-'
  }
  cmd += ":: && mattrib -i \"$M\" +h ::HID.TXT && mattrib -i \"$M\" +s ::SYS.TXT && mattrib -i \"$M\" +r ::RO.TXT";
  cmd += " && mdel -i \"$M\" ::DELME.TXT && mlabel -i \"$M\" ::" + std::string(kLabel) + " && mmd -i \"$M\" ::MANY";
  for (uint32_t i = 0; i < k.Many; i++) std::ofstream(dir + "/many/" + ManyName(i), std::ios::binary) << ManyText(i);
  cmd += " && mcopy -i \"$M\" ../many/* ::MANY && mdel -i \"$M\" '::MANY/F00[1-3]*.TXT'";
  std::string deep;
  for (int i = 1; i <= 10; i++) {
    deep += "/D" + std::to_string(i);
    cmd += " && mmd -i \"$M\" ::" + deep;
  }
  std::ofstream(dir + "/root/DEEP.TXT", std::ios::binary) << Text(900, 9);
  cmd += " && mcopy -i \"$M\" DEEP.TXT ::" + deep;
  RunResult r = Sh(cmd, 120);
  EXPECT_EQ(r.ExitCode, 0) << cmd << ":\n" << r.Out;
  for (auto& [name, data] : RootFiles(cluster)) shown[ShortName(name)] = data;
  shown.erase("DELME.TXT");
  for (uint32_t i = 0; i < k.Many; i++)
    if (ManyName(i).compare(0, 4, "F001") && ManyName(i).compare(0, 4, "F002") && ManyName(i).compare(0, 4, "F003"))
      shown["MANY\\" + ManyName(i)] = ManyText(i);
  shown[std::string(kDeep) + "\\DEEP.TXT"] = Text(900, 9);
  return shown;
}

// korvane's listing against mdir's: the same short names and sizes, the label entry aside
// (korvane lists it as an entry of no size, mdir in its heading).
void ExpectListing(const std::string& spec, const std::string& path, const std::string& out) {
  auto peer = Mdir(spec, path);
  auto mine = ParseDir(out);
  if (path == "/") {
    EXPECT_TRUE(mine.count(kLabel) && mine[kLabel].Size == 0) << out;
    mine.erase(kLabel);
  }
  EXPECT_FALSE(Has(out, "Error")) << out;
  EXPECT_FALSE(peer.empty()) << path;
  for (auto& [name, e] : peer) {
    auto it = mine.find(name);
    if (it == mine.end()) {
      ADD_FAILURE() << path << ": " << name << " missing from:\n" << out;
      continue;
    }
    EXPECT_EQ(it->second.IsDir, e.IsDir) << path << ": " << name;
    EXPECT_EQ(it->second.Size, e.Size) << path << ": " << name;
  }
  EXPECT_EQ(mine.size(), peer.size()) << path << ":\n" << out;
}

struct Change {
  std::string Line;
  bool Fails;  // on FAT12/16; on FAT32 every change fails
};

std::vector<Change> Changes() {
  const std::string deep = kDeep;
  return {{"COPY HELLO.TXT D1\\D2", false},
          {"COPY CLUS1.TXT NEW.TXT", false},
          {"COPY CLUS.TXT NEW.TXT", false},
          {"MD NEWDIR", false},
          {"COPY *.TXT NEWDIR", false},
          {"COPY MANY\\F01*.TXT NEWDIR", false},
          {"DEL MANY\\F02*.TXT", false},
          {"ATTRIB +R HELLO.TXT", false},
          {"DEL HELLO.TXT", true},
          {"ATTRIB -R RO.TXT", false},
          {"DEL RO.TXT", false},
          {"DEL " + deep + "\\DEEP.TXT", false},
          {"RD " + deep, false},
          {"RD D1", true},
          {"COPY EMPTY.TXT E2.TXT", false},
          {"ATTRIB -R NEWDIR\\*.*", false},
          {"DEL NEWDIR\\*.*", false},
          {"RD NEWDIR", false},
          {"COPY NOEXT D1\\D2\\NOEXT2", false},
          {"DEL ALONGF~1.TEX", false},
          {"ATTRIB +R HID.TXT", false},
          {"COPY MANY\\F0100.TXT", false}};
}

class Filled : public ::testing::TestWithParam<Shape> {};

TEST_P(Filled, ListingsContentsAndChangesAgreeWithThePeers) {
  const Shape& k = GetParam();
  if (!HavePeers() || !HaveTool("mformat") || !HaveTool("mlabel") || !HaveTool("mdel") || !HaveTool("sfdisk"))
    GTEST_SKIP() << "needs mtools, dosfstools and sfdisk (fdisk) installed";
  ScratchDir Scratch;
  const std::string dir = Scratch.Path(), img = dir + "/disk.img";
  if (k.Size) {
    ASSERT_EQ(Sh("truncate -s " + std::to_string(k.Size) + " " + Q(img)).ExitCode, 0);
  }
  RunResult made = Sh(std::string(kMt) + "I=" + Q(img) + "; " + k.Make);
  ASSERT_EQ(made.ExitCode, 0) << made.Out;
  const std::string spec = VolumeSpec(img, uint64_t(k.Start) * 512);
  const uint32_t cluster = ClusterBytes(img, k.Start);
  ASSERT_GE(cluster, 512u);
  const std::map<std::string, std::string> shown = Fill(dir, spec, k, cluster);
  ASSERT_FALSE(HasFailure());
  auto judge = [&](const std::string& after) {
    FsckVerdict v = Fsck(img, k.Start, k.Sectors);
    EXPECT_TRUE(v.Ran && v.Problems.empty()) << "after " << after << ":\n" << v.Output;
  };
  judge("mtools filled it");

  const std::string x = std::string(1, k.Letter) + ":";
  auto session = [&](const std::vector<std::string>& lines) {
    Session s;
    s.Drives = {k.Floppy ? "--fd0" : "--hd0", img, "--boot", x};
    s.Lines = lines;
    s.TimeoutSeconds = 60;
    Transcript t = RunKorvane(s);
    EXPECT_EQ(Healthy(t.Raw), "") << t.Screen;
    EXPECT_TRUE(t.AllFound) << t.Screen;
    return t;
  };

  // Reading: every directory's listing, two patterns, and every file's contents.
  std::vector<std::string> reads = {"DIR", "DIR MANY", std::string("DIR ") + kDeep, "DIR *.TXT", "DIR MANY\\F01*.*"};
  std::vector<std::string> typed;
  for (auto& [path, data] : shown) {
    reads.push_back("TYPE " + path);
    typed.push_back(path);
  }
  Transcript t = session(reads);
  ASSERT_EQ(t.Outputs.size(), reads.size()) << t.Screen;
  ExpectListing(spec, "/", t.Outputs[0]);
  ExpectListing(spec, "/MANY", t.Outputs[1]);
  ExpectListing(spec, "/D1/D2/D3/D4/D5/D6/D7/D8/D9/D10", t.Outputs[2]);
  auto txt = ParseDir(t.Outputs[3]);
  size_t peerTxt = 0;
  for (auto& [name, e] : Mdir(spec, "/"))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TXT") == 0) {
      peerTxt++;
      EXPECT_TRUE(txt.count(name)) << name << " missing from:\n" << t.Outputs[3];
    }
  EXPECT_EQ(txt.size(), peerTxt) << t.Outputs[3];
  auto f01 = ParseDir(t.Outputs[4]);
  size_t peerF01 = 0;
  for (auto& [name, e] : Mdir(spec, "/MANY")) peerF01 += name.compare(0, 3, "F01") == 0;
  EXPECT_TRUE(peerF01 != 0 && f01.size() == peerF01) << t.Outputs[4];
  for (size_t i = 0; i < typed.size(); i++) {
    const std::string& out = t.Outputs[5 + i];
    const std::string shortName = typed[i].substr(typed[i].rfind('\\') + 1);
    std::string peer;
    std::string peerPath = "/" + typed[i];
    for (char& c : peerPath)
      if (c == '\\') c = '/';
    ASSERT_TRUE(Mtype(spec, peerPath, &peer)) << peerPath;
    EXPECT_EQ(peer, shown.at(typed[i])) << peerPath;
    EXPECT_EQ(out.substr(0, shortName.size() + 1 + peer.size() + 1), shortName + "\n" + peer + "\n")
        << "TYPE " << typed[i] << ":\n"
        << out.substr(0, 400);
  }

  // Writing: one command a session, fsck.fat after each.
  const std::string before = k.Fat32 ? Digest(img) : "";
  for (const Change& c : Changes()) {
    Transcript w = session({c.Line});
    ASSERT_EQ(w.Outputs.size(), 1u) << w.Screen;
    const bool fails = k.Fat32 || c.Fails;
    EXPECT_EQ(Has(w.Outputs[0], "Error"), fails) << c.Line << ":\n" << w.Outputs[0];
    if (!k.Fat32) judge(c.Line);
  }
  if (k.Fat32) {
    EXPECT_EQ(Digest(img), before) << "a FAT32 volume was written";
    return;
  }

  Transcript after = session({"DIR", "DIR D1\\D2", "DIR D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9", "DIR NEWDIR"});
  ASSERT_EQ(after.Outputs.size(), 4u) << after.Screen;
  ExpectListing(spec, "/", after.Outputs[0]);
  ExpectListing(spec, "/D1/D2", after.Outputs[1]);
  EXPECT_TRUE(ParseDir(after.Outputs[2]).empty()) << after.Outputs[2];
  EXPECT_TRUE(Mdir(spec, "/D1/D2/D3/D4/D5/D6/D7/D8/D9").empty());
  EXPECT_TRUE(ParseDir(after.Outputs[3]).empty()) << after.Outputs[3];
  auto root = Mdir(spec, "/");
  for (const char* gone : {"RO.TXT", "ALONGF~1.TEX", "NEWDIR", "DELME.TXT"}) EXPECT_EQ(root.count(gone), 0u) << gone;
  for (const char* kept : {"HELLO.TXT", "NEW.TXT", "E2.TXT", "F0100.TXT", "HID.TXT", "SYS.TXT", "D1", "MANY"})
    EXPECT_EQ(root.count(kept), 1u) << kept;
  std::string got;
  EXPECT_TRUE(Mtype(spec, "/NEW.TXT", &got) && got == shown.at("CLUS.TXT")) << "NEW.TXT";
  EXPECT_TRUE(Mtype(spec, "/HELLO.TXT", &got) && got == shown.at("HELLO.TXT")) << "HELLO.TXT";
  EXPECT_TRUE(Mtype(spec, "/D1/D2/HELLO.TXT", &got) && got == shown.at("HELLO.TXT")) << "D1/D2/HELLO.TXT";
  EXPECT_TRUE(Mtype(spec, "/D1/D2/NOEXT2", &got) && got == shown.at("NOEXT")) << "D1/D2/NOEXT2";
  EXPECT_TRUE(Mtype(spec, "/F0100.TXT", &got) && got == ManyText(100)) << "F0100.TXT";
  EXPECT_TRUE(Mtype(spec, "/E2.TXT", &got) && got.empty()) << "E2.TXT";
  EXPECT_EQ(Mattrib(spec, "/HELLO.TXT"), "A R");
  EXPECT_TRUE(Has(Mattrib(spec, "/HID.TXT"), "H") && Has(Mattrib(spec, "/HID.TXT"), "R")) << Mattrib(spec, "/HID.TXT");
  EXPECT_TRUE(Has(Mattrib(spec, "/SYS.TXT"), "S")) << Mattrib(spec, "/SYS.TXT");
  auto many = Mdir(spec, "/MANY");
  for (auto& [name, e] : many) {
    EXPECT_NE(name.compare(0, 4, "F002"), 0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, Filled, ::testing::ValuesIn(Shapes()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Volumes that korvane does not mount: sectors of 1024, 2048 or 4096 bytes (on a floppy made by
// mformat, on hard disks formatted whole by mkfs.fat), and the Atari variant of mkfs.fat, whose
// boot sector has no end marker. mtools reads them all; korvane says Error on every command and
// writes nothing.
struct Unserved {
  const char* Name;
  std::string Make;
  uint64_t Size;
  bool Floppy;
};
void PrintTo(const Unserved& k, std::ostream* os) { *os << k.Name; }

class NotTaken : public ::testing::TestWithParam<Unserved> {};

TEST_P(NotTaken, EveryCommandSaysErrorAndNothingIsWritten) {
  const Unserved& k = GetParam();
  if (!HavePeers() || !HaveTool("mformat")) GTEST_SKIP() << "needs mtools and dosfstools installed";
  ScratchDir Scratch;
  const std::string dir = Scratch.Path(), img = dir + "/disk.img";
  if (k.Size) {
    ASSERT_EQ(Sh("truncate -s " + std::to_string(k.Size) + " " + Q(img)).ExitCode, 0);
  }
  RunResult made = Sh(std::string(kMt) + "I=" + Q(img) + "; " + k.Make + " && printf 'hello\\n' > " + Q(dir + "/h") +
                      " && mcopy -i $I " + Q(dir + "/h") + " ::HELLO.TXT && mmd -i $I ::SUB");
  ASSERT_EQ(made.ExitCode, 0) << made.Out;
  const std::string before = Digest(img);
  const std::string x = k.Floppy ? "A:\\" : "C:\\";
  Session s;
  s.Drives = {k.Floppy ? "--fd0" : "--hd0", img};
  s.Lines = {"DIR " + x,
             "TYPE " + x + "HELLO.TXT",
             "CD " + x + "SUB",
             "MD " + x + "NEW",
             "COPY " + x + "HELLO.TXT " + x + "X.TXT",
             "ATTRIB +R " + x + "HELLO.TXT",
             "DEL " + x + "HELLO.TXT",
             "RD " + x + "SUB"};
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  ASSERT_EQ(t.Outputs.size(), s.Lines.size()) << t.Screen;
  for (size_t i = 0; i < t.Outputs.size(); i++) {
    EXPECT_TRUE(Has(t.Outputs[i], "Error")) << s.Lines[i] << ":\n" << t.Outputs[i];
  }
  EXPECT_FALSE(Has(t.Screen, "HELLO.TXT\nhello")) << t.Screen;
  EXPECT_EQ(t.Raw.ExitCode, 1);
  EXPECT_EQ(Digest(img), before) << "korvane wrote to a volume it does not take";
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, NotTaken,
    ::testing::Values(Unserved{"floppy_mformat_1024_byte_sectors", "mformat -C -t 80 -h 2 -s 9 -S 3 -i $I ::", 0, true},
                      Unserved{"superfloppy_2048_byte_sectors", "mkfs.fat -S 2048 -F 16 $I", 64 << 20, false},
                      Unserved{"superfloppy_4096_byte_sectors", "mkfs.fat -S 4096 -F 32 $I", 512 << 20, false},
                      Unserved{"floppy_atari", "mkfs.fat -A -C $I 1440", 0, true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
