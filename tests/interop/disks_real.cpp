// Real disks: volumes made by mkfs.fat and filled by mcopy/mmd, read and changed by korvane,
// then judged by the peers: mdir, mtype and mattrib must see what korvane said it did, and
// fsck.fat -n must find nothing wrong (but the long-name parts that a delete leaves behind).
#include <gtest/gtest.h>

#include <cstring>

#include "support/images/fatimage.h"
#include "support/peers/peers.h"
#include "support/shell/runner.h"

using namespace proof;
using namespace kvtest;

namespace {

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test body would go on.
#define NEED_PEERS() \
  if (!HavePeers()) GTEST_SKIP() << "needs mtools and dosfstools installed"

// Text whose lines are `width` characters long (line feed included).
std::string Text(size_t n, uint32_t seed, size_t width = 64) { return TextPattern(n, seed, width); }

struct HostFile {
  std::string Name;  // path on the volume, from its root, with '/'
  std::string Data;
};

// Copies the files onto the volume with mcopy, making the directories they need with mmd.
void Fill(const std::string& spec, const std::string& dir, const std::vector<HostFile>& files) {
  for (auto& f : files) {
    // The host file is named by the element's index (h0, h1...), so spaces and slashes in the
    // volume name don't reach the host path. `f` must stay a reference into `files`, or the
    // pointer difference means nothing. Later calls with the same `dir` overwrite these files,
    // which are already copied by then.
    std::string host = dir + "/h" + std::to_string(&f - files.data());
    WriteFile(host, Bytes(f.Data.begin(), f.Data.end()));
    // Parents first; mmd refuses a directory that exists already, which is fine here.
    for (size_t slash = f.Name.find('/'); slash != std::string::npos; slash = f.Name.find('/', slash + 1))
      Mmd(spec, "/" + f.Name.substr(0, slash));
    // For D1/D2/IN_F.TXT the loop above has made /D1 and then /D1/D2. A failed assertion here
    // returns from Fill alone; the calling test carries on.
    ASSERT_TRUE(Mcopy(spec, host, "/" + f.Name)) << f.Name;
  }
}

void ExpectSameListing(const std::map<std::string, PeerEntry>& peer, const std::string& dirOut) {
  auto mine = ParseDir(dirOut);
  // An empty peer listing would let the loop below pass without comparing anything.
  ASSERT_FALSE(peer.empty());
  for (auto& [name, e] : peer) {
    auto it = mine.find(name);
    ASSERT_NE(it, mine.end()) << name << " missing from:\n" << dirOut;
    EXPECT_EQ(it->second.IsDir, e.IsDir) << name;
    if (!e.IsDir) {
      EXPECT_EQ(it->second.Size, e.Size) << name;
    }
  }
  // Every peer name was found above, so equal counts also rule out names that korvane alone lists.
  EXPECT_EQ(mine.size(), peer.size()) << dirOut;
}

void ExpectTyped(const std::string& out, const std::string& name, const std::string& data) {
  std::string want = name + "\n" + data + "\n";
  const std::string& got = out;
  EXPECT_EQ(got.substr(0, want.size()), want) << "TYPE of " << name;
  EXPECT_NE(got.find("        1 file(s)"), std::string::npos) << got;
}

void ExpectClean(const std::string& img, uint64_t start = 0, uint64_t count = 0) {
  FsckVerdict v = Fsck(img, start, count);
  // Checked first, because an empty problem list says nothing if fsck did not run.
  ASSERT_TRUE(v.Ran) << v.Output;
  EXPECT_TRUE(v.Problems.empty()) << v.Output;
}

// Adds a command line to a session.
struct Script {
  Session S;
  size_t Add(const std::string& line) {
    S.Lines.push_back(line);
    return S.Lines.size() - 1;
  }
};

// Sizes around one 512-byte sector: empty, a single byte, one short, exact and one over.
const std::vector<size_t> kSmallSizes = {0, 1, 511, 512, 513};

// The tests pick files by position, so the order matters: 0 to 4 are the small sizes (4 is
// F513.TXT), 5 is MULTI.TXT, 6 the long name and 7 the file eight directories down.
std::vector<HostFile> Corpus(size_t multi) {
  std::vector<HostFile> f;
  // The seed follows from the size, so a test can rebuild the content with Text(n, n + 1) instead
  // of keeping it.
  for (size_t n : kSmallSizes) f.push_back({"F" + std::to_string(n) + ".TXT", Text(n, n + 1)});
  f.push_back({"MULTI.TXT", Text(multi, 99, 190)});  // several clusters; TYPE pauses
  f.push_back({"Long file name.txt", Text(700, 7)});
  f.push_back({"D1/D2/D3/D4/D5/D6/D7/D8/DEEP.TXT", Text(300, 8)});
  return f;
}

class Floppy : public ::testing::TestWithParam<int> {};

TEST_P(Floppy, CommandsAgreeWithThePeers) {
  NEED_PEERS();
  const int kb = GetParam();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/a.img";
  ASSERT_EQ(Sh("mkfs.fat -F 12 -C " + img + " " + std::to_string(kb)).ExitCode, 0);
  std::vector<HostFile> files = Corpus(5000);
  Fill(img, dir, files);
  auto rootBefore = Mdir(img, "/");
  const std::string deep = "A:\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8";

  Script sc;
  sc.S.Drives = {"--fd0", img};
  size_t dirRoot = sc.Add("DIR A:\\");
  std::vector<size_t> typed;
  for (size_t i = 0; i < 6; i++) typed.push_back(sc.Add("TYPE A:\\" + files[i].Name));
  size_t dirDeep = sc.Add("DIR " + deep);
  size_t typeDeep = sc.Add("TYPE " + deep + "\\DEEP.TXT");
  sc.Add("CD " + deep);
  size_t pwd = sc.Add("PWD");
  sc.Add("CD A:\\");
  size_t copyOne = sc.Add("COPY A:\\F513.TXT A:\\C513.TXT");
  size_t copyToDir = sc.Add("COPY A:\\MULTI.TXT A:\\D1\\D2");
  sc.Add("MD A:\\NEWDIR");
  size_t copyMany = sc.Add("COPY A:\\F*.TXT A:\\NEWDIR");
  size_t attrib = sc.Add("ATTRIB +R A:\\F511.TXT");
  size_t delRo = sc.Add("DEL A:\\F511.TXT");
  size_t del = sc.Add("DEL A:\\F0.TXT");
  size_t delLong = sc.Add("DEL A:\\LONGFI~1.TXT");
  sc.Add("ATTRIB +R A:\\F512.TXT");
  size_t attribOff = sc.Add("ATTRIB -R A:\\F512.TXT");
  sc.Add("MD A:\\EMPTY");
  size_t rdEmpty = sc.Add("RD A:\\EMPTY");
  size_t rdFull = sc.Add("RD A:\\NEWDIR");
  Transcript t = RunKorvane(sc.S);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;

  ExpectSameListing(rootBefore, o[dirRoot]);
  for (size_t i = 0; i < typed.size(); i++) ExpectTyped(o[typed[i]], files[i].Name, files[i].Data);
  ExpectSameListing(Mdir(img, "/D1/D2/D3/D4/D5/D6/D7/D8"), o[dirDeep]);
  ExpectTyped(o[typeDeep], "DEEP.TXT", files[7].Data);
  EXPECT_EQ(o[pwd], deep + "\n");

  std::string got;
  EXPECT_NE(o[copyOne].find("        1 file(s)"), std::string::npos) << o[copyOne];
  ASSERT_TRUE(Mtype(img, "/C513.TXT", &got));
  EXPECT_EQ(got, files[4].Data);
  EXPECT_NE(o[copyToDir].find("        1 file(s)"), std::string::npos) << o[copyToDir];
  ASSERT_TRUE(Mtype(img, "/D1/D2/MULTI.TXT", &got));
  EXPECT_EQ(got, files[5].Data);
  EXPECT_NE(o[copyMany].find("        5 file(s)"), std::string::npos) << o[copyMany];
  auto newdir = Mdir(img, "/NEWDIR");
  EXPECT_EQ(newdir.size(), kSmallSizes.size());
  for (size_t n : kSmallSizes) {
    std::string name = "F" + std::to_string(n) + ".TXT";
    ASSERT_EQ(newdir.count(name), 1u) << name;
    EXPECT_EQ(newdir[name].Size, n);
    ASSERT_TRUE(Mtype(img, "/NEWDIR/" + name, &got));
    EXPECT_EQ(got, Text(n, n + 1));
  }

  EXPECT_NE(o[attrib].find("        1 file(s)"), std::string::npos) << o[attrib];
  EXPECT_NE(Mattrib(img, "/F511.TXT").find('R'), std::string::npos);
  EXPECT_NE(o[delRo].find("F511.TXT Error"), std::string::npos) << o[delRo];
  EXPECT_NE(o[attribOff].find("        1 file(s)"), std::string::npos) << o[attribOff];
  EXPECT_EQ(Mattrib(img, "/F512.TXT").find('R'), std::string::npos);
  EXPECT_NE(o[del].find("        1 file(s)"), std::string::npos) << o[del];
  EXPECT_NE(o[delLong].find("        1 file(s)"), std::string::npos) << o[delLong];
  EXPECT_EQ(o[rdEmpty], "");
  EXPECT_NE(o[rdFull].find("Error"), std::string::npos) << o[rdFull];
  auto root = Mdir(img, "/");
  EXPECT_EQ(root.count("F511.TXT"), 1u);
  EXPECT_EQ(root.count("F0.TXT"), 0u);
  EXPECT_EQ(root.count("LONGFI~1.TXT"), 0u);
  EXPECT_EQ(root.count("EMPTY"), 0u);
  EXPECT_TRUE(root.count("NEWDIR") && root["NEWDIR"].IsDir);
  ExpectClean(img);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Floppy, ::testing::Values(360, 720, 1440, 2880),
                         [](const auto& info) { return std::to_string(info.param) + "K"; });

// A root one entry short of its limit takes one more file, then refuses the next; a nearly
// full volume refuses a copy that does not fit and keeps no part of it.
TEST(FullVolumes, RootEntryLimitAndNoSpace) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/a.img";
  ASSERT_EQ(Sh("mkfs.fat -F 12 -C " + img + " 360").ExitCode, 0);  // 112 root entries, 1 KiB clusters
  std::string list;
  for (int i = 0; i < 110; i++) {
    std::string host = dir + "/R" + std::to_string(i) + ".TXT";
    // Ten bytes still take a whole 1 KiB cluster, so these files use 110 clusters and 110 root
    // entries.
    WriteFile(host, Bytes(10, 'x'));
    list += " " + host;
  }
  ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + img + list + " ::/").ExitCode, 0);
  // A big file leaves 3 clusters free: 3072 bytes.
  std::string big = Text(354 * 1024 - 110 * 1024 - 3 * 1024, 3);
  // The sum starts from 354 KiB of data space: 354 - 110 - 3 gives a file of 241 KiB, or 241
  // clusters. It also takes root entry 111 of 112.
  WriteFile(dir + "/BIG.TXT", Bytes(big.begin(), big.end()));
  ASSERT_TRUE(Mcopy(img, dir + "/BIG.TXT", "/BIG.TXT"));

  Session s;
  s.Drives = {"--fd0", img};
  // Free clusters along the way: 3 at the start, 2 after FITS.TXT, 3 after R3.TXT goes, 2 after
  // SUBST.TXT, 3 after R4.TXT goes and 2 after SUB is made. The refusals of NOROOM.TXT and of the
  // first MD thus come from the full root, while BIG2.TXT, which goes into a subdirectory, fails
  // for want of 241 clusters.
  s.Lines = {"COPY A:\\R1.TXT A:\\FITS.TXT",    // entry 112 of 112, one cluster
             "COPY A:\\R2.TXT A:\\NOROOM.TXT",  // no entry left
             "DEL A:\\R3.TXT",
             "COPY A:\\R1.TXT A:\\SUBST.TXT",  // takes the freed entry
             "MD A:\\SUB",                     // no entry left
             "DEL A:\\R4.TXT",
             "MD A:\\SUB",                           // one cluster: 1 of 2 left
             "COPY A:\\BIG.TXT A:\\SUB\\BIG2.TXT"};  // needs far more than is free
  Transcript t = RunKorvane(s);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  EXPECT_NE(t.Outputs[0].find("        1 file(s)"), std::string::npos) << t.Outputs[0];
  EXPECT_NE(t.Outputs[1].find("R2.TXT Error"), std::string::npos) << t.Outputs[1];
  EXPECT_NE(t.Outputs[3].find("        1 file(s)"), std::string::npos) << t.Outputs[3];
  EXPECT_NE(t.Outputs[4].find("Error"), std::string::npos) << t.Outputs[4];
  EXPECT_EQ(t.Outputs[6], "");
  EXPECT_NE(t.Outputs[7].find("BIG.TXT Error"), std::string::npos) << t.Outputs[7];
  auto root = Mdir(img, "/");
  // 110 small files less R3 and R4, plus BIG.TXT, FITS.TXT, SUBST.TXT and SUB: 108 + 4 = 112.
  EXPECT_EQ(root.size(), 112u);
  EXPECT_TRUE(root.count("FITS.TXT") && root.count("SUBST.TXT"));
  EXPECT_FALSE(root.count("NOROOM.TXT"));
  EXPECT_TRUE(Mdir(img, "/SUB").empty()) << "the partial copy was kept";
  ExpectClean(img);
}

