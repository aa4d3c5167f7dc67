// The pc tier: our boot sector and the real-mode start-up in a headless PC (QEMU), on floppies
// made as a user makes them (mkfs.fat, mcopy, bootable). The probe program checks what the
// start-up hands to the shell; damaged floppies must stop the loader with its one-line message;
// the shell booted from the demo floppy must show the same screens as the host build on the same
// image, and leave a disk that fsck.fat and mtools accept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pc/pcfloppy.h"
#include "pc/qemu.h"
#include "support/programs/process.h"
#include "support/programs/tempdir.h"

namespace {

using kvpc::Exists;
using kvpc::kPcBin;
using kvpc::MakeFloppy;
using kvpc::Quote;
using kvpc::RunCmd;
const std::string kHostKorvane = KV_HOST_KORVANE;

// A scratch directory that goes away with the test.
using TempDir = kvtest::ScratchDir;

std::vector<uint8_t> ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
void SetLe16(std::vector<uint8_t>& b, size_t o, uint16_t v) {
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
}

// The FAT12 floppy's layout, enough to damage it on purpose.
struct Floppy {
  std::vector<uint8_t> b;
  size_t Fat() const { return Le16(b, 14) * 512u; }
  size_t Root() const { return Fat() + b[16] * Le16(b, 22) * 512u; }
  size_t Entry(const char name11[12]) const {
    for (size_t e = Root(); e < Root() + Le16(b, 17) * 32u; e += 32)
      if (std::equal(name11, name11 + 11, b.begin() + static_cast<long>(e))) return e;
    return 0;
  }
  uint16_t Next(uint16_t cl) const {
    uint16_t w = Le16(b, Fat() + cl + cl / 2);
    return cl & 1 ? w >> 4 : w & 0xFFF;
  }
  void SetNext(uint16_t cl, uint16_t v) {
    size_t o = Fat() + cl + cl / 2;
    uint16_t w = Le16(b, o);
    w = cl & 1 ? static_cast<uint16_t>((w & 0x000F) | (v << 4)) : static_cast<uint16_t>((w & 0xF000) | v);
    SetLe16(b, o, w);
  }
};

#define REQUIRE_PC_TOOLS() KV_REQUIRE_PC_TOOLS("bootsect.bin")

// What the probe shows after a boot from the given BIOS drive, whose int 13h 08h reports cx,
// and then after its start as a DOS program from c:\KORVANE.EXE.
std::string ProbeScreen(const char* drive, const char* hint, const char* cx) {
  return std::string("KVPROBE\n"
                     "start booted\n"
                     "hint ") +
         hint +
         "\n"
         "segments ds=es=ss\n"
         "bootsector AA55 drive " +
         drive +
         "\n"
         "data segment relocated, 64 KB free\n"
         "int13h/08 cf 0 ax=ret yes cx " +
         cx +
         " dh 01\n"
         "int13h/02 bad drive cf 1 flags&1 1\n"
         "int60 1001 1001 2001 3001 4001 5001 6001 0112 0223 cf 1 ds kept\n"
         "int25 bx 2525 cf 1\n"
         "int26 bx 2525 cf 1\n"
         "struct copy ok\n"
         "memcpy abcdefghij memmove bcdefdefij f memset zzz memcmp ok\n"
         "movedata aaaaaag\n"
         "heapbase .... heap from heapbase to 0E800\n"
         "stack top ok\n"
         "keys: a1Z\n"
         "exit handlers ran\n"
         "KVPROBE again\n"
         "start hosted\n"
         "hint 0002\n"
         "dos disk resets 1\n"
         "segments ds=es=ss\n"
         "exit handlers ran\n"
         "dos call 4C01\n";
}

TEST(PcBoot, ProbeSeesABootedStartAndItsDrive) {
  REQUIRE_PC_TOOLS();
  ASSERT_TRUE(Exists(kPcBin + "/KVPROBE.EXE"));
  TempDir tmp;
  std::string img = tmp.Path() + "/probe.img";
  ASSERT_EQ(MakeFloppy(img, kPcBin + "/KVPROBE.EXE"), "");

  const struct {
    bool hardDisk;
    const char* drive;
    const char* hint;
    const char* cx;  // the last cylinder and sectors per track; a hard disk keeps one cylinder back
  } cases[] = {{false, "00", "0000", "4F12"}, {true, "80", "0002", "4E12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    kvtest::Qemu pc;
    ASSERT_EQ(c.hardDisk ? pc.BootAsHardDisk(img) : pc.Boot(img), "");
    ASSERT_TRUE(pc.WaitFor("keys: ", 30000)) << pc.Screen();
    for (char k : std::string("a1Z")) ASSERT_TRUE(pc.TypeEchoed(k, 10000)) << pc.Screen();
    ASSERT_TRUE(pc.TypeEchoed('\r', 10000));
    ASSERT_TRUE(pc.WaitFor("dos call ", 10000)) << pc.Screen();
    pc.WaitQuiet(200, 2000);
    pc.Stop();

    std::string screen = kvtest::StripConsole(pc.Screen());
    std::string shown = screen.substr(screen.find("KVPROBE"));
    shown = std::regex_replace(shown, std::regex("heapbase [0-9A-F]{4} "), "heapbase .... ");
    EXPECT_EQ(shown, ProbeScreen(c.drive, c.hint, c.cx));
  }
}

// What DOS reads from the MZ header of our executables, and what it does with it: the file size
// from the page fields, the load module after the header, the one relocation, the memory that
// the minimum allocation adds after the module, the entry and the first stack. Our boot sector
// reads less, so these fields are checked here, against a load at a segment of DOS's choosing.
TEST(PcBoot, ExecutablesLoadAsDosLoadsThem) {
  for (const char* name : {"KVPROBE.EXE", "KORVANE.EXE"}) {
    SCOPED_TRACE(name);
    std::string path = kPcBin + "/" + name;
    if (!Exists(path) && std::string(name) == "KORVANE.EXE") continue;  // no shell in this tree
    std::vector<uint8_t> f = ReadFile(path);
    ASSERT_GE(f.size(), 64u);
    ASSERT_EQ(Le16(f, 0), 0x5A4D);
    const uint32_t lastBytes = Le16(f, 2), pages = Le16(f, 4), relocs = Le16(f, 6);
    const uint32_t headerParas = Le16(f, 8), minAlloc = Le16(f, 10), maxAlloc = Le16(f, 12);
    const uint32_t ss = Le16(f, 14), sp = Le16(f, 16), ip = Le16(f, 20), cs = Le16(f, 22);
    const uint32_t relocTable = Le16(f, 24);
    EXPECT_EQ((pages - 1) * 512 + (lastBytes ? lastBytes : 512), f.size());
    ASSERT_EQ(relocs, 1u);
    ASSERT_LE(relocTable + 4, headerParas * 16);
    ASSERT_LT(headerParas * 16, f.size());
    EXPECT_EQ(cs, 0u);  // the entry is offset 0 of the code, at the start of the load module
    EXPECT_EQ(ip, 0u);
    EXPECT_EQ(sp, 0u);  // the stack starts at the top of the data segment

    // Loaded at segment 2345h, as DOS would place it after the program segment prefix.
    const uint16_t load = 0x2345;
    std::vector<uint8_t> module(f.begin() + headerParas * 16, f.end());
    const uint32_t at = Le16(f, relocTable + 2) * 16u + Le16(f, relocTable);
    ASSERT_LE(at + 2, module.size());
    SetLe16(module, at, static_cast<uint16_t>(Le16(module, at) + load));
    // The relocated word is the data segment that the start-up loads into DS and SS; DOS's own
    // SS is the same paragraph.
    EXPECT_EQ(Le16(module, at), load + ss);
    ASSERT_EQ(module[at - 1], 0xB8) << "the relocation is not the immediate of movw $imm16, %ax";
    // DOS gives the program its load module and at least minAlloc paragraphs after it: the data
    // segment must have its whole 64 KB in that, or the stack at its top is in someone's memory.
    const uint32_t moduleParas = (static_cast<uint32_t>(module.size()) + 15) / 16;
    EXPECT_GE(moduleParas + minAlloc, ss + 0x1000);
    EXPECT_GE(maxAlloc, minAlloc);
    EXPECT_LT(ss * 16, module.size()) << "no initialised data in the load module";
  }
}

struct LoaderCase {
  const char* what;
  std::function<void(Floppy&, uint16_t first)> damage;
  const char* message;
};

// A BPB whose FAT is one sector while its clusters need nine (the root directory stays where it
// was, at sector 19, with 17 reserved sectors). The file is moved to clusters whose FAT entries
// lie beyond that sector, and the bytes at those entries' places in the root directory, which
// the loader read into the same buffer before the FAT, spell out its chain: links taken from
// anything but the FAT itself would load the file.
void FatTooShortForItsClusters(Floppy& f, uint16_t first) {
  size_t root = f.Root(), data = root + Le16(f.b, 17) * 32u;
  std::vector<uint16_t> chain;
  for (uint16_t c = first; c >= 2 && c < 0xFF8 && chain.size() < 64; c = f.Next(c)) chain.push_back(c);
  std::vector<uint16_t> moved;
  for (size_t i = 0; i < chain.size(); ++i) moved.push_back(static_cast<uint16_t>(400 + 2 * i));
  std::vector<uint8_t> copy(f.b.begin() + static_cast<long>(data),
                            f.b.begin() + static_cast<long>(data + 512u * (chain.back() + 1)));
  for (size_t i = 0; i < chain.size(); ++i)
    std::copy_n(copy.begin() + (chain[i] - 2) * 512, 512,
                f.b.begin() + static_cast<long>(data + (moved[i] - 2u) * 512u));
  for (size_t i = 0; i < moved.size(); ++i) {
    size_t at = root + moved[i] + moved[i] / 2;  // an even cluster: the word's low 12 bits
    uint16_t next = i + 1 < moved.size() ? moved[i + 1] : 0xFFF;
    SetLe16(f.b, at, static_cast<uint16_t>((Le16(f.b, at) & 0xF000) | next));
  }
  size_t entry = f.Entry("KORVANE EXE");
  SetLe16(f.b, entry + 26, moved[0]);
  SetLe16(f.b, 14, 17);  // reserved sectors
  SetLe16(f.b, 22, 1);   // sectors per FAT
}

TEST(PcBoot, LoaderStopsWithItsMessageOnDamagedFloppies) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string dir = tmp.Path(), clean = dir + "/clean.img";
  ASSERT_EQ(MakeFloppy(clean, kPcBin + "/KVPROBE.EXE"), "");
  Floppy base{ReadFile(clean)};
  size_t entry = base.Entry("KORVANE EXE");
  ASSERT_NE(entry, 0u);
  uint16_t first = Le16(base.b, entry + 26);
  // The probe spans several one-sector clusters, so its chain has inner links to break.
  ASSERT_NE(base.Next(first), 0xFFFu);
  ASSERT_NE(base.Next(base.Next(first)), 0xFFFu);

  const LoaderCase cases[] = {
      {"no KORVANE.EXE", [&](Floppy& f, uint16_t) { f.b[entry] = 0xE5; }, "KORVANE EXE missing"},
      {"name used by a directory", [&](Floppy& f, uint16_t) { f.b[entry + 11] = 0x10; }, "KORVANE EXE missing"},
      {"chain runs into a free cluster", [](Floppy& f, uint16_t c) { f.SetNext(c, 0); }, "Disk error"},
      {"chain ends before the file does", [](Floppy& f, uint16_t c) { f.SetNext(c, 0xFFF); }, "Disk error"},
      {"chain loops back to its start", [](Floppy& f, uint16_t c) { f.SetNext(f.Next(c), c); }, "Disk error"},
      {"first cluster beyond the data area", [&](Floppy& f, uint16_t) { SetLe16(f.b, entry + 26, 0xF00); },
       "Disk error"},
      {"file is no executable",
       [](Floppy& f, uint16_t c) {
         size_t data = f.Root() + Le16(f.b, 17) * 32u + (c - 2u) * 512u;
         f.b[data] = 'N';
         f.b[data + 1] = 'O';
       },
       "Disk error"},
      {"zero sectors per track", [](Floppy& f, uint16_t) { SetLe16(f.b, 24, 0); }, "Disk error"},
      {"reads that the BIOS refuses (a track longer than the disk's)",
       [](Floppy& f, uint16_t) { SetLe16(f.b, 24, 24); }, "Disk error"},
      {"zero heads", [](Floppy& f, uint16_t) { SetLe16(f.b, 26, 0); }, "Disk error"},
      {"zero sectors per cluster", [](Floppy& f, uint16_t) { f.b[13] = 0; }, "Disk error"},
      {"FAT of one sector for clusters that need nine", FatTooShortForItsClusters, "Disk error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Floppy f = base;
    c.damage(f, first);
    std::string img = dir + "/damaged.img";
    WriteFile(img, f.b);
    kvtest::Qemu pc;
    ASSERT_EQ(pc.Boot(img), "");
    EXPECT_TRUE(pc.WaitFor(c.message, 30000)) << kvtest::StripConsole(pc.Screen());
    EXPECT_EQ(pc.Screen().find("KVPROBE"), std::string::npos);
  }
}

// Floppies of other sizes and cluster sizes than the demo's, formatted by mkfs.fat and by
// mformat (whose layouts differ: root sizes, cluster sizes, FAT lengths): the loader must take
// tracks of 9 to 36 sectors and clusters of several sectors, the file's last one only partly used,
// from the disk's own BPB.
TEST(PcBoot, LoaderBootsFloppiesOfEveryGeometry) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::vector<uint8_t> boot = ReadFile(kPcBin + "/bootsect.bin");
  ASSERT_EQ(boot.size(), 512u);
  const char* cases[] = {"mkfs.fat -C -F 12 $I 360",        "mkfs.fat -C -F 12 $I 720",
                         "mkfs.fat -C -F 12 $I 1200",       "mkfs.fat -C -F 12 -s 4 $I 1440",
                         "mkfs.fat -C -F 12 $I 2880",       "mformat -C -f 1440 -i $I ::",
                         "mformat -C -f 720 -c 4 -i $I ::", "mformat -C -f 2880 -c 2 -r 4 -i $I ::",
                         "mformat -C -f 360 -i $I ::",      "mformat -C -t 80 -h 2 -s 21 -i $I ::"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::string img = tmp.Path() + "/f.img", out;
    ASSERT_EQ(
        RunCmd("rm -f " + Quote(img) + " && export MTOOLS_SKIP_CHECK=1 I=" + Quote(img) + " && " + c +
                   " 2>&1 && mcopy -i " + Quote(img) + " " + Quote(kPcBin + "/KVPROBE.EXE") + " ::KORVANE.EXE 2>&1",
               &out),
        0)
        << out;
    Floppy f{ReadFile(img)};
    for (auto [lo, hi] : {std::pair{0, 11}, {43, 54}, {62, 512}})
      std::copy(boot.begin() + lo, boot.begin() + hi, f.b.begin() + lo);
    size_t entry = f.Entry("KORVANE EXE");
    ASSERT_NE(entry, 0u);
    uint32_t clusterBytes = f.b[13] * 512u, size = Le16(f.b, entry + 28) | Le16(f.b, entry + 30) << 16;
    ASSERT_NE(size % clusterBytes, 0u) << "the last cluster should be partly used";
    WriteFile(img, f.b);

    kvtest::Qemu pc;
    ASSERT_EQ(pc.Boot(img), "");
    EXPECT_TRUE(pc.WaitFor("start booted\r\nhint 0000\r\n", 30000)) << kvtest::StripConsole(pc.Screen());
    EXPECT_TRUE(pc.WaitFor("stack top ok\r\nkeys: ", 10000)) << kvtest::StripConsole(pc.Screen());
  }
}

// A root directory with every entry in use and KORVANE.EXE in the last one: the scan, bounded by
// the root's size and not by an end marker, must still reach it.
TEST(PcBoot, LoaderFindsTheFileInTheRootsLastEntry) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string img = tmp.Path() + "/full.img";
  ASSERT_EQ(MakeFloppy(img, kPcBin + "/KVPROBE.EXE"), "");
  Floppy f{ReadFile(img)};
  size_t entry = f.Entry("KORVANE EXE"), root = f.Root(), entries = Le16(f.b, 17);
  ASSERT_NE(entry, 0u);
  size_t last = root + (entries - 1) * 32;
  std::copy_n(f.b.begin() + static_cast<long>(entry), 32, f.b.begin() + static_cast<long>(last));
  for (size_t e = root; e < last; e += 32) {
    if (f.b[e] != 0 && e != entry) continue;
    std::fill_n(f.b.begin() + static_cast<long>(e), 32, 0);
    std::copy_n("FILLER  TXT", 11, f.b.begin() + static_cast<long>(e));
  }
  WriteFile(img, f.b);
  kvtest::Qemu pc;
  ASSERT_EQ(pc.Boot(img), "");
  EXPECT_TRUE(pc.WaitFor("stack top ok\r\nkeys: ", 30000)) << kvtest::StripConsole(pc.Screen());
}

