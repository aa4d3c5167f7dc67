// The pc tier on hard disks and USB sticks: disks made by examples/boot/mkdisk.sh (a partition
// table, a FAT16 or FAT32 volume by mkfs.fat, files by mcopy, our master boot record and
// partition boot sector) booted in QEMU as an IDE disk and as a USB stick, with and without a
// floppy in A:. The shell must start on the disk it came from, reach the floppy, and leave both
// disks as fsck.fat and mtools accept them; damaged disks must stop the boot code with its
// one-line message. Sticks formatted whole (no partition table) and disks that held files before
// mkdisk.sh -k made them bootable start the shell as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pc/qemu.h"
#include "support/peers/fattools.h"

namespace {

using kvtest::Qemu;
using kvtest::RunCommand;

const std::string kPcBin = KV_PC_BIN;
const std::string kMkDisk = std::string(KV_SOURCE_DIR) + "/examples/boot/mkdisk.sh";
const uint32_t kPartStart = 2048;  // where mkdisk.sh puts the partition
const char kBanner[] = "Korvane. Type HELP or EXIT...";

std::string Quote(const std::string& s) { return "'" + s + "'"; }
bool Exists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

#define REQUIRE_DISK_TOOLS()                                                                             \
  do {                                                                                                   \
    if (kvtest::FindQemu().empty()) GTEST_SKIP() << "qemu-system-i386 missing (Debian qemu-system-x86)"; \
    KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");                                                           \
    KV_REQUIRE_TOOL("mcopy", "mtools");                                                                  \
    ASSERT_TRUE(Exists(kPcBin + "/mbr.bin") && Exists(kPcBin + "/KORVANE.EXE"))                          \
        << "the pc tree was not built; see " << kPcBin << "/../build.log";                               \
  } while (0)

// Bytes of an image file, read and changed in place (the images are sparse and some 64 MB).
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t at, size_t n) {
  std::vector<uint8_t> b(n, 0);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  return b;
}
void WriteAt(const std::string& path, uint64_t at, const std::vector<uint8_t>& b) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
uint32_t Le(const std::vector<uint8_t>& b, size_t o, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[o + static_cast<size_t>(i)];
  return v;
}
std::vector<uint8_t> LeBytes(uint32_t v, int n) {
  std::vector<uint8_t> b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// The volume of a disk made by mkdisk.sh, enough to damage it on purpose.
struct Volume {
  std::string path;
  std::vector<uint8_t> bpb;
  explicit Volume(const std::string& p) : path(p), bpb(ReadAt(p, kPartStart * 512ull, 512)) {}
  uint64_t Start() const { return kPartStart * 512ull; }
  bool Fat32() const { return Le(bpb, 17, 2) == 0; }
  uint32_t ClusterBytes() const { return bpb[13] * 512u; }
  uint64_t Fat() const { return Start() + Le(bpb, 14, 2) * 512ull; }
  uint64_t FatBytes() const { return (Fat32() ? Le(bpb, 36, 4) : Le(bpb, 22, 2)) * 512ull; }
  uint64_t Data() const { return Fat() + bpb[16] * FatBytes() + (Le(bpb, 17, 2) * 32ull + 511) / 512 * 512; }
  uint64_t Cluster(uint32_t c) const { return Data() + (c - 2ull) * ClusterBytes(); }
  uint64_t Root() const { return Fat32() ? Cluster(Le(bpb, 44, 4)) : Fat() + bpb[16] * FatBytes(); }
  // The byte offset of the root entry with this 8.3 name (in the root's first cluster on FAT32).
  uint64_t Entry(const char name11[12]) const {
    size_t n = Fat32() ? ClusterBytes() : Le(bpb, 17, 2) * 32u;
    std::vector<uint8_t> root = ReadAt(path, Root(), n);
    for (size_t e = 0; e + 32 <= n; e += 32)
      if (std::equal(name11, name11 + 11, root.begin() + static_cast<long>(e))) return Root() + e;
    return 0;
  }
  uint32_t FirstCluster(uint64_t entry) const {
    std::vector<uint8_t> e = ReadAt(path, entry, 32);
    return Le(e, 26, 2) | Le(e, 20, 2) << 16;
  }
  // Sets a cluster's FAT entry in every FAT copy.
  void SetNext(uint32_t c, uint32_t v) const {
    int w = Fat32() ? 4 : 2;
    for (uint32_t copy = 0; copy < bpb[16]; ++copy) WriteAt(path, Fat() + copy * FatBytes() + c * w, LeBytes(v, w));
  }
};

// Makes a disk with mkdisk.sh from the executables in binDir; "" on success.
std::string MakeDisk(const std::string& img, int fat, const std::string& binDir = kPcBin) {
  std::string out;
  if (RunCommand(Quote(kMkDisk) + " -F " + std::to_string(fat) + " -b " + Quote(binDir) + " " + Quote(img), &out) != 0)
    return "mkdisk.sh failed: " + out;
  return "";
}

// A 1.44 MB floppy from mkfs.fat with one file on it.
std::string MakeFloppy(const std::string& img, const std::string& dir) {
  std::string out;
  std::ofstream(dir + "/FLOPPY.TXT") << "Kept on the floppy in A:.\n";
  if (RunCommand("rm -f " + Quote(img) + " && mkfs.fat -C -F 12 " + Quote(img) +
                     " 1440 && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(img) + " " + Quote(dir + "/FLOPPY.TXT") + " ::",
                 &out) != 0)
    return "making the floppy failed: " + out;
  return "";
}

// Types a command line and waits until the screen has been quiet for a while.
void Type(Qemu& pc, const std::string& line) {
  for (char c : line) ASSERT_TRUE(pc.TypeEchoed(c, 20000)) << kvtest::StripConsole(pc.Screen());
  ASSERT_TRUE(pc.TypeThenQuiet('\r', 600, 60000)) << kvtest::StripConsole(pc.Screen());
}

std::string Mtype(const std::string& image, uint32_t offset, const std::string& file) {
  std::string out;
  kvtest::Mtools("mtype", image, offset, "::" + file, &out);
  return out;
}

int FsckVolume(const std::string& disk, const std::string& dir, std::string* pOut) {
  std::string part = dir + "/part.img";
  if (RunCommand("dd if=" + Quote(disk) + " of=" + Quote(part) + " bs=512 skip=" + std::to_string(kPartStart) +
                 " conv=sparse status=none") != 0)
    return -1;
  return RunCommand("fsck.fat -n " + Quote(part), pOut);
}

struct BootCase {
  int fat;
  Qemu::Attach attach;
  bool floppy;
};

std::string Name(const BootCase& c) {
  return "FAT" + std::to_string(c.fat) + (c.attach == Qemu::Attach::kUsb ? " USB stick" : " IDE disk") +
         (c.floppy ? " with a floppy" : "");
}

// The booted shell starts on C:, the volume it was loaded from; DIR lists it; with a floppy in
// A:, COPY moves files between the two (FAT32 is read only: from it, not to it); after EXIT both
// disks are clean for fsck.fat and hold what the shell wrote.
TEST(DiskBoot, ShellStartsOnTheDiskItBootedFromAndReachesTheFloppy) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  const BootCase cases[] = {{16, Qemu::Attach::kIde, true},
                            {16, Qemu::Attach::kUsb, false},
                            {32, Qemu::Attach::kIde, false},
                            {32, Qemu::Attach::kUsb, true}};
  for (const BootCase& c : cases) {
    SCOPED_TRACE(Name(c));
    std::string disk = tmp.File("disk.img"), fd = tmp.File("fd.img"), out;
    ASSERT_EQ(MakeDisk(disk, c.fat), "");
    if (c.floppy) {
      ASSERT_EQ(MakeFloppy(fd, tmp.Path()), "");
    }

    Qemu pc;
    ASSERT_EQ(pc.BootDisk(disk, c.attach, c.floppy ? fd : ""), "");
    ASSERT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
    ASSERT_TRUE(pc.WaitQuiet(300, 10000));
    Type(pc, "PWD");
    Type(pc, "DIR");
    if (c.floppy) {
      Type(pc, "COPY C:\\LONG.TXT A:\\");
      if (c.fat == 16) Type(pc, "COPY A:\\FLOPPY.TXT C:\\DOCS");
      Type(pc, "DIR A:");
    }
    Type(pc, "EXIT");
    pc.Stop();
    if (HasFatalFailure()) return;

    std::string screen = kvtest::StripConsole(pc.Screen());
    screen = screen.substr(screen.find(kBanner));
    EXPECT_NE(screen.find("PWD\nC:\\\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("KORVANE.EXE"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Error"), std::string::npos) << screen;
    EXPECT_EQ(FsckVolume(disk, tmp.Path(), &out), 0) << out;
    if (c.floppy) {
      EXPECT_NE(screen.find("LONG.TXT"), screen.rfind("LONG.TXT")) << screen;
      EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(fd), &out), 0) << out;
      EXPECT_EQ(Mtype(fd, 0, "LONG.TXT"), Mtype(disk, kPartStart, "LONG.TXT"));
      if (c.fat == 16) {
        EXPECT_EQ(Mtype(disk, kPartStart, "DOCS/FLOPPY.TXT"), "Kept on the floppy in A:.\n");
      }
    }
  }
}