// Two hard disks: on the first a primary FAT16 volume and an extended partition with a FAT16
// and a FAT32 logical volume; on the second one primary FAT16 volume. Letters: C: and D: are
// the primaries of 80h and 81h, E: and F: the logical volumes of 80h.
struct Part {
  // Both in 512-byte sectors, with Start counted from the beginning of the disk.
  uint32_t Start, Count;
};
// C: ends at sector 34816. The extended partition starts at 36864, E: at 38912 and F: at 73728;
// the 2048 sectors before each logical volume begin with its partition sector.
const Part kC{2048, 32768}, kE{36864 + 2048, 32768}, kF{36864 + 2048 + 32768 + 2048, 80000};
const Part kD{63, 32768};

void Mkfs(const std::string& img, const Part& p, int bits) {
  // FAT32 needs at least 65525 clusters, so the 80000-sector volume gets one sector per cluster;
  // two would leave under 40000. mkfs.fat takes the offset in sectors but the size in KiB, hence
  // Count / 2.
  std::string cmd = "mkfs.fat -F " + std::to_string(bits) + (bits == 32 ? " -s 1" : " -s 2") +
                    " --offset=" + std::to_string(p.Start) + " " + img + " " + std::to_string(p.Count / 2);
  ASSERT_EQ(Sh(cmd).ExitCode, 0) << cmd;
}