// The probe's clusters moved apart, backwards and onto other tracks and heads: the loader must
// follow the chain, not the disk's order.
TEST(PcBoot, LoaderFollowsAScatteredChain) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string img = tmp.Path() + "/scattered.img";
  ASSERT_EQ(MakeFloppy(img, kPcBin + "/KVPROBE.EXE"), "");
  Floppy f{ReadFile(img)};
  size_t entry = f.Entry("KORVANE EXE");
  ASSERT_NE(entry, 0u);
  std::vector<uint16_t> chain;
  for (uint16_t c = Le16(f.b, entry + 26); c >= 2 && c < 0xFF8 && chain.size() < 64; c = f.Next(c)) chain.push_back(c);
  ASSERT_GE(chain.size(), 4u);
  size_t data = f.Root() + Le16(f.b, 17) * 32u;
  std::vector<uint16_t> moved;
  for (size_t i = 0; i < chain.size(); ++i) moved.push_back(static_cast<uint16_t>(2800 - 41 * i));
  for (size_t i = 0; i < chain.size(); ++i) {
    std::copy_n(f.b.begin() + static_cast<long>(data + (chain[i] - 2u) * 512u), 512,
                f.b.begin() + static_cast<long>(data + (moved[i] - 2u) * 512u));
    f.SetNext(chain[i], 0);
  }
  for (size_t i = 0; i < moved.size(); ++i) f.SetNext(moved[i], i + 1 < moved.size() ? moved[i + 1] : 0xFFF);
  SetLe16(f.b, entry + 26, moved[0]);
  size_t fatBytes = Le16(f.b, 22) * 512u;
  std::copy_n(f.b.begin() + static_cast<long>(f.Fat()), fatBytes, f.b.begin() + static_cast<long>(f.Fat() + fatBytes));
  WriteFile(img, f.b);
  std::string out;
  EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(img) + " 2>&1", &out), 0) << out;

  kvtest::Qemu pc;
  ASSERT_EQ(pc.Boot(img), "");
  EXPECT_TRUE(pc.WaitFor("stack top ok\r\nkeys: ", 30000)) << kvtest::StripConsole(pc.Screen());
}