// What the start-up receives from the partition boot sectors: a booted start, the boot drive 80h
// in the boot sector's byte at 7C24h (on FAT32 too, where the BPB has other fields there), and
// so the hint C:. The probe stands in for the shell.
TEST(DiskBoot, ProbeSeesTheHandOverOfEachBootSector) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  std::string bin = tmp.File("bin");
  ASSERT_EQ(RunCommand("mkdir " + Quote(bin) + " && cp " + Quote(kPcBin) + "/mbr.bin " + Quote(kPcBin) +
                       "/bootfat16.bin " + Quote(kPcBin) + "/bootfat32.bin " + Quote(bin) + " && cp " +
                       Quote(kPcBin + "/KVPROBE.EXE") + " " + Quote(bin + "/KORVANE.EXE")),
            0);
  for (int fat : {16, 32}) {
    SCOPED_TRACE(fat);
    std::string disk = tmp.File("probe.img");
    ASSERT_EQ(MakeDisk(disk, fat, bin), "");
    Qemu pc;
    ASSERT_EQ(pc.BootDisk(disk, Qemu::Attach::kIde), "");
    EXPECT_TRUE(pc.WaitFor("start booted\r\nhint 0002\r\n", 30000)) << kvtest::StripConsole(pc.Screen());
    EXPECT_TRUE(pc.WaitFor("bootsector AA55 drive 80\r\n", 10000)) << kvtest::StripConsole(pc.Screen());
    EXPECT_TRUE(pc.WaitFor("stack top ok\r\nkeys: ", 10000)) << kvtest::StripConsole(pc.Screen());
  }
}