TEST(HardDisks, PrimaryAndLogicalVolumesOnTwoDisks) {
  NEED_PEERS();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), hd0 = dir + "/hd0.img", hd1 = dir + "/hd1.img";
  Bytes mbr(512);
  SetPartition(mbr.data(), 0, 0x06, kC.Start, kC.Count, 0x80);
  SetPartition(mbr.data(), 1, 0x0F, 36864, kF.Start + kF.Count - 36864);
  SetSignature(mbr.data());
  Bytes ebr1(512), ebr2(512);
  SetPartition(ebr1.data(), 0, 0x0E, 2048, kE.Count);
  SetPartition(ebr1.data(), 1, 0x05, kF.Start - 2048 - 36864, kF.Count + 2048);
  SetSignature(ebr1.data());
  SetPartition(ebr2.data(), 0, 0x0C, 2048, kF.Count);
  SetSignature(ebr2.data());
  ASSERT_EQ(Sh("truncate -s " + std::to_string(uint64_t(kF.Start + kF.Count) * 512) + " " + hd0).ExitCode, 0);
  Mkfs(hd0, kC, 16);
  Mkfs(hd0, kE, 16);
  Mkfs(hd0, kF, 32);
  {
    std::FILE* f = std::fopen(hd0.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fwrite(mbr.data(), 1, 512, f);
    std::fseek(f, 36864L * 512, SEEK_SET);
    std::fwrite(ebr1.data(), 1, 512, f);
    std::fseek(f, long(kF.Start - 2048) * 512, SEEK_SET);
    std::fwrite(ebr2.data(), 1, 512, f);
    std::fclose(f);
  }
  Bytes mbr1(512);
  SetPartition(mbr1.data(), 0, 0x06, kD.Start, kD.Count, 0x80);
  SetSignature(mbr1.data());
  ASSERT_EQ(Sh("truncate -s " + std::to_string(uint64_t(kD.Start + kD.Count) * 512) + " " + hd1).ExitCode, 0);
  Mkfs(hd1, kD, 16);
  {
    std::FILE* f = std::fopen(hd1.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fwrite(mbr1.data(), 1, 512, f);
    std::fclose(f);
  }
  auto spec = [&](const std::string& img, const Part& p) { return VolumeSpec(img, uint64_t(p.Start) * 512); };
  const std::string cs = spec(hd0, kC), ds = spec(hd1, kD), es = spec(hd0, kE), fs = spec(hd0, kF);
  std::vector<HostFile> files = Corpus(40000);
  Fill(cs, dir, files);
  Fill(ds, dir, {{"ON_D.TXT", Text(3000, 21)}});
  Fill(es, dir, {{"ON_E.TXT", Text(1500, 22)}, {"SUB/IN_E.TXT", Text(800, 23)}});
  Fill(fs, dir,
       {{"ON_F.TXT", Text(9000, 24)}, {"Some long name.txt", Text(100, 25)}, {"D1/D2/IN_F.TXT", Text(2000, 26)}});
  Bytes fatBefore = ReadFile(hd0);
  auto peerC = Mdir(cs, "/"), peerD = Mdir(ds, "/"), peerE = Mdir(es, "/"), peerF = Mdir(fs, "/");

  Script sc;
  sc.S.Drives = {"--hd0", hd0, "--hd1", hd1};
  size_t dC = sc.Add("DIR C:\\"), dD = sc.Add("DIR D:\\"), dE = sc.Add("DIR E:\\"), dF = sc.Add("DIR F:\\"),
         dF2 = sc.Add("DIR F:\\D1\\D2");
  size_t tMulti = sc.Add("TYPE C:\\MULTI.TXT");
  size_t tD = sc.Add("TYPE D:\\ON_D.TXT");
  size_t tF = sc.Add("TYPE F:\\ON_F.TXT");
  size_t tF2 = sc.Add("TYPE F:\\D1\\D2\\IN_F.TXT");
  size_t cpCE = sc.Add("COPY C:\\MULTI.TXT E:\\SUB");
  size_t cpFD = sc.Add("COPY F:\\ON_F.TXT D:\\FROM_F.TXT");
  size_t cpToF = sc.Add("COPY C:\\F1.TXT F:\\");
  size_t mdF = sc.Add("MD F:\\NEW");
  size_t delF = sc.Add("DEL F:\\ON_F.TXT");
  size_t mdE = sc.Add("MD E:\\SUB\\DEEPER");
  size_t cpE = sc.Add("COPY E:\\ON_E.TXT E:\\SUB\\DEEPER\\X.TXT");
  size_t delC = sc.Add("DEL C:\\F*.TXT");
  size_t atD = sc.Add("ATTRIB +R D:\\ON_D.TXT");
  Transcript t = RunKorvane(sc.S);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;

  ExpectSameListing(peerC, o[dC]);
  EXPECT_EQ(peerC.size(), 8u);  // 7 files and D1
  ExpectSameListing(peerD, o[dD]);
  ExpectSameListing(peerE, o[dE]);
  ExpectSameListing(peerF, o[dF]);
  ExpectSameListing(Mdir(fs, "/D1/D2"), o[dF2]);
  ExpectTyped(o[tMulti], "MULTI.TXT", files[5].Data);
  ExpectTyped(o[tD], "ON_D.TXT", Text(3000, 21));
  ExpectTyped(o[tF], "ON_F.TXT", Text(9000, 24));
  ExpectTyped(o[tF2], "IN_F.TXT", Text(2000, 26));

  std::string got;
  EXPECT_NE(o[cpCE].find("        1 file(s)"), std::string::npos) << o[cpCE];
  ASSERT_TRUE(Mtype(es, "/SUB/MULTI.TXT", &got));
  EXPECT_EQ(got, files[5].Data);
  EXPECT_NE(o[cpFD].find("        1 file(s)"), std::string::npos) << o[cpFD];
  ASSERT_TRUE(Mtype(ds, "/FROM_F.TXT", &got));
  EXPECT_EQ(got, Text(9000, 24));
  // FAT32 volumes are read only: every change is refused and reported.
  EXPECT_NE(o[cpToF].find("Error"), std::string::npos) << o[cpToF];
  EXPECT_NE(o[mdF].find("Error"), std::string::npos) << o[mdF];
  EXPECT_NE(o[delF].find("Error"), std::string::npos) << o[delF];
  EXPECT_EQ(Mdir(fs, "/").size(), 3u);
  EXPECT_EQ(o[mdE], "");
  EXPECT_NE(o[cpE].find("        1 file(s)"), std::string::npos) << o[cpE];
  ASSERT_TRUE(Mtype(es, "/SUB/DEEPER/X.TXT", &got));
  EXPECT_EQ(got, Text(1500, 22));
  EXPECT_NE(o[delC].find("        5 file(s)"), std::string::npos) << o[delC];
  EXPECT_EQ(Mdir(cs, "/").count("F513.TXT"), 0u);
  EXPECT_NE(o[atD].find("        1 file(s)"), std::string::npos) << o[atD];
  EXPECT_NE(Mattrib(ds, "/ON_D.TXT").find('R'), std::string::npos);

  // Nothing outside the volumes changed: the partition sectors and gaps of hd0 before C:.
  Bytes after = ReadFile(hd0);
  ASSERT_EQ(after.size(), fatBefore.size());
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + kC.Start * 512, fatBefore.begin()));
  // The FAT32 volume is byte for byte as before, FSInfo sector included.
  size_t f0 = size_t(kF.Start) * 512;
  EXPECT_TRUE(std::equal(after.begin() + f0, after.end(), fatBefore.begin() + f0));
  ExpectClean(hd0, kC.Start, kC.Count);
  ExpectClean(hd0, kE.Start, kE.Count);
  ExpectClean(hd0, kF.Start, kF.Count);
  ExpectClean(hd1, kD.Start, kD.Count);
}

}  // namespace