// The keys typed into the shell: command lines, and the key that ends TYPE's pause.
struct Step {
  std::string keys;
  bool line;  // a command line ended by Enter, or one key that is not echoed
};

const Step kSession[] = {
    {"HELP", true},
    {"HELP DIR", true},
    {"HELP ATTRIB", true},  // the longest text
    {"HELP EXIT", true},    // the last
    {"DIR", true},
    {"DIR DOCS", true},
    {"TYPE README.TXT", true},
    {"TYPE LONG.TXT", true},
    {" ", false},
    {"MD NEWDIR", true},
    {"MD TMP", true},
    {"COPY DOCS\\*.TXT NEWDIR", true},
    {"COPY LONG.TXT COPY.TXT", true},
    {"DIR NEWDIR", true},
    {"ATTRIB +R COPY.TXT", true},
    {"DEL NEWDIR\\TODO.TXT", true},
    {"RD TMP", true},
    {"DIR", true},
    {"TIME", true},
    {"EXIT", true},
};

const char kClock[] = "2026-01-02 03:04:06";  // an even second: FAT keeps seconds / 2
const char kBanner[] = "Korvane. Type HELP or EXIT...";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Entries written in the session carry the clock of the machine: the host's is frozen at
// kClock, the PC's runs. Where the host line shows kClock, the PC line may show any moment at
// the same place; everything else must be equal.
void MaskSessionTimes(std::vector<std::string>& host, std::vector<std::string>& pc) {
  std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
  for (size_t i = 0; i < host.size() && i < pc.size(); ++i) {
    size_t at = host[i].find(kClock);
    if (at == std::string::npos) continue;
    host[i].replace(at, sizeof kClock - 1, "<clock>");
    std::smatch m;
    std::string rest = pc[i].substr(std::min(at, pc[i].size()));
    if (std::regex_search(rest, m, stamp) && m.position(0) == 0) pc[i].replace(at, sizeof kClock - 1, "<clock>");
  }
}