// A BIOS without the disk extensions (the stand-in noext.bin, booted from A:, refuses function
// 41h, and 42h for the partition's first sector): the master boot record must say so, then read
// the partition boot sector by cylinder, head and sector, with the geometry of function 08h.
TEST(DiskBoot, MasterBootRecordReadsByCylinderHeadAndSectorWithoutExtensions) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  std::string disk = tmp.File("disk.img"), shim = tmp.File("noext.img");
  ASSERT_EQ(MakeDisk(disk, 16), "");
  ASSERT_EQ(
      RunCommand("cp " + Quote(kPcBin + "/noext.bin") + " " + Quote(shim) + " && truncate -s 1474560 " + Quote(shim)),
      0);
  Qemu pc;
  ASSERT_EQ(pc.Boot(shim, "", disk), "");
  ASSERT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
  ASSERT_TRUE(pc.WaitQuiet(300, 10000));
  Type(pc, "PWD");
  pc.Stop();
  const std::string screen = kvtest::StripConsole(pc.Screen());
  EXPECT_NE(screen.find("PWD\nC:\\\n"), std::string::npos) << screen;
  // The drive's want of the extensions is named before the boot goes on.
  EXPECT_NE(screen.find("No LBA\n"), std::string::npos) << screen;
  EXPECT_LT(screen.find("No LBA\n"), screen.find(kBanner)) << screen;
}

// mkfs.fat --offset without -h leaves a volume's hidden sectors 0: the master boot record gives
// the partition boot sector the partition's start in their place (in memory only), so the disk
// still boots, and the disk keeps the field as it was.
TEST(DiskBoot, MasterBootRecordTellsTheBootSectorWhereItsVolumeStarts) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  std::string disk = tmp.File("disk.img");
  ASSERT_EQ(MakeDisk(disk, 32), "");
  for (uint64_t sector : {0u, 6u}) WriteAt(disk, (kPartStart + sector) * 512 + 28, LeBytes(0, 4));
  Qemu pc;
  ASSERT_EQ(pc.BootDisk(disk, Qemu::Attach::kIde), "");
  EXPECT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
  pc.Stop();
  EXPECT_EQ(Le(ReadAt(disk, kPartStart * 512 + 28, 4), 0, 4), 0u);
}