// A whole device formatted with no partition table (mkfs.fat of a stick, or -C of a disk-sized
// image; --mbr=y adds the one entry from sector 0 that Windows wants): sector 0 is the volume's
// boot sector, and the disk is that one volume, C:, as mtools and Linux take it. FAT16 is changed
// and judged by the peers; FAT32 is read and must stay byte for byte as it was.
struct WholeDevice {
  const char* What;
  int Bits;
  uint32_t KiB;
  const char* Mkfs;
};

class WholeDevices : public ::testing::TestWithParam<WholeDevice> {};

TEST_P(WholeDevices, OneVolumeFromSectorZero) {
  NEED_PEERS();
  const WholeDevice& w = GetParam();
  ScratchDir Scratch;
  std::string dir = Scratch.Path(), img = dir + "/stick.img";
  ASSERT_EQ(
      Sh("mkfs.fat -C -F " + std::to_string(w.Bits) + " " + w.Mkfs + " " + img + " " + std::to_string(w.KiB)).ExitCode,
      0);
  std::vector<HostFile> files = {{"README.TXT", Text(900, 31)}, {"DOCS/NOTES.TXT", Text(5000, 32)}};
  Fill(img, dir, files);
  auto peerRoot = Mdir(img, "/");
  Bytes before = ReadFile(img);

  Script sc;
  sc.S.Drives = {"--hd0", img};
  size_t pwd = sc.Add("PWD");
  size_t dirRoot = sc.Add("DIR C:\\");
  size_t typed = sc.Add("TYPE C:\\DOCS\\NOTES.TXT");
  size_t copied = sc.Add("COPY C:\\README.TXT C:\\DOCS\\COPY.TXT");
  Transcript t = RunKorvane(sc.S);
  ASSERT_EQ(Healthy(t.Raw), "") << t.Screen;
  ASSERT_TRUE(t.AllFound) << t.Screen;
  auto& o = t.Outputs;

  EXPECT_EQ(o[pwd], "C:\\\n");
  ExpectSameListing(peerRoot, o[dirRoot]);
  ExpectTyped(o[typed], "NOTES.TXT", files[1].Data);
  if (w.Bits == 16) {
    EXPECT_NE(o[copied].find("        1 file(s)"), std::string::npos) << o[copied];
    std::string got;
    ASSERT_TRUE(Mtype(img, "/DOCS/COPY.TXT", &got));
    EXPECT_EQ(got, files[0].Data);
    ExpectClean(img);
  } else {
    EXPECT_NE(o[copied].find("Error"), std::string::npos) << o[copied];
    EXPECT_TRUE(ReadFile(img) == before) << "the FAT32 volume changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Mkfs, WholeDevices,
                         ::testing::Values(WholeDevice{"FAT16", 16, 65536, ""},
                                           WholeDevice{"FAT16_with_a_fake_table", 16, 65536, "--mbr=y"},
                                           WholeDevice{"FAT32", 32, 66000, "-s 1"},
                                           WholeDevice{"FAT32_with_a_fake_table", 32, 66000, "-s 1 --mbr=y"}),
                         [](const auto& info) { return std::string(info.param.What); });