// Types the session into the host build and into the PC, each on its own copy of the images
// (the PC's are fd, hd and fdB, which it changes), and compares the screens from the banner on.
void ExpectSameScreens(const std::string& dir, const std::string& fd, const std::string& hd,
                       const std::vector<Step>& session, const std::string& fdB = "") {
  ASSERT_TRUE(Exists(kPcBin + "/KORVANE.EXE")) << "KORVANE.EXE was not built; see " << kPcBin << "/../build.log";
  ASSERT_TRUE(Exists(kHostKorvane)) << "the host korvane is missing: " << kHostKorvane;
  std::string hostFd = dir + "/host-fd.img", hostHd = dir + "/host-hd.img";
  ASSERT_EQ(RunCmd("cp " + Quote(fd) + " " + Quote(hostFd)), 0);
  std::string drives = " --fd0 " + Quote(hostFd);
  if (!hd.empty()) {
    ASSERT_EQ(RunCmd("cp " + Quote(hd) + " " + Quote(hostHd)), 0);
    drives += " --hd0 " + Quote(hostHd);
  }
  if (!fdB.empty()) {
    std::string hostFdB = dir + "/host-fdb.img";
    ASSERT_EQ(RunCmd("cp " + Quote(fdB) + " " + Quote(hostFdB)), 0);
    drives += " --fd1 " + Quote(hostFdB);
  }

  // The host reads the keys from a file, a script's, at which TYPE does not pause; the PC pauses
  // for the person at its keyboard. The host gets the command lines only, and the PC's pause
  // prompts are taken out of its screen below.
  std::string keys;
  size_t pauseKeys = 0;
  for (const auto& s : session) {
    if (s.line) keys += s.keys + "\r";
    pauseKeys += s.line ? 0 : 1;
  }
  WriteFile(dir + "/keys", std::vector<uint8_t>(keys.begin(), keys.end()));
  std::string hostScreen;
  ASSERT_EQ(RunCmd("timeout 60 " + Quote(kHostKorvane) + drives + " --boot A: --clock '" + kClock + "' < " +
                       Quote(dir + "/keys"),
                   &hostScreen),
            0);

  kvtest::Qemu pc;
  std::string rtc = kClock;
  rtc[10] = 'T';
  ASSERT_EQ(pc.Boot(fd, rtc, hd, fdB), "");
  ASSERT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
  ASSERT_TRUE(pc.WaitQuiet(300, 10000));
  for (const auto& s : session) {
    SCOPED_TRACE(s.keys);
    if (!s.line) {
      ASSERT_TRUE(pc.TypeThenQuiet(s.keys[0], 500, 20000));
      continue;
    }
    for (char c : s.keys) ASSERT_TRUE(pc.TypeEchoed(c, 20000)) << kvtest::StripConsole(pc.Screen());
    ASSERT_TRUE(pc.TypeThenQuiet('\r', 700, 60000));
  }
  pc.Stop();

  std::string pcText = kvtest::StripConsole(pc.Screen());
  std::string hostText = kvtest::StripConsole(hostScreen);
  ASSERT_NE(pcText.find(kBanner), std::string::npos);
  ASSERT_NE(hostText.find(kBanner), std::string::npos);
  std::vector<std::string> hostLines = Lines(hostText.substr(hostText.find(kBanner)));
  std::vector<std::string> pcLines = Lines(pcText.substr(pcText.find(kBanner)));
  size_t pauses = pcLines.size();
  pcLines.erase(std::remove(pcLines.begin(), pcLines.end(), "press any key to continue..."), pcLines.end());
  pauses -= pcLines.size();
  EXPECT_EQ(pauses, pauseKeys) << "the PC pauses where a key answers it";

  // TIME shows the PC's own clock: its format must be the host's.
  std::regex timeLine("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
  for (size_t i = 0; i + 1 < pcLines.size() && i + 1 < hostLines.size(); ++i) {
    if (pcLines[i] == "YYYY-MM-DD HH:MM:SS") {
      EXPECT_TRUE(std::regex_match(pcLines[i + 1], timeLine)) << pcLines[i + 1];
      if (std::regex_match(pcLines[i + 1], timeLine)) pcLines[i + 1] = hostLines[i + 1];
    }
  }
  MaskSessionTimes(hostLines, pcLines);
  EXPECT_EQ(pcLines, hostLines);
  if (const char* keep = std::getenv("KV_PC_TRANSCRIPTS")) {  // for a look at both screens
    WriteFile(std::string(keep) + "/pc.txt", std::vector<uint8_t>(pcText.begin(), pcText.end()));
    WriteFile(std::string(keep) + "/host.txt", std::vector<uint8_t>(hostText.begin(), hostText.end()));
  }
}

TEST(PcBoot, ShellOnTheDemoFloppyShowsTheHostsScreens) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string dir = tmp.Path(), img = dir + "/demo.img";
  ASSERT_EQ(MakeFloppy(img, kPcBin + "/KORVANE.EXE"), "");
  ExpectSameScreens(dir, img, "", std::vector<Step>(std::begin(kSession), std::end(kSession)));
  if (HasFatalFailure()) return;

  // The disk the PC left behind.
  std::string out;
  EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(img) + " 2>&1", &out), 0) << out;
  std::string mt = "MTOOLS_SKIP_CHECK=1 ";
  ASSERT_EQ(RunCmd(mt + "mdir -b -i " + Quote(img) + " ::NEWDIR 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("NOTES.TXT"), std::string::npos) << out;
  EXPECT_EQ(out.find("TODO.TXT"), std::string::npos) << out;
  EXPECT_NE(RunCmd(mt + "mdir -b -i " + Quote(img) + " ::TMP >/dev/null 2>&1"), 0);
  std::string copied, original;
  ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(img) + " ::COPY.TXT", &copied), 0);
  ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(img) + " ::LONG.TXT", &original), 0);
  EXPECT_EQ(copied, original);
  ASSERT_EQ(RunCmd(mt + "mattrib -i " + Quote(img) + " ::COPY.TXT", &out), 0);
  EXPECT_NE(out.substr(0, out.find(':')).find('R'), std::string::npos) << out;
}