// Disks as other tools leave them: the partition made here, the volume by mkfs.fat with other
// layouts than mkdisk.sh's (clusters of 1 to 64 sectors, one FAT, one reserved sector, a root of
// one sector, a partition far into the disk), a chain broken into pieces by files deleted before
// KORVANE.EXE was copied, and our code copied in by its byte ranges, as an installer would. The
// probe stands in for the shell and must start on C:.
struct Layout {
  const char* what;
  int fat;
  uint32_t start, sectors;  // the partition
  const char* mkfs;
  bool scatter;
};

std::string MakeLayoutDisk(const std::string& img, const std::string& dir, const Layout& l) {
  std::string out;
  if (RunCommand("rm -f " + Quote(img) + " && truncate -s " + std::to_string((l.start + l.sectors) * 512ull) + " " +
                     Quote(img),
                 &out) != 0)
    return out;
  std::vector<uint8_t> mbr = ReadAt(kPcBin + "/mbr.bin", 0, 440);
  std::vector<uint8_t> table = {0x80, 0xFE, 0xFF, 0xFF, static_cast<uint8_t>(l.fat == 32 ? 0x0C : 0x0E),
                                0xFE, 0xFF, 0xFF};
  for (uint8_t b : LeBytes(l.start, 4)) table.push_back(b);
  for (uint8_t b : LeBytes(l.sectors, 4)) table.push_back(b);
  WriteAt(img, 0, mbr);
  WriteAt(img, 446, table);
  WriteAt(img, 510, {0x55, 0xAA});
  if (kvtest::MkfsFat(img, l.start, l.sectors,
                      std::string("-F ") + std::to_string(l.fat) + " -h " + std::to_string(l.start) + " " + l.mkfs) !=
      0)
    return "mkfs.fat failed";
  if (l.scatter) {
    for (int i = 0; i < 24; ++i) {
      std::string f = dir + "/F" + std::to_string(i) + ".TXT";
      std::ofstream(f) << std::string(600, 'x');
      if (kvtest::Mtools("mcopy", img, l.start, Quote(f) + " ::", &out) != 0) return out;
    }
    for (int i = 0; i < 24; i += 2)
      if (kvtest::Mtools("mdel", img, l.start, "::F" + std::to_string(i) + ".TXT", &out) != 0) return out;
  }
  if (kvtest::Mtools("mcopy", img, l.start, Quote(kPcBin + "/KVPROBE.EXE") + " ::KORVANE.EXE", &out) != 0) return out;
  std::string boot = kPcBin + (l.fat == 32 ? "/bootfat32.bin" : "/bootfat16.bin");
  uint64_t at = l.start * 512ull;
  size_t code = l.fat == 32 ? 90 : 62;
  std::vector<uint8_t> b = ReadAt(boot, 0, 512);
  std::vector<uint8_t> bpb = ReadAt(img, at, 512);
  for (size_t i = 0; i < 512; ++i)
    if (i < 3 || i >= code) bpb[i] = b[i];
  WriteAt(img, at, bpb);
  if (l.fat == 32) WriteAt(img, at + Le(bpb, 50, 2) * 512ull, bpb);
  return "";
}