// A 16 MB hard disk: an MBR with one FAT16 partition from sector 2048, formatted by mkfs.fat,
// holding one file put there by mcopy.
std::string MakeHardDisk(const std::string& img, const std::string& dir) {
  const uint32_t total = 32768, start = 2048;
  std::vector<uint8_t> mbr(512, 0);
  uint8_t* e = &mbr[446];
  e[4] = 0x06;  // FAT16
  for (int i = 0; i < 4; ++i) {
    e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
    e[12 + i] = static_cast<uint8_t>((total - start) >> (8 * i));
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  std::vector<uint8_t> disk(total * 512u, 0);
  std::copy(mbr.begin(), mbr.end(), disk.begin());
  WriteFile(img, disk);
  std::string out;
  if (RunCmd("mkfs.fat -F 16 --offset " + std::to_string(start) + " -h " + std::to_string(start) + " " + Quote(img) +
                 " " + std::to_string((total - start) / 2) + " 2>&1",
             &out) != 0)
    return "mkfs.fat failed: " + out;
  WriteFile(dir + "/HELLO.TXT", std::vector<uint8_t>{'O', 'n', ' ', 'C', ':', '.', '\n'});
  if (RunCmd("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(img + "@@1M") + " " + Quote(dir + "/HELLO.TXT") + " :: 2>&1",
             &out) != 0)
    return "mcopy failed: " + out;
  return "";
}

TEST(PcBoot, ShellReachesAHardDiskThroughTheBios) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string dir = tmp.Path(), fd = dir + "/demo.img", hd = dir + "/hd.img";
  ASSERT_EQ(MakeFloppy(fd, kPcBin + "/KORVANE.EXE"), "");
  ASSERT_EQ(MakeHardDisk(hd, dir), "");
  const std::vector<Step> session = {
      {"C:", true},
      {"DIR", true},
      {"TYPE HELLO.TXT", true},
      {"COPY A:\\LONG.TXT C:\\", true},
      {"MD C:\\SUB", true},
      {"COPY A:\\DOCS\\*.TXT C:\\SUB", true},
      {"DEL C:\\SUB\\TODO.TXT", true},
      {"DIR C:\\SUB", true},
      {"PWD", true},
      {"A:", true},
      {"DIR C:", true},
      {"EXIT", true},
  };
  ExpectSameScreens(dir, fd, hd, session);
  if (HasFatalFailure()) return;

  std::string out, part = dir + "/part.img";
  ASSERT_EQ(RunCmd("dd if=" + Quote(hd) + " of=" + Quote(part) + " bs=512 skip=2048 status=none"), 0);
  EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(part) + " 2>&1", &out), 0) << out;
  std::string mt = "MTOOLS_SKIP_CHECK=1 ";
  std::string copied, original;
  ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(part) + " ::LONG.TXT", &copied), 0);
  ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(fd) + " ::LONG.TXT", &original), 0);
  EXPECT_EQ(copied, original);
  ASSERT_EQ(RunCmd(mt + "mdir -b -i " + Quote(part) + " ::SUB 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("NOTES.TXT"), std::string::npos) << out;
  EXPECT_EQ(out.find("TODO.TXT"), std::string::npos) << out;
}

// Gives directory BIG of the hard disk's volume (made by mmd, holding "." and ".." and whatever
// mcopy put there) Files more empty entries F00000.TXT ... after those: the first cluster is
// linked to a run of free clusters that holds the rest (mcopy would take long for so many).
std::string GrowDirectory(const std::string& img, uint32_t Files) {
  std::vector<uint8_t> b = ReadFile(img);
  const size_t Part = 2048 * 512;
  const uint8_t* bs = &b[Part];
  const uint32_t Spc = bs[13], Reserved = bs[14] | (bs[15] << 8), Fats = bs[16];
  const uint32_t RootEntries = bs[17] | (bs[18] << 8), PerFat = bs[22] | (bs[23] << 8);
  const size_t Fat = Part + Reserved * 512u, Root = Fat + Fats * PerFat * 512u;
  const size_t Data = Root + RootEntries * 32u, ClusterBytes = Spc * 512u;
  uint32_t First = 0;
  for (size_t e = Root; e < Data; e += 32)
    if (std::memcmp(&b[e], "BIG        ", 11) == 0) First = b[e + 26] | (b[e + 27] << 8);
  if (First == 0) return "no BIG in the root";
  auto Slot = [&](uint32_t c) { return Data + (c - 2) * ClusterBytes; };
  uint32_t Used = 0;
  while (Used * 32 < ClusterBytes && b[Slot(First) + Used * 32] != 0) Used++;
  const uint32_t Clusters = (Files + Used) * 32 / ClusterBytes;  // past the first
  const uint32_t Entries = PerFat * 256;
  uint32_t Run = 0;
  for (uint32_t c = 2, n = 0; c < Entries && Run == 0; ++c) {
    n = (b[Fat + c * 2] | b[Fat + c * 2 + 1]) ? 0 : n + 1;
    if (n == Clusters + 1) Run = c - Clusters;
  }
  if (Run == 0 || Slot(Run + Clusters) + ClusterBytes > b.size()) return "no room for the directory";
  for (uint32_t copy = 0; copy < Fats; ++copy) {
    auto Set = [&](uint32_t c, uint32_t v) {
      b[Fat + copy * PerFat * 512u + c * 2] = static_cast<uint8_t>(v);
      b[Fat + copy * PerFat * 512u + c * 2 + 1] = static_cast<uint8_t>(v >> 8);
    };
    Set(First, Run);
    for (uint32_t i = 0; i <= Clusters; ++i) Set(Run + i, i < Clusters ? Run + i + 1 : 0xFFFF);
  }
  std::fill(b.begin() + static_cast<long>(Slot(Run)), b.begin() + static_cast<long>(Slot(Run + Clusters + 1)), 0);
  for (uint32_t i = 0; i < Files; ++i) {
    const uint32_t At = (Used + i) * 32, Index = At / ClusterBytes;
    uint8_t* e = &b[Slot(Index == 0 ? First : Run + Index - 1) + At % ClusterBytes];
    char aName[16];
    std::snprintf(aName, sizeof aName, "F%05u  TXT", static_cast<unsigned>(i % 100000));
    std::memcpy(e, aName, 11);
    e[11] = 0x20;
    e[24] = 0x21;  // 1980-01-01
  }
  WriteFile(img, b);
  return "";
}

// A directory of 30,000 entries on the PC, whose heap lends the lookups as much as the host's:
// a listing that passes over all of them (showing a few: the serial console is slow), TYPE of a
// file in it and DEL of all its files show the host's screens.
TEST(PcBoot, ListsTypesAndDeletesInADirectoryOf30000Entries) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string dir = tmp.Path(), fd = dir + "/demo.img", hd = dir + "/hd.img";
  ASSERT_EQ(MakeFloppy(fd, kPcBin + "/KORVANE.EXE"), "");
  ASSERT_EQ(MakeHardDisk(hd, dir), "");
  std::string out, mt = "MTOOLS_SKIP_CHECK=1 ";
  std::string note;
  for (int i = 0; i < 30; ++i) note += "Line " + std::to_string(i) + " of a note in a large directory.\n";
  WriteFile(dir + "/NOTE.TXT", std::vector<uint8_t>(note.begin(), note.end()));
  ASSERT_EQ(RunCmd(mt + "mmd -i " + Quote(hd + "@@1M") + " ::BIG && " + mt + "mcopy -i " + Quote(hd + "@@1M") + " " +
                       Quote(dir + "/NOTE.TXT") + " ::BIG 2>&1",
                   &out),
            0)
      << out;
  ASSERT_EQ(GrowDirectory(hd, 30000), "");
  const std::vector<Step> session = {
      {"C:", true},   {"DIR BIG\\F2999*.*", true}, {"TYPE BIG\\NOTE.TXT", true},
      {" ", false},   {"DEL BIG\\*.*", true},      {"DIR BIG", true},
      {"EXIT", true},
  };
  ExpectSameScreens(dir, fd, hd, session);
  if (HasFatalFailure()) return;
  std::string part = dir + "/part.img";
  ASSERT_EQ(RunCmd("dd if=" + Quote(hd) + " of=" + Quote(part) + " bs=512 skip=2048 status=none"), 0);
  EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(part) + " 2>&1", &out), 0) << out;
}

// A 160K floppy made by mkfs.fat in drive B: beside the boot floppy. Its boot sector says 16
// sectors per track and two heads; the medium has 8 and one, and that is how the BIOS reads it.
TEST(PcBoot, ShellUsesASmallFloppyByItsFormatsGeometry) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string dir = tmp.Path(), fd = dir + "/demo.img", small = dir + "/b.img";
  ASSERT_EQ(MakeFloppy(fd, kPcBin + "/KORVANE.EXE"), "");
  std::string out, mt = "MTOOLS_SKIP_CHECK=1 ";
  ASSERT_EQ(RunCmd("mkfs.fat -C " + Quote(small) + " 160 2>&1", &out), 0) << out;
  std::string note;
  for (int i = 0; i < 40; ++i) note += "Line " + std::to_string(i) + " of a note on B:.\n";
  WriteFile(dir + "/NOTE.TXT", std::vector<uint8_t>(note.begin(), note.end()));
  ASSERT_EQ(RunCmd(mt + "mcopy -i " + Quote(small) + " " + Quote(dir + "/NOTE.TXT") + " :: 2>&1", &out), 0) << out;
  const std::vector<Step> session = {
      {"DIR B:\\", true},   {"TYPE B:\\NOTE.TXT", true},
      {" ", false},         {"COPY A:\\LONG.TXT B:\\", true},
      {"MD B:\\SUB", true}, {"COPY A:\\DOCS\\*.TXT B:\\SUB", true},
      {"DIR B:\\", true},   {"EXIT", true},
  };
  ExpectSameScreens(dir, fd, "", session, small);
  if (HasFatalFailure()) return;

  EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(small) + " 2>&1", &out), 0) << out;
  std::string copied, original;
  ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(small) + " ::LONG.TXT", &copied), 0);
  ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(fd) + " ::LONG.TXT", &original), 0);
  EXPECT_EQ(copied, original);
  ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(small) + " ::NOTE.TXT", &copied), 0);
  EXPECT_EQ(copied, note);
  ASSERT_EQ(RunCmd(mt + "mdir -b -i " + Quote(small) + " ::SUB 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("NOTES.TXT"), std::string::npos) << out;
}

// Disks of other shapes than the tier's own, as mformat, mkfs.fat and sfdisk leave them, beside
// the boot floppy: a 720K floppy by mformat with clusters of 4 sectors and a hard disk formatted
// whole by mkfs.fat (no partition table, 63 hidden sectors); then a 1.2M floppy and a hard disk of
// two primaries from sector 63 (a FAT16 LBA partition of 4-sector clusters and a FAT12 one). The
// PC lists, reads and changes them as the host build does, and fsck.fat finds them sound.
TEST(PcBoot, ShellTakesFloppiesAndHardDisksOfOtherShapes) {
  REQUIRE_PC_TOOLS();
  const struct {
    const char* what;
    std::string floppy, disk;  // shell commands that make $B and $C
    uint32_t start, sectors;   // C:'s partition (start 0: the whole disk)
    bool second;               // D: on the disk: a FAT12 partition from sector 40000, 8000 sectors
  } shapes[] = {
      {"720K by mformat, a disk formatted whole",
       "mformat -C -f 720 -c 4 -i $B ::", "truncate -s 32M $C && mkfs.fat -F 16 -h 63 $C", 0, 65536, false},
      {"1.2M by mkfs.fat, two primaries from sector 63", "mkfs.fat -C $B 1200",
       "truncate -s 32M $C && printf 'label: dos\\nstart=63, size=30000, type=e\\nstart=40000, size=8000, type=1\\n' "
       "| sfdisk -q $C && mkfs.fat -F 16 -s 4 --offset 63 $C 15000 && mkfs.fat -F 12 --offset 40000 $C 4000",
       63, 30000, true},
  };
  for (const auto& k : shapes) {
    SCOPED_TRACE(k.what);
    TempDir tmp;
    std::string dir = tmp.Path(), fd = dir + "/demo.img", b = dir + "/b.img", c = dir + "/c.img", out;
    ASSERT_EQ(MakeFloppy(fd, kPcBin + "/KORVANE.EXE"), "");
    const std::string mt = "MTOOLS_SKIP_CHECK=1 ";
    const std::string make = "export " + mt + "B=" + Quote(b) + " C=" + Quote(c) + "; " + k.floppy + " && " + k.disk;
    ASSERT_EQ(RunCmd("(" + make + ") 2>&1", &out), 0) << out;
    std::string note;
    for (int i = 0; i < 40; ++i) note += "Line " + std::to_string(i) + " of a note.\n";
    WriteFile(dir + "/NOTE.TXT", std::vector<uint8_t>(note.begin(), note.end()));
    ASSERT_EQ(RunCmd(mt + "mcopy -i " + Quote(b) + " " + Quote(dir + "/NOTE.TXT") + " :: 2>&1", &out), 0) << out;
    std::vector<Step> session = {
        {"DIR B:\\", true},     {"TYPE B:\\NOTE.TXT", true},
        {" ", false},           {"COPY A:\\LONG.TXT B:\\", true},
        {"MD B:\\SUB", true},   {"COPY B:\\NOTE.TXT C:\\", true},
        {"MD C:\\DOCS", true},  {"COPY A:\\DOCS\\*.TXT C:\\DOCS", true},
        {"DIR C:\\DOCS", true}, {"DEL B:\\NOTE.TXT", true},
        {"DIR B:\\", true},
    };
    if (k.second) {
      session.push_back({"COPY C:\\NOTE.TXT D:\\", true});
      session.push_back({"DIR D:\\", true});
    }
    session.push_back({"EXIT", true});
    ExpectSameScreens(dir, fd, c, session, b);
    if (HasFatalFailure()) return;

    EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(b) + " 2>&1", &out), 0) << out;
    std::string part = dir + "/part.img";
    ASSERT_EQ(RunCmd("dd if=" + Quote(c) + " of=" + Quote(part) + " bs=512 skip=" + std::to_string(k.start) +
                     " count=" + std::to_string(k.sectors) + " status=none"),
              0);
    EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(part) + " 2>&1", &out), 0) << out;
    std::string got, original;
    ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(fd) + " ::LONG.TXT", &original), 0);
    ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(b) + " ::LONG.TXT", &got), 0);
    EXPECT_EQ(got, original);
    const std::string onC = Quote(k.start ? c + "@@" + std::to_string(k.start * 512) : c);
    ASSERT_EQ(RunCmd(mt + "mtype -i " + onC + " ::NOTE.TXT", &got), 0);
    EXPECT_EQ(got, note);
    ASSERT_EQ(RunCmd(mt + "mdir -b -i " + onC + " ::DOCS 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("NOTES.TXT"), std::string::npos) << out;
    EXPECT_NE(RunCmd(mt + "mtype -i " + Quote(b) + " ::NOTE.TXT >/dev/null 2>&1"), 0) << "NOTE.TXT was not deleted";
    if (k.second) {
      ASSERT_EQ(RunCmd(mt + "mtype -i " + Quote(c + "@@" + std::to_string(40000 * 512)) + " ::NOTE.TXT", &got), 0);
      EXPECT_EQ(got, note);
      ASSERT_EQ(RunCmd("dd if=" + Quote(c) + " of=" + Quote(part) + " bs=512 skip=40000 count=8000 status=none"), 0);
      EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(part) + " 2>&1", &out), 0) << out;
    }
  }
}