TEST(DiskBoot, BootSectorsTakeTheVolumesOfEveryLayout) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  const Layout layouts[] = {
      {"FAT16, clusters of 64 sectors", 16, 63, 1048576, "-s 64", false},
      {"FAT16, one reserved sector, one FAT, a root of one sector", 16, 2048, 65536, "-a -R 1 -f 1 -r 16", false},
      {"FAT16, a chain in pieces", 16, 2048, 65536, "-s 4", true},
      {"FAT32, clusters of 8 sectors, far into the disk", 32, 4194304, 1048576, "-s 8", false},
      {"FAT32, one FAT, a chain in pieces", 32, 2048, 139264, "-s 1 -f 1", true},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    std::string disk = tmp.File("layout.img"), out;
    ASSERT_EQ(MakeLayoutDisk(disk, tmp.Path(), l), "");
    std::string part = tmp.File("part.img");
    ASSERT_EQ(RunCommand("dd if=" + Quote(disk) + " of=" + Quote(part) + " bs=512 skip=" + std::to_string(l.start) +
                             " conv=sparse status=none && fsck.fat -n " + Quote(part),
                         &out),
              0)
        << out;
    Qemu pc;
    ASSERT_EQ(pc.BootDisk(disk, Qemu::Attach::kIde), "");
    EXPECT_TRUE(pc.WaitFor("start booted\r\nhint 0002\r\n", 30000)) << kvtest::StripConsole(pc.Screen());
    EXPECT_TRUE(pc.WaitFor("stack top ok\r\nkeys: ", 10000)) << kvtest::StripConsole(pc.Screen());
  }
}

struct DamageCase {
  const char* what;
  int fat;
  void (*damage)(const Volume& v, uint64_t entry, uint32_t first);
  const char* message;
};

void SetMbrStatus(const Volume& v, uint8_t status, int slot) { WriteAt(v.path, 446 + 16 * slot, {status}); }

const DamageCase kDamage[] = {
    {"no active partition", 16, [](const Volume& v, uint64_t, uint32_t) { SetMbrStatus(v, 0, 0); },
     "No active partition"},
    {"two active partitions", 16,
     [](const Volume& v, uint64_t, uint32_t) {
       std::vector<uint8_t> e = ReadAt(v.path, 446, 16);
       WriteAt(v.path, 446 + 16, e);
     },
     "Bad partition table"},
    {"a status byte that is neither 00h nor 80h", 32,
     [](const Volume& v, uint64_t, uint32_t) { SetMbrStatus(v, 0x81, 0); }, "Bad partition table"},
    {"a partition boot sector without its end marker", 16,
     [](const Volume& v, uint64_t, uint32_t) {
       WriteAt(v.path, v.Start() + 510, {0, 0});
     },
     "No boot sector"},
    {"KORVANE.EXE missing", 16, [](const Volume& v, uint64_t e, uint32_t) { WriteAt(v.path, e, {0xE5}); },
     "KORVANE EXE missing"},
    {"KORVANE.EXE missing", 32, [](const Volume& v, uint64_t e, uint32_t) { WriteAt(v.path, e, {0xE5}); },
     "KORVANE EXE missing"},
    {"the name used by a directory", 32, [](const Volume& v, uint64_t e, uint32_t) { WriteAt(v.path, e + 11, {0x10}); },
     "KORVANE EXE missing"},
    {"a chain that runs into a free cluster", 16, [](const Volume& v, uint64_t, uint32_t c) { v.SetNext(c, 0); },
     "Disk error"},
    {"a chain that runs into a free cluster", 32, [](const Volume& v, uint64_t, uint32_t c) { v.SetNext(c, 0); },
     "Disk error"},
    {"a chain that ends before the file", 32, [](const Volume& v, uint64_t, uint32_t c) { v.SetNext(c, 0x0FFFFFFF); },
     "Disk error"},
    {"a first cluster beyond the data area", 16,
     [](const Volume& v, uint64_t e, uint32_t) {
       WriteAt(v.path, e + 26, {0xF0, 0xFF});
     },
     "Disk error"},
    {"a file that is no executable", 16,
     [](const Volume& v, uint64_t, uint32_t c) {
       WriteAt(v.path, v.Cluster(c), {'N', 'O'});
     },
     "Disk error"},
    {"an empty file", 32,
     [](const Volume& v, uint64_t e, uint32_t) { WriteAt(v.path, e + 20, std::vector<uint8_t>(12, 0)); }, "Disk error"},
    {"a file of 128 KB and more", 16,
     [](const Volume& v, uint64_t e, uint32_t) { WriteAt(v.path, e + 28, LeBytes(131073, 4)); }, "Disk error"},
    {"zero sectors per cluster", 16, [](const Volume& v, uint64_t, uint32_t) { WriteAt(v.path, v.Start() + 13, {0}); },
     "Disk error"},
    {"zero sectors per cluster", 32, [](const Volume& v, uint64_t, uint32_t) { WriteAt(v.path, v.Start() + 13, {0}); },
     "Disk error"},
    {"a cluster count of FAT32 under the FAT16 boot sector", 16,
     [](const Volume& v, uint64_t, uint32_t) { WriteAt(v.path, v.Start() + 13, {1}); }, "Disk error"},
    // The disk ends inside the file: the BIOS refuses the read.
    {"a read that fails", 16,
     [](const Volume& v, uint64_t, uint32_t c) {
       ASSERT_EQ(truncate(v.path.c_str(), static_cast<off_t>(v.Cluster(c) + 8192)), 0);
     },
     "Disk error"},
    {"a read that fails", 32,
     [](const Volume& v, uint64_t, uint32_t c) {
       ASSERT_EQ(truncate(v.path.c_str(), static_cast<off_t>(v.Cluster(c) + 8192)), 0);
     },
     "Disk error"},
};