// A DMF floppy (21 sectors a track, by mformat) in drive B: of a BIOS that takes no sector number
// past its 1.44M drive's 18 (SeaBIOS): the medium's longer track is out of reach, and read by the
// drive's 18 sectors the volume's sectors would come from other places (its root's from the wrong
// sector: an empty listing). Every command on B: says Error and the floppy stays as it was.
TEST(PcBoot, DmfFloppyWhoseTrackTheBiosDoesNotReachIsNeverMisread) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string dir = tmp.Path(), fd = dir + "/demo.img", b = dir + "/b.img", out;
  ASSERT_EQ(MakeFloppy(fd, kPcBin + "/KORVANE.EXE"), "");
  const std::string mt = "MTOOLS_SKIP_CHECK=1 ";
  ASSERT_EQ(RunCmd(mt + "mformat -C -t 80 -h 2 -s 21 -i " + Quote(b) + " :: 2>&1", &out), 0) << out;
  WriteFile(dir + "/NOTE.TXT", std::vector<uint8_t>{'O', 'n', ' ', 'B', ':', '\n'});
  ASSERT_EQ(RunCmd(mt + "mcopy -i " + Quote(b) + " " + Quote(dir + "/NOTE.TXT") + " :: 2>&1", &out), 0) << out;
  const std::vector<uint8_t> before = ReadFile(b);
  const std::vector<std::string> lines = {"DIR B:\\", "TYPE B:\\NOTE.TXT", "MD B:\\SUB", "COPY A:\\LONG.TXT B:\\"};

  kvtest::Qemu pc;
  ASSERT_EQ(pc.Boot(fd, "", "", b), "");
  ASSERT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
  ASSERT_TRUE(pc.WaitQuiet(300, 10000));
  for (const std::string& line : lines) {
    for (char c : line) ASSERT_TRUE(pc.TypeEchoed(c, 20000)) << kvtest::StripConsole(pc.Screen());
    ASSERT_TRUE(pc.TypeThenQuiet('\r', 700, 60000));
  }
  pc.Stop();
  std::string screen = kvtest::StripConsole(pc.Screen());
  screen = screen.substr(screen.find(kBanner));
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t from = screen.find(lines[i] + "\n");
    ASSERT_NE(from, std::string::npos) << lines[i] << ":\n" << screen;
    size_t to = i + 1 < lines.size() ? screen.find(lines[i + 1] + "\n", from) : screen.size();
    std::string shown = screen.substr(from + lines[i].size() + 1, to - from - lines[i].size() - 1);
    EXPECT_NE(shown.find("Error"), std::string::npos) << lines[i] << ":\n" << shown;
    EXPECT_EQ(shown.find("NOTE.TXT"), std::string::npos) << lines[i] << ":\n" << shown;
  }
  EXPECT_TRUE(ReadFile(b) == before) << "the DMF floppy was written";
}

}  // namespace

// Whole runs on a real BIOS, which refuses a CHS call past the end of its track and a DMA
// transfer across a 64 KB boundary: files of many sizes (around a sector, a copy request of 4096
// bytes and a track of 18 sectors, and several tracks long) copied from the floppy to the hard
// disk and back arrive byte for byte, the screens are the host's, and fsck.fat finds both disks
// sound.
TEST(PcBoot, CopiesOfManySizesBetweenFloppyAndHardDiskArriveWhole) {
  REQUIRE_PC_TOOLS();
  TempDir tmp;
  std::string dir = tmp.Path(), fd = dir + "/demo.img", hd = dir + "/hd.img";
  ASSERT_EQ(MakeFloppy(fd, kPcBin + "/KORVANE.EXE"), "");
  ASSERT_EQ(MakeHardDisk(hd, dir), "");
  const uint32_t kSizes[] = {1, 511, 512, 513, 4095, 4096, 4097, 9215, 9216, 9217, 18432, 30001, 65536, 70001};
  std::string mt = "MTOOLS_SKIP_CHECK=1 ", out;
  ASSERT_EQ(RunCmd(mt + "mmd -i " + Quote(fd) + " ::SIZES 2>&1", &out), 0) << out;
  std::vector<std::string> names;
  for (uint32_t size : kSizes) {
    std::vector<uint8_t> b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + i / 512 + size);
    std::string name = "S" + std::to_string(size) + ".DAT";
    WriteFile(dir + "/" + name, b);
    ASSERT_EQ(RunCmd(mt + "mcopy -i " + Quote(fd) + " " + Quote(dir + "/" + name) + " ::SIZES 2>&1", &out), 0) << out;
    names.push_back(name);
  }
  const std::vector<Step> session = {
      {"MD C:\\SIZES", true}, {"COPY A:\\SIZES\\*.DAT C:\\SIZES", true},
      {"MD A:\\BACK", true},  {"COPY C:\\SIZES\\*.DAT A:\\BACK", true},
      {"DIR A:\\BACK", true}, {"EXIT", true},
  };
  ExpectSameScreens(dir, fd, hd, session);
  if (HasFatalFailure()) return;

  std::string part = dir + "/part.img";
  ASSERT_EQ(RunCmd("dd if=" + Quote(hd) + " of=" + Quote(part) + " bs=512 skip=2048 status=none"), 0);
  EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(part) + " 2>&1", &out), 0) << out;
  EXPECT_EQ(RunCmd("fsck.fat -n " + Quote(fd) + " 2>&1", &out), 0) << out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> original = ReadFile(dir + "/" + name);
    for (const std::string& where : {Quote(part) + " ::SIZES/" + name, Quote(fd) + " ::BACK/" + name}) {
      std::string got = dir + "/got.dat";
      ASSERT_EQ(RunCmd(mt + "mcopy -o -i " + where + " " + Quote(got) + " 2>&1", &out), 0) << out;
      EXPECT_EQ(ReadFile(got) == original, true) << where;
    }
  }
}

// A 720K volume in a 1.44M image, in drive B: of a PC whose BIOS serves the image as a 1.44M
// medium (QEMU, as an 18-sector disk onto which a 720K image was written): the medium has the
// sector after the format's last one, so it does not confirm the volume's 9 sectors per track.
// The shell reads the volume by the drive's own geometry, where its sectors are, and writes
// nothing: every change says Error and the image stays as it was.
TEST(PcBoot, PaddedFloppyServedByItsSizeReadsTrueAndIsNeverWritten) {
  REQUIRE_PC_TOOLS();
  ASSERT_TRUE(Exists(kPcBin + "/KORVANE.EXE")) << "KORVANE.EXE was not built; see " << kPcBin << "/../build.log";
  TempDir tmp;
  std::string dir = tmp.Path(), fd = dir + "/demo.img", padded = dir + "/b.img";
  ASSERT_EQ(MakeFloppy(fd, kPcBin + "/KORVANE.EXE"), "");
  std::string out, mt = "MTOOLS_SKIP_CHECK=1 ";
  ASSERT_EQ(RunCmd("mkfs.fat -C " + Quote(padded) + " 720 2>&1", &out), 0) << out;
  std::string note;
  for (int i = 0; i < 20; ++i) note += "Line " + std::to_string(i) + " of a note on a 720K floppy.\n";
  WriteFile(dir + "/NOTE.TXT", std::vector<uint8_t>(note.begin(), note.end()));
  ASSERT_EQ(RunCmd(mt + "mcopy -i " + Quote(padded) + " " + Quote(dir + "/NOTE.TXT") + " :: 2>&1", &out), 0) << out;
  ASSERT_EQ(RunCmd("truncate -s 1474560 " + Quote(padded)), 0);
  std::vector<uint8_t> before = ReadFile(padded);

  kvtest::Qemu pc;
  std::string rtc = kClock;
  rtc[10] = 'T';
  ASSERT_EQ(pc.Boot(fd, rtc, "", padded), "");
  ASSERT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
  ASSERT_TRUE(pc.WaitQuiet(300, 10000));
  for (const std::string line : {"TYPE B:\\NOTE.TXT", "COPY B:\\NOTE.TXT B:\\COPY.TXT", "MD B:\\SUB", "EXIT"}) {
    SCOPED_TRACE(line);
    for (char c : line) ASSERT_TRUE(pc.TypeEchoed(c, 20000)) << kvtest::StripConsole(pc.Screen());
    ASSERT_TRUE(pc.TypeThenQuiet('\r', 700, 60000));
  }
  pc.Stop();
  std::string screen = kvtest::StripConsole(pc.Screen());
  std::string shown = "NOTE.TXT\n" + note;
  EXPECT_NE(screen.find(shown), std::string::npos) << screen;
  EXPECT_NE(screen.find("NOTE.TXT Error"), std::string::npos) << screen;
  size_t md = screen.find("MD B:\\SUB");
  ASSERT_NE(md, std::string::npos) << screen;
  EXPECT_NE(screen.find("Error", md), std::string::npos) << screen;
  EXPECT_TRUE(ReadFile(padded) == before) << "the floppy was written";
}