TEST(DiskBoot, DamagedDisksStopTheBootWithTheirMessage) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  std::string base[2] = {tmp.File("base16.img"), tmp.File("base32.img")};
  ASSERT_EQ(MakeDisk(base[0], 16), "");
  ASSERT_EQ(MakeDisk(base[1], 32), "");
  for (const DamageCase& c : kDamage) {
    SCOPED_TRACE(std::string(c.what) + " on FAT" + std::to_string(c.fat));
    std::string disk = tmp.File("damaged.img");
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(base[c.fat == 32]) + " " + Quote(disk)), 0);
    Volume v(disk);
    uint64_t entry = v.Entry("KORVANE EXE");
    ASSERT_NE(entry, 0u);
    c.damage(v, entry, v.FirstCluster(entry));
    Qemu pc;
    ASSERT_EQ(pc.BootDisk(disk, Qemu::Attach::kIde), "");
    EXPECT_TRUE(pc.WaitFor(c.message, 30000)) << kvtest::StripConsole(pc.Screen());
    pc.WaitQuiet(300, 3000);
    EXPECT_EQ(pc.Screen().find(kBanner), std::string::npos);
  }
}

// Sticks formatted whole, with no partition table (mkfs.fat of the whole device; here of an
// image of a stick's size): made bootable by mkdisk.sh -k as a user's stick would be, or made new
// by mkdisk.sh -w. Sector 0 is our partition boot sector; the shell starts on C:, that one volume,
// as an IDE disk and as a USB stick, and finds the user's files.
struct StickCase {
  int fat;
  Qemu::Attach attach;
  bool kept;  // formatted by mkfs.fat and given files first, then mkdisk.sh -k; else mkdisk.sh -w
};

std::string MakeWholeStick(const std::string& img, const std::string& dir, const StickCase& c) {
  std::string out, bin = " -b " + Quote(kPcBin) + " ";
  if (!c.kept) {
    if (RunCommand(Quote(kMkDisk) + " -w -F " + std::to_string(c.fat) + " -s 40" + bin + Quote(img), &out) != 0)
      return "mkdisk.sh -w failed: " + out;
    return "";
  }
  std::ofstream(dir + "/MINE.TXT") << "A file the stick held before it was made bootable.\n";
  if (RunCommand("rm -f " + Quote(img) + " && mkfs.fat -C -F " + std::to_string(c.fat) +
                     (c.fat == 32 ? " -s 1 " : " ") + Quote(img) + " 40960 && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                     Quote(img) + " " + Quote(dir + "/MINE.TXT") + " ::LONG.TXT",
                 &out) != 0)
    return "making the stick failed: " + out;
  if (RunCommand(Quote(kMkDisk) + " -k" + bin + Quote(img), &out) != 0) return "mkdisk.sh -k failed: " + out;
  return "";
}

TEST(DiskBoot, SticksFormattedWholeBootWithNoPartitionTable) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  const StickCase cases[] = {{16, Qemu::Attach::kIde, true},
                             {16, Qemu::Attach::kUsb, false},
                             {32, Qemu::Attach::kIde, false},
                             {32, Qemu::Attach::kUsb, true}};
  for (const StickCase& c : cases) {
    SCOPED_TRACE("FAT" + std::to_string(c.fat) + (c.attach == Qemu::Attach::kUsb ? " USB stick" : " IDE disk") +
                 (c.kept ? ", made bootable with -k" : ", made with -w"));
    std::string disk = tmp.File("stick.img"), out;
    ASSERT_EQ(MakeWholeStick(disk, tmp.Path(), c), "");
    // Sector 0 is the partition boot sector, whose code fills the bytes where a table would be.
    size_t code = c.fat == 32 ? 90 : 62;
    std::vector<uint8_t> boot = ReadAt(kPcBin + (c.fat == 32 ? "/bootfat32.bin" : "/bootfat16.bin"), 0, 512);
    std::vector<uint8_t> first = ReadAt(disk, 0, 512);
    ASSERT_TRUE(
        std::equal(boot.begin() + static_cast<long>(code), boot.end(), first.begin() + static_cast<long>(code)));
    Qemu pc;
    ASSERT_EQ(pc.BootDisk(disk, c.attach), "");
    ASSERT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
    ASSERT_TRUE(pc.WaitQuiet(300, 10000));
    Type(pc, "PWD");
    Type(pc, "DIR");
    Type(pc, "TYPE LONG.TXT");
    Type(pc, "EXIT");
    pc.Stop();
    if (HasFatalFailure()) return;
    std::string screen = kvtest::StripConsole(pc.Screen());
    screen = screen.substr(screen.find(kBanner));
    EXPECT_NE(screen.find("PWD\nC:\\\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("KORVANE.EXE"), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.kept ? "A file the stick held before" : "Line 01 of a text"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Error"), std::string::npos) << screen;
    EXPECT_EQ(RunCommand("fsck.fat -n " + Quote(disk), &out), 0) << out;
  }
}

// A disk with a partition table and files, made bootable by mkdisk.sh -k (what the files and
// tables keep is shown byte for byte in the tools tier): the shell starts on C: and lists them.
TEST(DiskBoot, ADiskWithFilesMadeBootableStartsTheShell) {
  REQUIRE_DISK_TOOLS();
  kvtest::TempDir tmp;
  for (int fat : {16, 32}) {
    SCOPED_TRACE(fat);
    std::string disk = tmp.File("kept.img"), out;
    Layout l{"kept", fat, 2048, fat == 32 ? 139264u : 65536u, fat == 32 ? "-s 1" : "", false};
    std::ofstream(tmp.File("MINE.TXT")) << "Kept on the disk.\n";
    ASSERT_EQ(RunCommand("rm -f " + Quote(disk) + " && truncate -s " + std::to_string((l.start + l.sectors) * 512ull) +
                         " " + Quote(disk)),
              0);
    std::vector<uint8_t> table = {0x80, 0xFE, 0xFF, 0xFF, static_cast<uint8_t>(fat == 32 ? 0x0C : 0x0E),
                                  0xFE, 0xFF, 0xFF};
    for (uint8_t b : LeBytes(l.start, 4)) table.push_back(b);
    for (uint8_t b : LeBytes(l.sectors, 4)) table.push_back(b);
    WriteAt(disk, 446, table);
    WriteAt(disk, 510, {0x55, 0xAA});
    ASSERT_EQ(kvtest::MkfsFat(disk, l.start, l.sectors, "-F " + std::to_string(fat) + " " + l.mkfs), 0);
    ASSERT_EQ(kvtest::Mtools("mcopy", disk, l.start, Quote(tmp.File("MINE.TXT")) + " ::", &out), 0) << out;
    ASSERT_EQ(RunCommand(Quote(kMkDisk) + " -k -b " + Quote(kPcBin) + " " + Quote(disk), &out), 0) << out;
    Qemu pc;
    ASSERT_EQ(pc.BootDisk(disk, fat == 32 ? Qemu::Attach::kUsb : Qemu::Attach::kIde), "");
    ASSERT_TRUE(pc.WaitFor(kBanner, 60000)) << kvtest::StripConsole(pc.Screen());
    ASSERT_TRUE(pc.WaitQuiet(300, 10000));
    Type(pc, "TYPE C:\\MINE.TXT");
    Type(pc, "EXIT");
    pc.Stop();
    if (HasFatalFailure()) return;
    std::string screen = kvtest::StripConsole(pc.Screen());
    EXPECT_NE(screen.find("Kept on the disk."), std::string::npos) << screen;
    EXPECT_EQ(screen.substr(screen.find(kBanner)).find("Error"), std::string::npos) << screen;
  }
}

}  // namespace
