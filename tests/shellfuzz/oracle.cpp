#include "shellfuzz/oracle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "shellfuzz/fatreader.h"
#include "support/programs/process.h"
#include "support/programs/tempdir.h"
#include "vpc.h"

#include "shell/korvane.h"
#include "startup/startup.h"
#include "stdio/errno.h"
#include "stdio/mystdio.h"
#include "stdio/stdio.h"
#include "stdlib/stdlib.h"

namespace shellfuzz {

namespace {

using Bytes = std::vector<uint8_t>;

// ---- base images ----------------------------------------------------------------------------

struct BaseImage {
  const char* Name;
  Bytes Image;
  // BIOS drive numbers count floppies from 0 and hard disks from 0x80, so a partitioned image sets
  // 0x80 here and C as its letter.
  uint8_t BIOSDrive = 0;
  char Letter = 'A';
  // Both are in bytes. A floppy image has offset 0 and its whole size as length; on a hard disk
  // the volume begins at 63 * 512 = 32256, and the bytes around it serve as guards.
  uint64_t VolumeOffset = 0, VolumeLength = 0;
};

// Both are in 512-byte sectors. A volume of 2200 KiB has 4400 sectors, so its disk image has 63 +
// 4400 + 64 = 4527.
constexpr uint32_t kPartitionStart = 63, kGuardSectors = 64;
// HardDisk mixes this with the low byte of the sector number, so neighbouring guard sectors
// differ: sector 1 is filled with 5Bh, sector 2 with 58h. A guard sector copied over its neighbour
// therefore shows up too.
constexpr uint8_t kGuardByte = 0x5A;

// Opens at the end so that tellg gives the size. A file that cannot be opened gives an empty
// vector, and the seek and read after it then do nothing.
Bytes LoadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary | std::ios::ate);
  Bytes b(f ? size_t(f.tellg()) : 0);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

void SaveFile(const std::string& Path, const uint8_t* p, size_t n) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(p), std::streamsize(n));
}

// What every image holds: files of one sector, of several clusters, of three TYPE pages, empty,
// read-only and long-named in the root, and a directory two levels deep. mtools and mkfs.fat
// take their times from SOURCE_DATE_EPOCH and the files' own times, so every build is the same.
const char kFillScript[] = R"(set -e
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null SOURCE_DATE_EPOCH=1715949296 TZ=UTC
printf 'Hello, world\n' > HELLO.TXT
seq 1 90 | sed 's/^/multi-cluster line /' > MULTI.TXT
seq 1 50 | sed 's/^/L/' > LINES.TXT
: > EMPTY.TXT
printf 'read only\n' > RO.TXT
printf 'long\n' > 'A long name.txt'
printf 'inner\n' > IN.TXT
printf 'deep\n' > D.TXT
touch -d '2024-05-17 12:34:56' *.TXT *.txt
fill() {
  mcopy -m -i "$1" HELLO.TXT MULTI.TXT LINES.TXT EMPTY.TXT RO.TXT 'A long name.txt' ::/
  mattrib -i "$1" +r ::/RO.TXT
  mmd -i "$1" ::/SUB ::/SUB/DEEP
  mcopy -m -i "$1" IN.TXT ::/SUB/
  mcopy -m -i "$1" D.TXT ::/SUB/DEEP/
}
mk() { mkfs.fat --invariant -i 1234ABCD -n DATA "$@" >/dev/null; }
mk -F 12 -C f12s.img 160 && fill f12s.img
mk -F 12 -C f12.img 1440 && fill f12.img
mk -F 16 -s 1 -C f16.img 2200 && fill f16.img
mk -F 32 -s 1 -C f32.img 34000 && fill f32.img
mk -F 16 -s 1 -h 63 -C p16.img 2200 && fill p16.img
mk -F 12 -h 63 -C p12.img 160 && fill p12.img
# A floppy with two free clusters: BIG.TXT takes the rest.
mk -F 12 -s 1 -C full.img 160 && fill full.img
free=$(mdir -i full.img ::/ | sed -n 's/ bytes free//p' | tr -d ' ')
yes 'big file line' | head -c $((free - 1024)) > BIG.TXT
touch -d '2024-05-17 12:34:56' BIG.TXT
mcopy -m -i full.img BIG.TXT ::/
)";

// A hard disk: a partition table with the volume at sector 63 and guard sectors after it; the
// sectors around the volume hold a pattern that no write of the volume may touch.
Bytes HardDisk(const Bytes& Volume, uint8_t Type) {
  uint32_t Sectors = uint32_t(Volume.size() / 512);
  Bytes Disk(size_t(kPartitionStart + Sectors + kGuardSectors) * 512);
  // The whole disk gets the pattern first; the partition table and the volume are then laid over
  // it, which leaves the pattern only in sectors 1 to 62 and behind the volume.
  for (size_t i = 0; i < Disk.size(); i++) Disk[i] = uint8_t(kGuardByte ^ (i >> 9));
  std::memset(Disk.data(), 0, 512);
  // The partition table starts at byte 446 of sector 0, and only its first 16-byte entry is used.
  // The other three stay zero from the memset above, which marks them as empty.
  uint8_t* e = Disk.data() + 446;
  e[0] = 0x80;
  e[1] = 0xFE, e[2] = 0xFF, e[3] = 0xFF;
  e[4] = Type;
  e[5] = 0xFE, e[6] = 0xFF, e[7] = 0xFF;
  // Start and length are stored low byte first: 63 becomes 3F 00 00 00, and 4400 sectors (1130h)
  // become 30 11 00 00.
  for (int i = 0; i < 4; i++) e[8 + i] = uint8_t(kPartitionStart >> (8 * i)), e[12 + i] = uint8_t(Sectors >> (8 * i));
  Disk[510] = 0x55, Disk[511] = 0xAA;
  std::memcpy(Disk.data() + kPartitionStart * 512, Volume.data(), Volume.size());
  return Disk;
}

// Either Problem is set and Images is empty, or Problem is empty and Images holds the full list;
// callers must look at Problem before they index Images.
struct BaseSet {
  std::string Problem;
  std::vector<BaseImage> Images;
};

// Builds the images once, on the first call, and keeps them until the process ends. Runs hold
// references into this set, so nothing may change it later. A failure is kept as well: a missing
// tool gives the same Problem on every later call.
const BaseSet& Bases() {
  static BaseSet Set = [] {
    BaseSet s;
    for (const char* Tool : {"mkfs.fat", "mcopy", "mmd", "mattrib", "fsck.fat"}) {
      if (!kvtest::HaveTool(Tool)) {
        s.Problem = std::string(Tool) + " is not installed (dosfstools, mtools)";
        return s;
      }
    }
    kvtest::ScratchDir Scratch("kv-shellfuzz");
    std::string Dir = Scratch.Path();
    // The size less one leaves out the string's closing NUL, which does not belong in a shell
    // script.
    SaveFile(Dir + "/make.sh", reinterpret_cast<const uint8_t*>(kFillScript), sizeof kFillScript - 1);
    kvtest::ProcessResult Made = kvtest::RunShell("cd " + Dir + " && PATH=$PATH:/usr/sbin:/sbin sh ./make.sh");
    if (Made.ExitCode != 0) {
      s.Problem = "making the base images failed:\n" + Made.Out;
    } else {
      auto Floppy = [&](const char* Name, const char* File) {
        BaseImage b{Name, LoadFile(Dir + "/" + File)};
        b.VolumeLength = b.Image.size();
        s.Images.push_back(b);
      };
      // Wraps the bare volume in a hard disk. The fields follow the order of BaseImage: name,
      // image, drive 0x80, letter C, offset and length of the volume, so a new field in the struct
      // must not go between them.
      auto Partition = [&](const char* Name, const char* File, uint8_t Type) {
        Bytes Volume = LoadFile(Dir + "/" + File);
        BaseImage b{Name, HardDisk(Volume, Type), 0x80, 'C', uint64_t(kPartitionStart) * 512, Volume.size()};
        s.Images.push_back(b);
      };
      // The order is part of the input format: kImageSlots in RunInput picks images by their index
      // here, so a new image belongs at the end.
      Floppy("fat12-160k", "f12s.img");
      Floppy("fat12-1440k", "f12.img");
      Floppy("fat16", "f16.img");
      Floppy("fat32", "f32.img");
      Partition("fat16-partition", "p16.img", 0x06);
      Partition("fat12-partition", "p12.img", 0x01);
      Floppy("fat12-160k-full", "full.img");
    }
    return s;
  }();
  return Set;
}

// ---- the input ------------------------------------------------------------------------------

// Reads the input a byte at a time; past its end every byte is 0.
struct InputBytes {
  const uint8_t* p;
  size_t n, at = 0;
  // Short input is no error: a last step that is cut off is filled up with zeros, which choose the
  // first entry of a list and no fault.
  uint8_t Next() { return at < n ? p[at++] : 0; }
  bool AtEnd() const { return at >= n; }
};

// The header is the image slot, the damage kind, the damage argument, the clock and one spare
// byte. With four bytes a step, 5 + 24 * 4 = 101 bytes reach the limit on steps, and bytes after
// that are not read.
constexpr size_t kHeaderBytes = 5, kStepBytes = 4, kMaxSteps = 24;

// RunInput computes these values by arithmetic from the input, and kFaultNames is indexed by them,
// so the order here, the names and the switch in ApplyFault must change together.
enum tFaultOp : int {
  fo_NONE,
  fo_REFUSE_WRITES,
  fo_ACCEPT_WRITES,
  fo_FAIL_READS,
  fo_MEDIA_CHANGE,
  fo_BAD_WRITE_SECTOR,
  fo_BAD_READ_SECTOR,
  fo_FAIL_WRITES_FOR_A_WHILE,
};

const char* const kFaultNames[] = {
    "",
    "writes refused",
    "writes accepted again",
    "reads fail",
    "medium changed",
    "a sector cannot be written",
    "a sector cannot be read",
    "writes fail for a while",
};

// One command line and the fault put in place just before it is typed. What FaultArg selects
// depends on the fault: a sector, a number of transfers to let pass, or a number of transfers to
// fail.
struct Step {
  std::string Line;
  int Fault = fo_NONE;
  uint8_t FaultArg = 0;
};

// Names the scripts use: the files and directories of the base images, new names, the label's
// name, a name whose first character is E5h, and patterns.
const char* const kNames[] = {
    "HELLO.TXT", "MULTI.TXT", "LINES.TXT",   "EMPTY.TXT", "RO.TXT", "ALONGN~1.TXT", "SUB",   "DEEP",
    "IN.TXT",    "D.TXT",     "NEW.TXT",     "X.TXT",     "NEWDIR", "DATA",         "*.TXT", "*.*",
    "?E*.*",     "[HM]*.TXT", "\xE5LLO.TXT", "*",
};
const char* const kPrefixes[] = {"", "", "V:\\", "\\", "SUB\\", "V:\\SUB\\", "SUB\\DEEP\\", "..\\", ".\\", "B:\\"};
const char* const kDirs[] = {"",          ".",    "..",     "V:\\", "\\",   "SUB",  "V:\\SUB",
                             "SUB\\DEEP", "DEEP", "NEWDIR", "V:",   "B:\\", "DATA", "V:\\SUB\\DEEP\\"};
const char* const kHelpTopics[] = {"", "DIR", "COPY", "EX", "NOPE"};

// The byte is taken modulo the length of the list, so a longer list changes which entry a given
// byte picks and with it the meaning of inputs already kept.
std::string Pick(const char* const* pList, size_t n, uint8_t b) { return pList[b % n]; }
// Must be given the array itself, because sizeof of a pointer would give a wrong length.
#define PICK(list, b) Pick(list, sizeof(list) / sizeof(list[0]), (b))

// Replaces every V in the string with the drive letter, so the lists passed through here may hold
// a V only where the drive is meant.
std::string OnVolume(std::string s, char Letter) {
  for (char& c : s)
    if (c == 'V') c = Letter;
  return s;
}

// Draws prefix and name from one byte. With b = 12 the prefix is entry 2, "V:\", and the name is
// entry (1 + 84) % 20 = 5, so on drive C the result is "C:\ALONGN~1.TXT". The factor 7 keeps the
// name from being tied to the prefix alone.
std::string FileArg(uint8_t b, char Letter) {
  return OnVolume(PICK(kPrefixes, b), Letter) + PICK(kNames, uint8_t(b / 10 + b * 7));
}

// Repeated case labels are weights: COPY takes 3 of 18 values, DIR, TYPE and CD take 2 each. The
// text is in capitals; RunInput may turn it to small letters afterwards. Changing the 18 or the
// order of the cases changes what kept inputs mean.
std::string MakeLine(uint8_t Op, uint8_t a, uint8_t c, char Letter) {
  std::string Dir = OnVolume(PICK(kDirs, a), Letter);
  switch (Op % 18) {
    case 0:
    case 1: return a & 1 ? "DIR " + FileArg(c, Letter) : Dir.empty() ? "DIR" : "DIR " + Dir;
    case 2:
    case 3:
    case 4: {
      // Every third value of c makes the destination a directory, the others a file path. With a =
      // 0, c = 3 gives "COPY HELLO.TXT .", c = 4 gives "COPY HELLO.TXT DEEP", and c = 0 picks the
      // empty entry, so COPY gets no destination.
      std::string Dst = c % 3 == 0 ? OnVolume(PICK(kDirs, uint8_t(c / 3)), Letter) : FileArg(uint8_t(c / 3), Letter);
      return "COPY " + FileArg(a, Letter) + (Dst.empty() ? "" : " " + Dst);
    }
    case 5: return "DEL " + FileArg(a, Letter);
    case 6: return std::string("ATTRIB ") + (c & 1 ? "+R " : "-R ") + FileArg(a, Letter);
    case 7:
    case 8: return "TYPE " + FileArg(a, Letter);
    case 9: return a % 4 == 0 ? "B:" : std::string(1, Letter) + ":";
    case 10:
    case 11: return Dir.empty() ? "CD" : "CD " + Dir;
    case 12: return "MD " + OnVolume(PICK(kPrefixes, a), Letter) + PICK(kNames, c);
    case 13: return "RD " + (c & 1 ? OnVolume(PICK(kPrefixes, a), Letter) + PICK(kNames, c) : Dir);
    case 14: return "PWD";
    case 15: return a & 1 ? "TIME" : "MEM";
    case 16: return std::string("HELP ") + PICK(kHelpTopics, a);
    default: return c == 0xFF ? "EXIT" : "DIR";
  }
}

// The clock stays frozen for a whole run, so TIME has exactly one right answer. The first entry
// equals the time stamp of the files on the images, and 2039 lies past what a signed 32-bit count
// of seconds since 1970 can hold.
const korvane::tVpcClock kClocks[] = {
    {2024, 5, 17, 12, 34, 56}, {2039, 3, 1, 8, 0, 0}, {2099, 12, 31, 23, 59, 58}, {1999, 12, 31, 23, 59, 59}};

// ---- damage ---------------------------------------------------------------------------------

void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
// FAT fields are little-endian. The low half goes first, and Put16 cuts off the bits above 16.
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

// Finds the stored entry of a name in a directory, for the damage helpers.
uint8_t* StoredEntry(Bytes& Img, const Reader& r, uint64_t Base, uint32_t DirCluster, const char* pName) {
  uint8_t Raw[11];
  ToRawName(pName, Raw);
  const Layout& l = r.Geometry();
  std::vector<uint64_t> Offsets;
  // FAT12 and FAT16 keep the root in a fixed run of sectors before the data; on FAT32 the root is
  // a cluster chain like any other directory, so it takes the other branch.
  if (DirCluster == 0 && l.Type != 32) {
    for (uint32_t i = 0; i < l.RootSectors; i++) Offsets.push_back(uint64_t(l.RootStart + i) * 512);
  } else {
    std::vector<uint32_t> Clusters;
    r.Chain(DirCluster == 0 ? l.RootCluster : DirCluster, 0, &Clusters);
    for (uint32_t c : Clusters)
      for (uint32_t i = 0; i < l.SectorsPerCluster; i++) Offsets.push_back(r.ClusterOffset(c) + i * 512);
  }
  // The offsets count from the start of the volume, so Base is added here. A sector holds 16
  // entries of 32 bytes.
  for (uint64_t o : Offsets)
    for (int i = 0; i < 16; i++) {
      uint8_t* e = Img.data() + Base + o + i * 32;
      if (std::memcmp(e, Raw, 11) == 0) return e;
    }
  return nullptr;
}

// Writes entry n in every copy of the FAT, or in just one when OnlyCopy is 0 or more. Keeping the
// copies equal matters: otherwise each chain damage would also be a mirror difference, which is a
// damage of its own.
void SetFAT(Bytes& Img, const Reader& r, uint64_t Base, uint32_t n, uint32_t v, int OnlyCopy = -1) {
  const Layout& l = r.Geometry();
  for (uint32_t k = 0; k < l.FATsCount; k++) {
    if (OnlyCopy >= 0 && int(k) != OnlyCopy) continue;
    uint8_t* f = Img.data() + Base + (uint64_t(l.FATStart) + uint64_t(k) * l.SectorsPerFAT) * 512;
    if (l.Type == 12) {
      // FAT12 packs two entries in three bytes, so entry n starts at byte n + n/2. Entry 5 lies in
      // the word at byte 7 and owns its upper 12 bits; the lower 4 belong to entry 4 and are kept.
      // An even entry owns the lower 12 bits instead.
      uint8_t* p = f + n + n / 2;
      uint32_t Old = p[0] | (p[1] << 8);
      uint32_t New = n & 1 ? (Old & 0x000F) | (v << 4) : (Old & 0xF000) | (v & 0xFFF);
      Put16(p, New);
    } else if (l.Type == 16) {
      Put16(f + n * 2, v);
    } else {
      Put32(f + n * 4, v);
    }
  }
}

// The upper half of the cluster number is read from bytes 20 and 21 only on FAT32; on the smaller
// types those bytes are no part of it.
uint32_t FirstCluster(const uint8_t* e, int Type) {
  return (e[26] | (e[27] << 8)) | (Type == 32 ? uint32_t(e[20] | (e[21] << 8)) << 16 : 0);
}

// Indexed by the same value modulo 22 as the switch in Damage, so both must keep the same order
// and count.
const char* const kDamageNames[] = {
    "chain loops",
    "chain links past the volume",
    "chain links to cluster 1",
    "free cluster in a chain",
    "bad cluster in a chain",
    "file longer than its chain",
    "first cluster past the volume",
    "bytes per sector 0 or 256",
    "sectors per cluster 0 or 3",
    "no FAT",
    "FAT size 0",
    "root entries 0 or 17",
    "total sectors 0 or past the volume",
    "directory chain loops",
    "\"..\" names its own directory",
    "\".\" names the root",
    "directory's cluster past the volume",
    "first byte 05h",
    "mirror FAT differs",
    "cross-linked files",
    "size past the chain",
    "one bit of the BPB flipped",
};

// Damages the volume at Base; the damages are those of the robustness tier's corpus, found here
// on the image by name. Returns false when the damage found nothing to change.
bool Damage(Bytes& Img, uint64_t Base, uint64_t Length, uint8_t Kind, uint8_t Arg) {
  Reader r(Img, Base, Length);
  const Layout& l = r.Geometry();
  if (!l.Usable) return false;
  uint8_t* Boot = Img.data() + Base;
  uint32_t End = l.Type == 12 ? 0xFFF : l.Type == 16 ? 0xFFFF : 0x0FFFFFFF;
  // Eight below the last end mark is the bad-cluster mark of each type: FF7h on FAT12, FFF7h on
  // FAT16 and 0FFFFFF7h on FAT32.
  uint32_t Bad = End - 8;
  // Clusters are numbered from 2, so the last one is ClustersCount + 1 and the numbers from
  // ClustersCount + 2 on lie outside the volume.
  uint32_t Past = l.ClustersCount + 2 + Arg % 4;
  uint8_t* Multi = StoredEntry(Img, r, Base, 0, "MULTI.TXT");
  uint8_t* Hello = StoredEntry(Img, r, Base, 0, "HELLO.TXT");
  uint8_t* Sub = StoredEntry(Img, r, Base, 0, "SUB");
  if (!Multi || !Hello || !Sub) return false;
  uint32_t m = FirstCluster(Multi, l.Type), s = FirstCluster(Sub, l.Type);
  uint8_t* Deep = StoredEntry(Img, r, Base, s, "DEEP");
  uint32_t d = Deep ? FirstCluster(Deep, l.Type) : 0;
  std::vector<uint32_t> Chain;
  r.Chain(m, 0, &Chain);
  // Takes a link that is neither first nor last in the chain. MULTI.TXT is 1971 bytes, four
  // clusters of one sector; with Arg = 5 the index is 1 + 5 % 2 = 2, the third of the four. A
  // chain of one or two clusters has no middle, so its first cluster is used.
  uint32_t Inside = Chain.size() > 2 ? Chain[1 + Arg % (Chain.size() - 2)] : m;
  switch (Kind % 22) {
    // The last cluster points back to the first, so a reader that only waits for an end mark would
    // never stop.
    case 0: SetFAT(Img, r, Base, Chain.back(), m); break;          // chain loops
    case 1: SetFAT(Img, r, Base, Inside, Past); break;             // links past the volume
    case 2: SetFAT(Img, r, Base, Inside, 1); break;                // links to cluster 1
    case 3: SetFAT(Img, r, Base, Inside, 0); break;                // a free cluster inside
    case 4: SetFAT(Img, r, Base, Inside, Bad); break;              // a bad cluster inside
    // The chain now ends after its first cluster while the directory entry keeps the old size.
    case 5: SetFAT(Img, r, Base, m, End); break;                   // file longer than chain
    case 6: Put16(Multi + 26, Past), Put16(Multi + 20, 0); break;  // first cluster past volume
    case 7: Put16(Boot + 11, Arg & 1 ? 256 : 0); break;            // bytes per sector
    case 8: Boot[13] = Arg & 1 ? 3 : 0; break;                     // sectors per cluster
    case 9: Boot[16] = 0; break;                                   // no FAT
    case 10:
      // FAT32 keeps its FAT size in the 32-bit field at byte 36, the other types in the 16-bit
      // field at byte 22.
      if (l.Type == 32)
        Put32(Boot + 36, 0);
      else
        Put16(Boot + 22, 0);
      break;                                             // FAT size
    case 11: Put16(Boot + 17, Arg & 1 ? 17 : 0); break;  // root entries
    case 12: Put16(Boot + 19, Arg & 1 ? 60000 : 0), Put32(Boot + 32, Arg & 2 ? 0x7FFFFFFF : 0); break;
    case 13: SetFAT(Img, r, Base, s, s); break;  // directory chain loops
    case 14:                                     // ".." names the directory
      if (!d) return false;
      // The ".." entry is the second of the directory, 32 bytes in, and its first cluster stands
      // at byte 26 of the entry.
      Put16(Img.data() + Base + r.ClusterOffset(d) + 32 + 26, d);
      break;
    case 15:  // "." names the root
      Put16(Img.data() + Base + r.ClusterOffset(s) + 26, 0);
      break;
    case 16: Put16(Sub + 26, Past), Put16(Sub + 20, 0); break;                  // directory past volume
    case 17: Hello[0] = 0x05; break;                                            // first character E5h
    // Only the second FAT is changed, so a reader of the first one still sees the whole chain.
    case 18: SetFAT(Img, r, Base, Inside, End - 1, 1); break;                   // the mirror FAT differs
    // Both halves of the number are copied, so HELLO.TXT starts at the first cluster of MULTI.TXT
    // while keeping its own size.
    case 19: Put16(Hello + 26, m & 0xFFFF), Put16(Hello + 20, m >> 16); break;  // cross-linked
    case 20: Put32(Hello + 28, 0x10000 + Arg); break;                           // size past the chain
    // Reaches bytes 11 to 61 of the boot sector. With Arg = 60 it flips bit 60 % 8 = 4 of byte 11
    // + 60 % 51 = 20.
    default: Boot[11 + Arg % 51] ^= uint8_t(1u << (Arg % 8)); break;            // one bit of the BPB
  }
  return true;
}

// ---- the screen ---------------------------------------------------------------------------

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> Lines;
  size_t At = 0;
  while (At < s.size()) {
    size_t Nl = s.find('\n', At);
    if (Nl == std::string::npos) {
      Lines.push_back(s.substr(At));
      break;
    }
    Lines.push_back(s.substr(At, Nl - At));
    At = Nl + 1;
  }
  return Lines;
}

// Accepts the closing count line of DIR and TYPE. The third conversion succeeds only when more
// text follows "bytes", so a result of 2 rules such a line out, and the comparison at column 9
// insists on a count set in nine columns. The output pointers are left untouched on false.
bool IsSummary(const std::string& Line, uint32_t* pFiles = nullptr, uint32_t* pBytes = nullptr) {
  unsigned Files = 0, Bytes = 0;
  char Tail[8] = {};
  int n = std::sscanf(Line.c_str(), "%9u file(s) %10u bytes%7s", &Files, &Bytes, Tail);
  if (n != 2 || Line.size() < 24 || Line.compare(9, 9, " file(s) ") != 0) return false;
  if (pFiles) *pFiles = Files;
  if (pBytes) *pBytes = Bytes;
  return true;
}

// DIR's line for one entry: name in 13 columns, size or <DIR>, date, time, rwx.
struct DirLine {
  std::string Name, SizeField, Date, Time, Mode;
};
// Works from the end of the line, because a name wider than its column pushes the rest to the
// right. The fixed tail is 10 + 1 + 10 + 1 + 8 + 1 + 3 = 34 characters, and with 13 for the name
// and a blank the shortest line has 48. The four blanks between the fields must be in place, or
// the line is refused.
bool ParseDirLine(const std::string& Line, DirLine* p) {
  if (Line.size() < 48) return false;
  size_t t = Line.size() - 34;  // start of the size field
  if (Line[t - 1] != ' ' || Line[t + 10] != ' ' || Line[t + 21] != ' ' || Line[t + 30] != ' ') return false;
  p->Name = Line.substr(0, t - 1);
  while (!p->Name.empty() && p->Name.back() == ' ') p->Name.pop_back();
  p->SizeField = Line.substr(t, 10);
  p->Date = Line.substr(t + 11, 10);
  p->Time = Line.substr(t + 22, 8);
  p->Mode = Line.substr(t + 31, 3);
  return true;
}

// Unpacks the FAT stamps: 58B1h gives 44 + 1980 = 2024, month 5, day 17, and 645Ch gives 12:34:56,
// the seconds being stored in steps of two. The text is made even for impossible stamps; pValid
// tells the caller not to hold the shell to it.
std::string FormatDate(uint16_t Date, uint16_t Time, bool* pValid) {
  unsigned Y = 1980 + (Date >> 9), M = (Date >> 5) & 15, D = Date & 31;
  unsigned h = Time >> 11, m = (Time >> 5) & 63, s = (Time & 31) * 2;
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
  *pValid = M >= 1 && M <= 12 && D >= 1 && D <= kDays[M - 1] && (M != 2 || D <= 28 || Leap) && h < 24 && m < 60 &&
            s < 60 && Y <= 2105;
  char a[32];
  std::snprintf(a, sizeof a, "%04u-%02u-%02u %02u:%02u:%02u", Y, M, D, h, m, s);
  return a;
}

// TYPE's text of one file: pieces as fgets gives them (191 characters or up to a line feed),
// each shown up to a NUL, and a pause prompt after every 23 pieces.
std::string TypeText(const std::string& Content) {
  std::string Out;
  size_t At = 0, Pieces = 0;
  while (At < Content.size()) {
    size_t Len = 0;
    while (At + Len < Content.size() && Len < 191) {
      if (Content[At + Len++] == '\n') break;
    }
    std::string Piece = Content.substr(At, Len);
    Out += Piece.substr(0, Piece.find('\0'));
    At += Len;
    if (++Pieces == 23) {
      Pieces = 0;
      Out += "press any key to continue...\n";
    }
  }
  return Out;
}

// Takes out carriage returns, so that screen text can be compared with strings that use plain line
// feeds.
std::string Strip(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

// ---- one run --------------------------------------------------------------------------------

// Where a path typed on the command line leads, by the names on the disk as it stands: its
// drive, the directory (components from the root) and the last part. Unknown when it leaves
// what the model can follow (another drive's unknown directory, ".." above the root).
struct Where {
  bool Known = false;
  bool OnVolume = false;  // on the drive that holds the image
  std::vector<std::string> Dir;
  std::string Last;
};

struct Model {
  char Letter = 'A';
  char Current = 'A';
  // Three states per drive: no entry means the root, a list holds the names below the root, and
  // nullopt means unknown. Paths that depend on an unknown directory cannot be resolved and are
  // left unchecked.
  std::map<char, std::optional<std::vector<std::string>>> Cwd;
  // On a damaged volume a ".." entry may lead somewhere other than the parent, so cutting off the
  // last name would no longer tell where the shell went.
  bool DotDotTrusted = true;

  std::optional<std::vector<std::string>> CwdOf(char Drive) {
    auto it = Cwd.find(Drive);
    if (it == Cwd.end()) return std::vector<std::string>{};
    return it->second;
  }
  // The path split as the shell's iterator splits it: the directory part ends at the last
  // separator; "." and ".." alone are directories.
  Where Split(const std::string& Path, bool WholeIsDir) {
    Where w;
    std::string Rest = Path;
    char Drive = Current;
    if (Rest.size() >= 2 && Rest[1] == ':') {
      Drive = Rest[0];
      Rest = Rest.substr(2);
    }
    // Set before the early returns, so it is right even when Known stays false.
    w.OnVolume = Drive == Letter;
    std::vector<std::string> Dir;
    if (!Rest.empty() && (Rest[0] == '\\' || Rest[0] == '/')) {
      Rest = Rest.substr(1);
    } else {
      auto c = CwdOf(Drive);
      if (!c) return w;
      Dir = *c;
    }
    std::vector<std::string> Parts;
    std::string Part;
    for (char ch : Rest) {
      if (ch == '\\' || ch == '/') {
        Parts.push_back(Part);
        Part.clear();
      } else {
        Part += ch;
      }
    }
    if (WholeIsDir || Part == "." || Part == "..") {
      Parts.push_back(Part);
      Part.clear();
    }
    for (const std::string& p : Parts) {
      // Empty parts come from doubled or trailing separators and mean nothing, just like ".".
      if (p.empty() || p == ".") continue;
      if (p == "..") {
        if (Dir.empty() || !DotDotTrusted) return w;
        Dir.pop_back();
        continue;
      }
      Dir.push_back(p);
    }
    w.Known = true;
    w.Dir = Dir;
    w.Last = Part;
    return w;
  }
};

// The directory's first cluster (0: the root), by names; nullopt when a part is missing or is
// no directory.
std::optional<uint32_t> DirCluster(const Reader& r, const std::vector<std::string>& Dir) {
  uint32_t c = 0;
  for (const std::string& Name : Dir) {
    Entry e;
    if (!r.Find(c, Name, &e) || !e.IsDir()) return std::nullopt;
    c = e.FirstCluster;
  }
  return c;
}

// A stored name as the shell's lines show it: each byte below 20h and 7Fh as '?'.
std::string OnScreen(const std::string& Name) {
  std::string o = Name;
  for (char& c : o)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = '?';
  return o;
}

// Makes bytes outside printable ASCII visible, so E5h becomes \xE5 and a stray carriage return
// \x0D. Line feeds stay, so that quoted output keeps its lines.
std::string Show(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == '\n' || (c >= 32 && c < 127))
      o += char(c);
    else {
      char a[8];
      std::snprintf(a, sizeof a, "\\x%02X", c);
      o += a;
    }
  }
  return o;
}

// What one name stood for in one snapshot of the disk. C is filled only for files that exist; for
// directories and missing names it keeps its defaults.
struct FileState {
  bool Exists = false;
  Entry E;
  Content C;
};

// A missing directory counts as a missing file, so callers can pass the result of DirCluster on
// without a test.
FileState StateOf(const Reader& r, std::optional<uint32_t> Dir, const std::string& Name) {
  FileState s;
  if (!Dir) return s;
  s.Exists = r.Find(*Dir, Name, &s.E);
  if (s.Exists && !s.E.IsDir()) s.C = r.Read(s.E);
  return s;
}

// Whether the chain of e, a file the line could not delete, runs through a cluster of a file the
// same line deleted: freeing that file's chain, as any system does without a look at every other
// chain, already cut e's.
bool IsCrossLinkedWithDeleted(const Reader& Before, const std::vector<Entry>& Files,
                              const std::map<std::string, bool>& Reported, const Entry& e) {
  std::vector<uint32_t> Mine, Theirs;
  Before.FileClusters(e, &Mine);
  for (const Entry& Other : Files) {
    auto it = Reported.find(OnScreen(Other.Name));
    if (Other.Name == e.Name || it == Reported.end() || !it->second) continue;
    Before.FileClusters(Other, &Theirs);
    for (uint32_t c : Theirs)
      if (std::find(Mine.begin(), Mine.end(), c) != Mine.end()) return true;
  }
  return false;
}

// Whether a cluster of e's chain whose FAT entry was free before the line is taken after it: a
// file written earlier on the line (e's own copy, too) may be given that cluster, as by any system
// that does not look at every chain first, and e then reads as sound with the other file's data.
bool IsFreeClusterRetaken(const Reader& Before, const Reader& After, const Entry& e) {
  std::vector<uint32_t> Mine;
  Before.FileClusters(e, &Mine);
  for (uint32_t c : Mine)
    if (Before.FATEntry(c) == 0 && After.FATEntry(c) != 0) return true;
  return false;
}

// Two missing files are the same. The data is compared as well as the entry, because a chain may
// be cut or overwritten while the directory entry stays as it was.
bool SameFile(const FileState& a, const FileState& b) {
  if (a.Exists != b.Exists) return false;
  if (!a.Exists) return true;
  return a.E.Attribute == b.E.Attribute && a.E.Size == b.E.Size && a.E.FirstCluster == b.E.FirstCluster &&
         a.C.Bytes == b.C.Bytes && a.E.Date == b.E.Date && a.E.Time == b.E.Time;
}

class Run {
 public:
  // Base must outlive the run, as only a reference is kept; RunInput passes an image from the
  // static set. Sound and Damaged are opposites there: the first allows the strict checks, the
  // second excuses errors.
  Run(const BaseImage& Base, Bytes Image, bool Sound, bool Damaged, const korvane::tVpcClock& Clock,
      std::vector<Step> Steps, const Options& Opt)
      : Base_(Base),
        Start_(std::move(Image)),
        Sound_(Sound),
        Damaged_(Damaged),
        Clock_(Clock),
        Steps_(std::move(Steps)),
        Opt_(Opt) {
    M_.Letter = M_.Current = Base.Letter;
    M_.DotDotTrusted = !Damaged;
  }

  RunReport Go();

 private:
  void OnKeyWanted();
  void ApplyFault(const Step& s);
  void CheckLine(const std::string& Line, const std::string& Out, const Bytes& Before, const Bytes& After);
  void CheckEnd(const Bytes& LastBoundary, const Bytes& Final);
  // A finding on the line where a changed medium was noticed is told apart: the remount is
  // its own cause.
  void Fail(const std::string& Category, const std::string& Detail) {
    if (Checking_) R_.Findings.push_back({MediaChanged_ ? Category + "-after-media-change" : Category, Detail});
  }
  Reader ReaderOf(const Bytes& b) const { return Reader(b, Base_.VolumeOffset, Base_.VolumeLength); }
  bool FaultsAllowErrors() const {
    return ReadsMayFail_ || WritesMayFail_ || MediaChanged_ || Damaged_ || ReadOnlyFloppy_;
  }

  void CheckDir(const std::string& Arg, const std::vector<std::string>& Out, const Reader& r, bool HasError);
  void CheckType(const std::string& Arg, const std::string& Out, const Reader& r);
  void CheckFileCommand(const std::string& Cmd, const std::vector<std::string>& Args,
                        const std::vector<std::string>& Out, const Reader& Before, const Reader& After,
                        bool WriteError);
  void CheckDirCommand(const std::string& Cmd, const std::string& Arg, const std::vector<std::string>& Out,
                       const Reader& Before, const Reader& After, bool WriteError);
  // Whether a new entry of this name surely fits in the directory: a sound, writable volume
  // with no fault at work, a plain new 8.3 name, free clusters for the data and the directory's
  // growth, and a free slot in a fixed root.
  bool SurelyFits(const Reader& r, std::optional<uint32_t> Dir, const std::string& Name, uint32_t Clusters);
  // The regular files a pattern names (directory order) and their directory's cluster.
  bool Matches(const Reader& r, const std::string& Arg, std::vector<Entry>* pFiles, std::optional<uint32_t>* pDir,
               Where* pWhere, bool* pWholeIsDir);

  const BaseImage& Base_;
  Bytes Start_;
  bool Sound_, Damaged_;
  korvane::tVpcClock Clock_;
  std::vector<Step> Steps_;
  Options Opt_;
  Model M_;
  RunReport R_;
  size_t Next_ = 0;
  size_t ScreenAt_ = 0;
  bool ExitFed_ = false;
  bool Checking_ = true;
  bool ReadsMayFail_ = false, WritesMayFail_ = false, AnyWriteFault_ = false;
  // A floppy whose volume is addressed by a geometry other than its medium's (a damaged boot
  // sector): every write to it is refused, and none may reach it.
  bool ReadOnlyFloppy_ = false;
  // A changed medium is noticed at the drive's next transfer or change-line call; the engine
  // then mounts the disk again, which sets its current directory to the root. The line that
  // noticed it may fail, and the current directory is unknown until a CD names one in full.
  bool MediaChangePending_ = false, MediaChanged_ = false;
  Bytes Boundary_;
  std::string PendingLine_;
  // Copies reported failed: the destination as it was after that line, until a later line
  // names it again.
  struct FailedCopy {
    std::vector<std::string> Dir;
    std::string Name;
    FileState State;
    // Clusters of its chain that the FAT calls free (a damaged file): a later line's new file
    // may be given one, as by any system that does not look at every chain first, and the
    // destination then reads as other data without any write to it.
    std::vector<uint32_t> FreeInChain;
  };
  std::vector<FailedCopy> FailedCopies_;
  size_t Guard_ = 0;
};

// Runs after Boundary_ has been brought up to date and before the line is typed, so the fault
// covers the whole line. Faults stay in force over later lines until they are used up or cleared.
void Run::ApplyFault(const Step& s) {
  uint8_t Drive = Base_.BIOSDrive;
  // The excuse of a changed medium covers only the line that noticed it, so it ends when the next
  // line is set up.
  MediaChanged_ = false;
  auto Rule = [&](std::initializer_list<uint8_t> Functions, uint32_t LBA, uint16_t Skip, uint16_t Count,
                  uint8_t Status) {
    // Functions 02h and 03h read and write by cylinder, head and sector, 42h and 43h by block
    // number. Both forms get the fault, so it takes effect whichever one the drive is accessed
    // with.
    for (uint8_t f : Functions) {
      korvane::tVpcDiskFault Fault;
      Fault.Function = f;
      Fault.LBA = LBA;
      Fault.Skip = Skip;
      Fault.Count = Count;
      Fault.Status = Status;
      korvane::vpc_AddDiskFault(Drive, Fault);
    }
  };
  Reader r = ReaderOf(Boundary_);
  const Layout& l = r.Geometry();
  uint32_t Start = uint32_t(Base_.VolumeOffset / 512);
  // Second FAT, first FAT, root, data. The faults go by sectors of the whole disk, hence Start.
  // The order must match kSectors in OnKeyWanted, which names the sector in the script. The data
  // sector is used when FaultArg % 4 is 3, so FaultArg % 8 makes it the fourth or the eighth.
  const uint32_t Sectors[] = {Start + l.FATStart + l.SectorsPerFAT, Start + l.FATStart, Start + l.RootStart,
                              Start + l.DataStart + s.FaultArg % 8};
  uint32_t Sector = Sectors[s.FaultArg % 4];
  switch (s.Fault) {
    case fo_REFUSE_WRITES:
      Rule({0x03, 0x43}, korvane::VPC_ANY_LBA, 0, korvane::VPC_FOREVER, 0x03);
      WritesMayFail_ = AnyWriteFault_ = true;
      break;
    case fo_ACCEPT_WRITES:
      // Clears read faults along with write faults, so both flags go back. AnyWriteFault_ is left
      // alone on purpose of the end checks, which look at the whole run.
      korvane::vpc_ClearDiskFaults(Drive);
      ReadsMayFail_ = WritesMayFail_ = false;
      break;
    case fo_FAIL_READS:
      // A passing failure: FaultArg = 13 lets 13 % 5 = 3 transfers through and then fails 1 + 2 =
      // 3.
      Rule({0x02, 0x42}, korvane::VPC_ANY_LBA, uint16_t(s.FaultArg % 5), uint16_t(1 + s.FaultArg / 5 % 6), 0x10);
      ReadsMayFail_ = true;
      break;
    case fo_MEDIA_CHANGE:
      korvane::vpc_SignalMediaChange(Drive);
      MediaChangePending_ = true;
      break;
    case fo_BAD_WRITE_SECTOR:
      // Without a usable layout the sector numbers above mean nothing, so no fault is set and no
      // flag is raised.
      if (!l.Usable) break;
      Rule({0x03, 0x43}, Sector, 0, korvane::VPC_FOREVER, 0x04);
      WritesMayFail_ = AnyWriteFault_ = true;
      break;
    case fo_BAD_READ_SECTOR:
      if (!l.Usable) break;
      Rule({0x02, 0x42}, Sector, 0, korvane::VPC_FOREVER, 0x10);
      ReadsMayFail_ = true;
      break;
    case fo_FAIL_WRITES_FOR_A_WHILE:
      Rule({0x03, 0x43}, korvane::VPC_ANY_LBA, 0, uint16_t(1 + s.FaultArg % 24), 0xCC);
      WritesMayFail_ = AnyWriteFault_ = true;
      break;
    default: break;
  }
}

// Called at every key the shell waits for with no key fed: inside TYPE's pause a key, otherwise
// the last line has ended (its write-back done) and the next line is typed.
void Run::OnKeyWanted() {
  const std::string& Screen = korvane::vpc_ScreenText();
  std::string Since = Strip(Screen.substr(ScreenAt_));
  // Stops a shell that keeps asking: after 20000 waits, or once EXIT has been typed, it is fed
  // nothing but EXIT and no more lines are checked.
  if (++Guard_ > 20000 || ExitFed_) {
    korvane::vpc_FeedKeys("EXIT\r");
    ExitFed_ = true;
    return;
  }
  // The prompt text has 28 characters and must be the last thing on the screen. The line is then
  // still running, so neither the disk nor the model is looked at yet.
  if (!PendingLine_.empty() && Since.size() >= 28 &&
      Since.compare(Since.size() - 28, 28, "press any key to continue...") == 0) {
    korvane::vpc_FeedKeys(" ");
    return;
  }
  Bytes Now = korvane::vpc_ImageBytes(Base_.BIOSDrive);
  if (PendingLine_.empty()) {
    if (Now != Start_) Fail("start:disk-changed", "the disk changed before the first command line");
  } else {
    std::string Echo = PendingLine_ + "\n";
    // The screen repeats what was typed, so the echoed line is cut off first. If the echo is not
    // where it should be, the text is judged as it stands.
    std::string Out = Since.compare(0, Echo.size(), Echo) == 0 ? Since.substr(Echo.size()) : Since;
    CheckLine(PendingLine_, Out, Boundary_, Now);
    // The first line with findings ends the checking, so that its after-effects are not reported
    // as findings of their own. The script is still typed to its end.
    if (!R_.Findings.empty()) Checking_ = false;
  }
  // CheckLine needed the old snapshot, and ApplyFault below reads the layout from the new one, so
  // the change happens between the two.
  Boundary_ = std::move(Now);
  ScreenAt_ = Screen.size();
  if (Next_ < Steps_.size()) {
    const Step& s = Steps_[Next_++];
    ApplyFault(s);
    PendingLine_ = s.Line;
  } else {
    PendingLine_ = "EXIT";
    ExitFed_ = true;
  }
  // The test for EXIT also protects the index: with no steps at all Next_ is 0, and Next_ - 1 must
  // not be evaluated.
  std::string Fault = Next_ <= Steps_.size() && PendingLine_ != "EXIT" ? kFaultNames[Steps_[Next_ - 1].Fault] : "";
  if (Fault.find("a sector") == 0) {
    static const char* const kSectors[] = {" (FAT 2)", " (FAT 1)", " (root)", " (data)"};
    Fault += kSectors[Steps_[Next_ - 1].FaultArg % 4];
  }
  R_.Script.push_back(Fault.empty() ? PendingLine_ : "[" + Fault + "] " + PendingLine_);
  korvane::vpc_FeedKeys(PendingLine_ + "\r");
  if (PendingLine_ == "EXIT") ExitFed_ = true;
}

RunReport Run::Go() {
  R_.Ran = true;
  korvane::vpc_Reset();
  korvane::vpc_SetRecording(false);
  korvane::vpc_FreezeClock(Clock_);
  korvane::vpc_AttachMemory(Base_.BIOSDrive, Start_.data(), Start_.size());
  Geometry Medium;
  uint16_t Spt = 0, Heads = 0;
  if (Base_.BIOSDrive < 0x80 && korvane::vpc_MediumGeometry(Base_.BIOSDrive, &Spt, &Heads)) {
    Medium.SectorsPerTrack = Spt, Medium.Heads = Heads;
    ReadOnlyFloppy_ = !(FloppyVolumeGeometry(Start_.data()) == Medium);
  }
  korvane::FATBootDiskHint = uint16_t(Base_.Letter - 'A');
  korvane::stdio_IsFATFSInit = 0;
  std::memset(&korvane::stdio_FATFS, 0, sizeof korvane::stdio_FATFS);
  korvane::stdio_pLastFile = nullptr;
  korvane::errno = 0;
  korvane::nearheap_IsInit = 0;
  Boundary_ = Start_;
  korvane::vpc_SetInterceptor([this](int16_t IntNo, korvane::REGS& r, korvane::SREGS&) {
    if (IntNo == 0x16 && r.h.ah == 0 && korvane::vpc_PendingKeys() == 0) OnKeyWanted();
    uint8_t Ah = r.h.ah;
    if (IntNo == 0x13 && MediaChangePending_ && r.h.dl == Base_.BIOSDrive &&
        (Ah == 0x02 || Ah == 0x03 || Ah == 0x42 || Ah == 0x43 || Ah == 0x16)) {
      MediaChangePending_ = false;
      MediaChanged_ = true;
      M_.Cwd[M_.Letter] = std::nullopt;
    }
    return false;
  });
  korvane::main();
  korvane::vpc_SetInterceptor(nullptr);
  std::string Screen = Strip(korvane::vpc_ScreenText());
  R_.Screen = Screen;
  Bytes Final = korvane::vpc_ImageBytes(Base_.BIOSDrive);
  if (Checking_) {
    std::string Since = Strip(korvane::vpc_ScreenText().substr(ScreenAt_));
    std::string Out = Since.compare(0, 5, "EXIT\n") == 0 ? Since.substr(5) : Since;
    CheckLine("EXIT", Out, Boundary_, Final);
  }
  MediaChanged_ = false;  // the end's checks belong to no line
  if (Checking_ && R_.Findings.empty()) CheckEnd(Boundary_, Final);
  korvane::vpc_Reset();
  korvane::stdio_IsFATFSInit = 0;
  return R_;
}

// A result of false means only "not sure", so callers may report a refusal as wrong on true and
// must draw nothing from false. FAT32 volumes are left out altogether.
bool Run::SurelyFits(const Reader& r, std::optional<uint32_t> Dir, const std::string& Name, uint32_t Clusters) {
  uint8_t Raw[11];
  Entry Existing;
  if (!Sound_ || FaultsAllowErrors() || AnyWriteFault_ || !Dir || r.Geometry().Type == 32) return false;
  if (Name.find_first_of("*?[") != std::string::npos || !ToRawName(Name, Raw) || Name == "." || Name == "..")
    return false;
  if (r.Find(*Dir, Name, &Existing)) return false;
  // One cluster more than the data needs, in case the directory itself has to grow for the new
  // entry.
  if (r.FreeClusters() < Clusters + 1) return false;
  Listing l = r.List(*Dir);
  if (l.Damaged) return false;
  // A fixed root cannot grow, so free slots must remain: with 112 root entries at most 109 may be
  // listed. Subdirectories are covered by the extra cluster above.
  return *Dir != 0 || l.Entries.size() + 2 < r.Geometry().RootEntries;
}

// False means the model cannot follow the path, and the caller must judge nothing. True with an
// empty pDir means the path is clear but its directory does not exist. pWholeIsDir tells that the
// argument itself names a directory, a case the callers leave unchecked.
bool Run::Matches(const Reader& r, const std::string& Arg, std::vector<Entry>* pFiles, std::optional<uint32_t>* pDir,
                  Where* pWhere, bool* pWholeIsDir) {
  Where Whole = M_.Split(Arg, true);
  *pWholeIsDir = false;
  if (Whole.Known && Whole.OnVolume && DirCluster(r, Whole.Dir)) *pWholeIsDir = true;
  *pWhere = M_.Split(Arg, false);
  if (!pWhere->Known || !pWhere->OnVolume) return false;
  *pDir = DirCluster(r, pWhere->Dir);
  if (!*pDir) return true;
  for (const Entry& e : r.List(**pDir).Entries)
    if (!e.IsDir() && !e.IsLabel() && ShellMatch(pWhere->Last, e.Name)) pFiles->push_back(e);
  return true;
}

void Run::CheckDir(const std::string& Arg, const std::vector<std::string>& Out, const Reader& r, bool HasError) {
  std::string Path = Arg.empty() ? "." : Arg;
  Where Whole = M_.Split(Path, true);
  if (!Whole.Known || !Whole.OnVolume) return;
  std::optional<uint32_t> Dir = DirCluster(r, Whole.Dir);
  std::string Pattern = "*.*";
  if (!Dir) {
    Where w = M_.Split(Path, false);
    if (!w.Known) return;
    Dir = DirCluster(r, w.Dir);
    Pattern = w.Last;
    if (!Dir) return;
  }
  Listing List = r.List(*Dir);
  std::vector<Entry> Expected;
  for (const Entry& e : List.Entries)
    if (ShellMatch(Pattern, e.Name)) Expected.push_back(e);
  std::vector<DirLine> Shown;
  uint32_t Files = 0, Total = 0;
  bool Summary = false;
  for (size_t i = 1; i < Out.size(); i++) {
    if (Out[i] == "Error") continue;
    if (IsSummary(Out[i], &Files, &Total)) {
      Summary = true;
      break;
    }
    DirLine d;
    if (!ParseDirLine(Out[i], &d)) {
      Fail("DIR:unreadable-line", "DIR " + Arg + " printed: " + Show(Out[i]));
      return;
    }
    Shown.push_back(d);
  }
  if (!Summary) Fail("DIR:no-summary", "DIR " + Arg);
  std::string Where = "DIR " + Arg + ": ";
  // A listing that says Error may have passed over entries whose status it could not read; what
  // it shows must still be the directory's entries, in their order.
  size_t Next = 0;
  for (size_t i = 0; i < Shown.size(); i++, Next++) {
    auto IsShownAs = [&](const std::string& Stored) {  // the name, or its E5h shown as 05h (a fault told below)
      const std::string& d = Shown[i].Name;
      const std::string Name = OnScreen(Stored);
      return d == Name || (d.size() == Name.size() && d[0] == '\x05' && uint8_t(Name[0]) == 0xE5 &&
                           d.compare(1, std::string::npos, Name, 1, std::string::npos) == 0);
    };
    if (HasError)
      while (Next < Expected.size() && !IsShownAs(Expected[Next].Name)) Next++;
    if (Next >= Expected.size()) {
      Fail("DIR:lists-what-is-not-there",
           Where + "listed " + Show(Shown[i].Name) + " which the directory does not hold there");
      return;
    }
    const Entry& e = Expected[Next];
    const DirLine& d = Shown[i];
    if (d.Name.size() == e.Name.size() && d.Name[0] == '\x05' && uint8_t(e.Name[0]) == 0xE5 &&
        d.Name.compare(1, std::string::npos, OnScreen(e.Name), 1, std::string::npos) == 0) {
      Fail("DIR:E5h-name-shown-as-05h", Where + "listed " + Show(d.Name) + " for " + Show(e.Name));
      return;
    }
    if (d.Name != OnScreen(e.Name)) {
      Fail("DIR:lists-what-is-not-there",
           Where + "listed " + Show(d.Name) + " where the directory holds " + Show(e.Name));
      return;
    }
    if (e.IsLabel() || e.Name == "." || e.Name == "..") continue;
    char Size[16];
    std::snprintf(Size, sizeof Size, "%10u", e.Size);
    std::string WantSize = e.IsDir() ? "<DIR>     " : Size;
    std::string WantMode = e.IsDir() ? "r-x" : e.IsReadOnly() ? "r--" : "rw-";
    bool Valid;
    std::string When = FormatDate(e.Date, e.Time, &Valid);
    if (d.SizeField != WantSize || d.Mode != WantMode || (Valid && d.Date + " " + d.Time != When)) {
      // Mode "---" and the first second of 1970 are what a status never filled in shows.
      bool MadeUp = d.Mode == "---" && d.Date == "1970-01-01" && !e.IsLabel();
      Fail(MadeUp ? "DIR:made-up-status" : "DIR:entry-differs",
           Where + "listed " + e.Name + " as '" + d.SizeField + " " + d.Date + " " + d.Time + " " + d.Mode +
               "', the disk holds '" + WantSize + " " + When + " " + WantMode + "'");
      return;
    }
  }
  if (Shown.size() < Expected.size() && !HasError)
    Fail("DIR:short-listing-without-error", Where + "listed " + std::to_string(Shown.size()) + " of " +
                                                std::to_string(Expected.size()) + " entries and reported no error");
  else if (HasError && !FaultsAllowErrors() && !List.Damaged)
    Fail("DIR:error-on-sound-disk", Where + "reported Error on a sound directory and a working disk");
}

void Run::CheckType(const std::string& Arg, const std::string& Out, const Reader& r) {
  std::vector<Entry> Files;
  std::optional<uint32_t> Dir;
  Where w;
  bool WholeIsDir;
  if (!Matches(r, Arg, &Files, &Dir, &w, &WholeIsDir)) return;
  if (WholeIsDir) return;
  std::string Want;
  uint32_t Total = 0;
  bool AllSound = !FaultsAllowErrors();
  for (const Entry& e : Files) {
    Content c = r.Read(e);
    if (c.Damaged) AllSound = false;
    Want += OnScreen(e.Name) + "\n" + TypeText(c.Bytes) + "\n";
    Total += e.Size;
  }
  char Summary[64];
  std::snprintf(Summary, sizeof Summary, "%9u file(s)        %u bytes\n", unsigned(Files.size()), Total);
  if (AllSound && Dir) {
    if (Out != Want + Summary)
      Fail("TYPE:shows-other-bytes",
           "TYPE " + Arg + " showed:\n" + Show(Out) + "\nthe disk holds:\n" + Show(Want + Summary));
    return;
  }
  // On a damaged file or a failing disk: whatever is shown of a file is its beginning, and a
  // file whose chain breaks is an error. Each file's part runs from its name to the next name.
  std::vector<std::pair<const Entry*, size_t>> Parts;
  size_t From = 0;
  for (const Entry& e : Files) {
    size_t At = From;
    const std::string Name = OnScreen(e.Name);
    if (Out.compare(From, Name.size() + 1, Name + "\n") != 0) {
      At = Out.find("\n" + Name + "\n", From ? From - 1 : 0);
      if (At == std::string::npos) continue;
      At++;
    }
    Parts.push_back({&e, At});
    From = At + e.Name.size() + 1;
  }
  size_t SummaryAt = Out.rfind("\n", Out.size() >= 2 ? Out.size() - 2 : 0);
  for (size_t i = 0; i < Parts.size(); i++) {
    const Entry& e = *Parts[i].first;
    size_t Begin = Parts[i].second + e.Name.size() + 1;
    size_t End = i + 1 < Parts.size()             ? Parts[i + 1].second
                 : SummaryAt == std::string::npos ? Out.size()
                                                  : SummaryAt + 1;
    std::string Shown = End > Begin ? Out.substr(Begin, End - Begin) : "";
    Content c = r.Read(e);
    std::string Full = TypeText(c.Bytes);
    size_t ErrorAt = Shown.find("\nError\n");
    if (c.Damaged && !ReadsMayFail_ && !MediaChanged_ && ErrorAt == std::string::npos)
      Fail("TYPE:broken-chain-not-reported",
           "TYPE " + Arg + ": " + e.Name + " has a broken chain; shown:\n" + Show(Out));
    if (ErrorAt != std::string::npos)
      Shown = Shown.substr(0, ErrorAt);
    else if (!Shown.empty())
      Shown.pop_back();  // the line end after every file
    if (Shown.size() > Full.size() || Full.compare(0, Shown.size(), Shown) != 0)
      Fail("TYPE:shows-other-bytes",
           "TYPE " + Arg + ": " + e.Name + " shown as:\n" + Show(Shown) + "\nthe disk holds:\n" + Show(Full));
  }
}

// COPY, DEL, ATTRIB: one line per file, "NAME" when done, "NAME Error" when not.
void Run::CheckFileCommand(const std::string& Cmd, const std::vector<std::string>& Args,
                           const std::vector<std::string>& Out, const Reader& Before, const Reader& After,
                           bool WriteError) {
  std::string Src = Cmd == "ATTRIB" ? (Args.size() > 1 ? Args[1] : "") : (Args.empty() ? "" : Args[0]);
  if (Src.empty() || (Cmd == "ATTRIB" && Args[0] != "+R" && Args[0] != "-R")) return;
  std::vector<Entry> Files;
  std::optional<uint32_t> Dir;
  Where w;
  bool WholeIsDir;
  if (!Matches(Before, Src, &Files, &Dir, &w, &WholeIsDir) || !Dir || WholeIsDir) return;
  std::map<std::string, bool> Reported;  // name -> done
  for (const std::string& l : Out) {
    if (l == "Error" || IsSummary(l) || l == "Disk write error") continue;
    bool Failed = l.size() > 6 && l.compare(l.size() - 6, 6, " Error") == 0;
    Reported[Failed ? l.substr(0, l.size() - 6) : l] = !Failed;
  }
  // Where COPY writes: into a directory, or to one file.
  std::optional<uint32_t> DstDir;
  std::vector<std::string> DstDirPath;
  std::string DstName;
  bool DstIsDir = false, DstKnown = false;
  if (Cmd == "COPY") {
    std::string Dst = Args.size() > 1 ? Args[1] : ".";
    Where Whole = M_.Split(Dst, true);
    if (Whole.Known && Whole.OnVolume) {
      DstDir = DirCluster(Before, Whole.Dir);
      if (DstDir) DstIsDir = DstKnown = true, DstDirPath = Whole.Dir;
    }
    if (!DstIsDir) {
      Where f = M_.Split(Dst, false);
      uint8_t Raw[11];
      if (f.Known && f.OnVolume && ToRawName(f.Last, Raw)) {
        DstDir = DirCluster(Before, f.Dir);
        DstDirPath = f.Dir;
        DstName = f.Last;
        DstKnown = DstDir.has_value();
      }
    }
    if (!DstIsDir && Files.size() > 1) DstKnown = false;
  }
  // A line for each file that was there when the command began, and none for another, such as
  // a copy's destination the command made beside its sources.
  if (!FaultsAllowErrors()) {
    for (const auto& r : Reported) {
      if (std::none_of(Files.begin(), Files.end(), [&](const Entry& e) { return OnScreen(e.Name) == r.first; }))
        Fail(Cmd + ":reported-what-was-not-there", Cmd + " reported " + Show(r.first) + ", which was not there");
    }
  }
  for (const Entry& e : Files) {
    auto it = Reported.find(OnScreen(e.Name));
    if (it == Reported.end()) {
      if (!FaultsAllowErrors()) Fail(Cmd + ":file-not-reported", Cmd + " did not report " + e.Name);
      continue;
    }
    bool Done = it->second && !WriteError;
    bool Failed = !it->second;
    FileState Was = StateOf(Before, Dir, e.Name), Now = StateOf(After, DirCluster(After, w.Dir), e.Name);
    std::string Line = Cmd + " of " + e.Name;
    if (Cmd == "DEL") {
      if (it->second && Was.E.IsReadOnly() && !Now.Exists) Fail("DEL:read-only-deleted", Line);
      if (Done && Now.Exists) Fail("DEL:done-but-on-disk", Line + " reported done, the file is still there");
      if (Failed && !SameFile(Was, Now) && !IsCrossLinkedWithDeleted(Before, Files, Reported, e))
        Fail("DEL:failed-but-changed",
             Line + " reported Error; the file " +
                 (Now.Exists ? "changed: " + std::to_string(Now.C.Bytes.size()) + " of " + std::to_string(Now.E.Size) +
                                   " bytes readable" + (Now.C.Damaged ? ", its chain broken" : "")
                             : "is gone"));
      if (WriteError && Now.Exists && !SameFile(Was, Now)) Fail("DEL:half-done", Line);
    } else if (Cmd == "ATTRIB") {
      bool WantRO = Args[0] == "+R";
      if (!Now.Exists || Now.C.Bytes != Was.C.Bytes || Now.E.Size != Was.E.Size) {
        Fail("ATTRIB:file-changed", Line + " changed the file's data or removed it");
        continue;
      }
      if (Done && Now.E.IsReadOnly() != WantRO)
        Fail("ATTRIB:done-but-not-on-disk", Line + " reported done, the disk has the old attribute");
      if (Failed && Now.E.Attribute != Was.E.Attribute)
        Fail("ATTRIB:failed-but-on-disk", Line + " reported Error, the disk has the new attribute");
    } else if (Cmd == "COPY" && DstKnown) {
      std::string Name = DstIsDir ? e.Name : DstName;
      FileState DWas = StateOf(Before, DstDir, Name), DNow = StateOf(After, DirCluster(After, DstDirPath), Name);
      Content Source = Before.Read(e);
      bool SameAsSource =
          DNow.Exists && !DNow.E.IsDir() && DNow.C.Bytes == Source.Bytes && !DNow.C.Damaged && DNow.E.Size == e.Size;
      std::string DstText;
      for (const std::string& Part : DstDirPath) DstText += Part + "\\";
      std::string Detail = Line + " to " + DstText + Name;
      if (Done) {
        if (!SameAsSource && !(Source.Damaged && IsFreeClusterRetaken(Before, After, e))) {
          Fail("COPY:done-but-not-on-disk",
               Detail + " reported done; on the disk: " +
                   (DNow.Exists ? std::to_string(DNow.E.Size) + " bytes, " +
                                      (DNow.C.Bytes == Source.Bytes ? "same" : "other") + " data"
                                : "no file"));
        } else if (DNow.E.Date != e.Date || DNow.E.Time != e.Time || DNow.E.IsReadOnly() != e.IsReadOnly()) {
          Fail("COPY:times-or-read-only-not-kept", Detail);
        }
      } else if (Failed) {
        uint32_t ClusterBytes = Before.Geometry().SectorsPerCluster * 512;
        if (!DWas.Exists && !Source.Damaged && Files.size() == 1 &&
            SurelyFits(Before, DstDir, Name, (e.Size + ClusterBytes - 1) / ClusterBytes))
          Fail(uint8_t(Name[0]) == 0xE5 ? "COPY:E5h-name-refused" : "COPY:refused-on-sound-disk",
               Show(Detail) + " reported Error; the name is free and there is room");
        // The destination's data and size; its attribute may carry another line's change.
        bool Kept = DNow.Exists == DWas.Exists &&
                    (!DNow.Exists || (DNow.E.Size == DWas.E.Size && DNow.C.Bytes == DWas.C.Bytes));
        if (DNow.Exists && !Kept)
          Fail(DWas.Exists ? "COPY:failed-copy-changed-destination" : "COPY:failed-copy-on-disk",
               Detail + " reported Error; on the disk: " + std::to_string(DNow.E.Size) + " bytes" +
                   (DWas.Exists ? " (was " + std::to_string(DWas.E.Size) + ")" : ""));
        else if (DWas.Exists && !DNow.Exists && !FaultsAllowErrors() && !Source.Damaged)
          Fail("COPY:failed-copy-lost-destination", Detail + " reported Error and the old file is gone");
        std::vector<uint32_t> Chain, FreeInChain;
        if (DNow.Exists) After.FileClusters(DNow.E, &Chain);
        for (uint32_t c : Chain)
          if (After.FATEntry(c) == 0) FreeInChain.push_back(c);
        FailedCopies_.push_back({DstDirPath, Name, DNow, FreeInChain});
      } else if (WriteError) {
        // As for a copy reported done: a damaged source whose free cluster an earlier copy of the
        // line was given reads as that copy's data.
        if (DNow.Exists && !SameAsSource && !SameFile(DWas, DNow) &&
            !(Source.Damaged && IsFreeClusterRetaken(Before, After, e)))
          Fail("COPY:half-written", Detail + "; after the write error the disk holds " + std::to_string(DNow.E.Size) +
                                        " bytes of other data");
      }
    }
  }
}

void Run::CheckDirCommand(const std::string& Cmd, const std::string& Arg, const std::vector<std::string>& Out,
                          const Reader& Before, const Reader& After, bool WriteError) {
  bool Error = std::find(Out.begin(), Out.end(), "Error") != Out.end();
  if (Arg.empty()) return;
  Where w = M_.Split(Arg, false);
  Where Whole = M_.Split(Arg, true);
  if (Cmd == "CD") {
    // A CD that reported an error leaves the shell where it was, so the model does not change
    // either.
    if (Error) return;
    char Drive = Arg.size() >= 2 && Arg[1] == ':' ? Arg[0] : M_.Current;
    if (!Whole.Known) {
      M_.Cwd[Drive] = std::nullopt;
      return;
    }
    // Success must be backed by a directory on the disk. If it is not, the current directory is
    // marked unknown, as the model cannot tell where the shell now is.
    if (Whole.OnVolume && !DirCluster(After, Whole.Dir)) {
      Fail("CD:done-to-no-directory", "CD " + Arg + " reported nothing, the disk has no such directory");
      M_.Cwd[Drive] = std::nullopt;
      return;
    }
    M_.Cwd[Drive] = Whole.Dir;
    return;
  }
  if (!w.Known || !w.OnVolume || w.Last.empty() || w.Last == "." || w.Last == "..") return;
  std::optional<uint32_t> ParentWas = DirCluster(Before, w.Dir), ParentNow = DirCluster(After, w.Dir);
  if (!ParentWas) return;
  FileState Was = StateOf(Before, ParentWas, w.Last), Now = StateOf(After, ParentNow, w.Last);
  std::string Line = Cmd + " " + Arg;
  if (Cmd == "MD") {
    bool Sound = false;
    if (Now.Exists && Now.E.IsDir()) {
      Listing l = After.List(Now.E.FirstCluster);
      // A sound directory begins with "." naming itself and ".." naming its parent, with 0 for the
      // root, which is also what DirCluster returns for it. ParentNow has a value here, because an
      // entry was found through it.
      Sound = !l.Damaged && l.Entries.size() >= 2 && l.Entries[0].Name == "." && l.Entries[1].Name == ".." &&
              l.Entries[0].FirstCluster == Now.E.FirstCluster && l.Entries[1].FirstCluster == *ParentNow;
    }
    if (!Error && !WriteError && !Was.Exists && !Sound)
      Fail("MD:done-but-not-on-disk", Line + " reported nothing, the disk has no sound directory");
    if (Error && SurelyFits(Before, ParentWas, w.Last, 1))
      Fail(uint8_t(w.Last[0]) == 0xE5 ? "MD:E5h-name-refused" : "MD:refused-on-sound-disk",
           Show(Line) + " reported Error; the name is free and there is room");
    if (Error && !SameFile(Was, Now)) Fail("MD:failed-but-on-disk", Line + " reported Error, the disk changed");
    if (WriteError && !Was.Exists && Now.Exists && !Sound) Fail("MD:half-made", Line);
  } else if (Cmd == "RD") {
    // RD on a missing name or on a file is not judged.
    if (!Was.Exists || !Was.E.IsDir()) return;
    if (!Error && !WriteError && Now.Exists)
      Fail("RD:done-but-on-disk", Line + " reported nothing, the directory is still there");
    if (Error && !SameFile(Was, Now)) Fail("RD:failed-but-changed", Line + " reported Error, the disk changed");
  }
}

void Run::CheckLine(const std::string& Typed, const std::string& Out, const Bytes& BeforeBytes,
                    const Bytes& AfterBytes) {
  std::string Line = Typed;
  for (char& c : Line)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  std::vector<std::string> Words;
  {
    std::istringstream in(Line);
    for (std::string w; in >> w;) Words.push_back(w);
  }
  std::string Cmd = Words.empty() ? "" : Words[0];
  std::vector<std::string> Args(Words.begin() + (Words.empty() ? 0 : 1), Words.end());
  if (Args.size() > 2) Args.resize(2);
  std::vector<std::string> Lines = SplitLines(Out);
  size_t WriteErrors = std::count(Lines.begin(), Lines.end(), "Disk write error");
  // The command's own output, without the write-back's report after it.
  std::string Own = Out;
  for (const std::string Report = "Disk write error\n";
       Own.size() >= Report.size() && Own.compare(Own.size() - Report.size(), Report.size(), Report) == 0;)
    Own.resize(Own.size() - Report.size());
  bool Writes = Cmd == "COPY" || Cmd == "DEL" || Cmd == "ATTRIB" || Cmd == "MD" || Cmd == "RD" || Cmd == "EXIT";
  std::string Context = "after '" + Typed + "':\n" + Show(Out);
  if (WriteErrors > 1) Fail("line:write-error-twice", Context);
  if (!Writes && WriteErrors) Fail("line:write-error-after-reading-command", Context);
  if (!Writes && BeforeBytes != AfterBytes) Fail("line:reading-command-changed-disk", Context);
  if (WriteErrors && !WritesMayFail_ && !MediaChanged_ && !ReadsMayFail_ && !ReadOnlyFloppy_)
    Fail("line:write-error-on-working-disk", Context);
  if (ReadOnlyFloppy_ && BeforeBytes != AfterBytes) Fail("line:wrote-floppy-of-another-geometry", Context);
  Reader Before = ReaderOf(BeforeBytes), After = ReaderOf(AfterBytes);
  // A volume this reader cannot lay out is judged by the checks above alone.
  if (!Before.Geometry().Usable || !After.Geometry().Usable) return;

  // A copy reported failed stays off the disk until a later line names its destination.
  for (auto it = FailedCopies_.begin(); it != FailedCopies_.end();) {
    if (Line.find(it->Name) != std::string::npos || Line.find('*') != std::string::npos ||
        Line.find('?') != std::string::npos || Line.find('[') != std::string::npos) {
      it = FailedCopies_.erase(it);
      continue;
    }
    if (std::any_of(it->FreeInChain.begin(), it->FreeInChain.end(),
                    [&](uint32_t c) { return After.FATEntry(c) != 0; })) {
      it = FailedCopies_.erase(it);
      continue;
    }
    FileState Now = StateOf(After, DirCluster(After, it->Dir), it->Name);
    if (!SameFile(it->State, Now))
      Fail("COPY:failed-copy-reached-disk-later", "a COPY to " + it->Name + " reported Error; " + Context + "\nleft " +
                                                      (Now.Exists ? std::to_string(Now.E.Size) + " bytes" : "no file"));
    ++it;
  }

  bool HasError = std::find(Lines.begin(), Lines.end(), "Error") != Lines.end();
  if (Cmd == "DIR") {
    CheckDir(Args.empty() ? "" : Args[0], Lines, Before, HasError);
  } else if (Cmd == "TYPE" && !Args.empty()) {
    CheckType(Args[0], Own, Before);
  } else if (Cmd == "COPY" || Cmd == "DEL" || Cmd == "ATTRIB") {
    CheckFileCommand(Cmd, Args, Lines, Before, After, WriteErrors != 0);
  } else if (Cmd == "MD" || Cmd == "RD" || Cmd == "CD") {
    CheckDirCommand(Cmd, Args.empty() ? "" : Args[0], Lines, Before, After, WriteErrors != 0);
  } else if (Cmd.size() == 2 && Cmd[1] == ':') {
    if (!HasError) M_.Current = Cmd[0];
  } else if (Cmd == "PWD") {
    auto c = M_.CwdOf(M_.Current);
    if (c && !Lines.empty() && M_.Current == M_.Letter) {
      std::string Want = std::string(1, M_.Current) + ":\\";
      for (size_t i = 0; i < c->size(); i++) Want += (i ? "\\" : "") + (*c)[i];
      if (Lines[0] != Want && !FaultsAllowErrors())
        Fail("PWD:other-directory", "PWD showed " + Show(Lines[0]) + ", the shell was in " + Want);
    }
  } else if (Cmd == "TIME") {
    char Want[64];
    std::snprintf(Want, sizeof Want, "YYYY-MM-DD HH:MM:SS\n%04u-%02u-%02u %02u:%02u:%02u\n", Clock_.Year, Clock_.Month,
                  Clock_.Day, Clock_.Hour, Clock_.Minute, Clock_.Second);
    if (Own != Want) Fail("TIME:other-moment", "TIME showed " + Show(Own) + " at " + Want);
  }
}

// fsck.fat -n on the volume: the lines that report something other than lost clusters (and,
// when a write to a mirror copy of the FAT was refused, the copies' difference).
std::vector<std::string> FsckProblems(const Bytes& Image, uint64_t Offset, uint64_t Length, bool MirrorMayDiffer) {
  kvtest::ScratchDir Scratch("kv-shellfuzz-fsck");
  std::string Volume = Scratch.File("volume.img");
  SaveFile(Volume, Image.data() + Offset, Length);
  std::string Out = kvtest::RunProcess({kvtest::ToolPath("fsck.fat"), "-n", Volume}).Out;
  std::vector<std::string> Problems;
  std::vector<std::string> Lines = SplitLines(Out);
  // The first line is skipped, as fsck.fat opens with its own version line.
  for (size_t i = 1; i < Lines.size(); i++) {
    std::string t = Lines[i];
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    t.erase(0, t.find_first_not_of(" \t") == std::string::npos ? t.size() : t.find_first_not_of(" \t"));
    if (t.empty() || t == "Leaving filesystem unchanged." || t.find("Free cluster summary") == 0) continue;
    if (t.find(" files, ") != std::string::npos && t.find(" clusters") != std::string::npos) continue;
    if (t.find("Reclaimed ") == 0 && t.find("unused cluster") != std::string::npos) continue;
    if (MirrorMayDiffer && (t == "FATs differ but appear to be intact." || t == "Using first FAT.")) continue;
    Problems.push_back(t);
  }
  return Problems;
}

// The sector that a FAT32-style BPB (no 16-bit FAT size) names for FSInfo, which the system
// rewrites at shutdown; -1 for other BPBs.
int64_t FSInfoSectorOf(const Bytes& Image, uint64_t VolumeOffset) {
  const uint8_t* b = Image.data() + VolumeOffset;
  if (b[22] != 0 || b[23] != 0) return -1;
  return b[48] | (b[49] << 8);
}

// Runs once after EXIT, and only when no line had a finding. The layout is taken from the starting
// image, so that a boot sector changed during the run cannot move the borders it is judged by.
void Run::CheckEnd(const Bytes& LastBoundary, const Bytes& Final) {
  Reader r = ReaderOf(Start_);
  const Layout& l = r.Geometry();
  const int64_t FSInfo = FSInfoSectorOf(Start_, Base_.VolumeOffset);
  // Outside the volume, and its reserved sectors but FAT32's FSInfo, nothing changes.
  uint64_t VolEnd = Base_.VolumeOffset + (l.Usable ? uint64_t(l.TotalSectors) * 512 : Base_.VolumeLength);
  // The comparisons below use the same offsets in both images, so equal sizes must be settled
  // first.
  if (Final.size() != Start_.size()) {
    Fail("end:image-size-changed", "");
    return;
  }
  auto Differs = [&](uint64_t From, uint64_t To) {
    return !std::equal(Start_.begin() + From, Start_.begin() + To, Final.begin() + From);
  };
  // A damaged boot sector may claim more sectors than the image has, so the volume's end is cut to
  // the image before it is used as an offset.
  if (Differs(0, Base_.VolumeOffset) || Differs(std::min<uint64_t>(VolEnd, Final.size()), Final.size()))
    Fail("end:written-outside-volume", "");
  if (l.Usable) {
    for (uint32_t s = 0; s < l.ReservedSectors; s++) {
      if (int64_t(s) == FSInfo) continue;
      uint64_t At = Base_.VolumeOffset + uint64_t(s) * 512;
      if (At + 512 <= Final.size() && Differs(At, At + 512)) {
        Fail("end:reserved-sector-written", "sector " + std::to_string(s));
        break;
      }
    }
  }
  // EXIT writes only what the last line's write-back had written: every change was written or
  // dropped after its own line.
  for (size_t i = 0; i < Final.size(); i += 512) {
    if (std::equal(LastBoundary.begin() + i, LastBoundary.begin() + i + 512, Final.begin() + i)) continue;
    int64_t Rel = (int64_t(i) - int64_t(Base_.VolumeOffset)) / 512;
    if (Rel == FSInfo) continue;
    Fail("EXIT:wrote-held-changes", "EXIT wrote volume sector " + std::to_string(Rel));
    break;
  }
  // fsck.fat has a say only on a volume that began sound, since on a damaged one it would report
  // the damage put in beforehand.
  if (Sound_ && Opt_.RunFsck) {
    std::vector<std::string> p = FsckProblems(Final, Base_.VolumeOffset, Base_.VolumeLength, AnyWriteFault_);
    if (!p.empty()) {
      std::string All;
      for (auto& s : p) All += s + "\n";
      bool LongName = All.find("long file name") != std::string::npos;
      Fail(LongName ? "fsck:orphaned-long-name" : "fsck:damage", All);
    }
  }
}

}  // namespace

// The first call builds the images, so it may take a while. An empty string means that inputs can
// be run.
std::string BaseImagesProblem() { return Bases().Problem; }

// Decodes the header and then up to 24 steps in a fixed order of reads, which is the input format.
// Input shorter than the header, or missing base images, gives back a report with no run behind
// it.
RunReport RunInput(const uint8_t* pData, size_t Size, const Options& Opt) {
  RunReport Empty;
  const BaseSet& Set = Bases();
  if (!Set.Problem.empty() || Size < kHeaderBytes) return Empty;
  InputBytes in{pData, Size};
  // Sixteen slots for the images, so that an image added later takes a slot of a repeated one
  // and the inputs kept so far keep their meaning.
  static const uint8_t kImageSlots[16] = {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 1, 4};
  const BaseImage& Base = Set.Images[kImageSlots[in.Next() % 16] % Set.Images.size()];
  uint8_t DamageByte = in.Next(), DamageArg = in.Next();
  const korvane::tVpcClock& Clock = kClocks[in.Next() % (sizeof kClocks / sizeof kClocks[0])];
  in.Next();  // kept for later choices, so that kept inputs keep their meaning
  Bytes Image = Base.Image;
  // One input in four damages the volume.
  bool Damaged = DamageByte >= 192 && Damage(Image, Base.VolumeOffset, Base.VolumeLength, DamageByte, DamageArg);
  std::vector<Step> Steps;
  while (!in.AtEnd() && Steps.size() < kMaxSteps) {
    uint8_t Op = in.Next(), a = in.Next(), c = in.Next(), f = in.Next();
    Step s;
    s.Line = MakeLine(Op, a, c, Base.Letter);
    // The top bit of Op chooses small letters, though it also takes part in Op % 18, so the
    // command and the case of its letters are not independent.
    if (Op & 0x80) {
      for (char& ch : s.Line)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    // The low half of f picks the fault: 0 to 8 mean none, 9 to 15 become faults 1 to 7. The
    // argument takes the upper half of f and the lower half of c. For f = 9Eh and c = 21h the
    // fault is 14 - 8 = 6, a sector that cannot be read, and the argument is 19h; 25 % 4 = 1 picks
    // the first FAT.
    s.Fault = f % 16 <= 8 ? fo_NONE : f % 16 - 8;
    s.FaultArg = uint8_t(f >> 4 | c << 4);
    Steps.push_back(s);
  }
  Run r(Base, std::move(Image), !Damaged, Damaged, Clock, std::move(Steps), Opt);
  RunReport Report = r.Go();
  char aClock[64];
  std::snprintf(aClock, sizeof aClock, "%04u-%02u-%02u %02u:%02u:%02u", Clock.Year, Clock.Month, Clock.Day, Clock.Hour,
                Clock.Minute, Clock.Second);
  Report.Setup =
      std::string(Base.Name) + ", " + (Damaged ? kDamageNames[DamageByte % 22] : "sound") + ", clock " + aClock;
  return Report;
}

// Puts the findings first, then what is needed to follow the run by hand: image, damage, clock,
// script and screen. Script and screen go through Show, so that names with an E5h byte stay
// readable.
std::string Describe(const RunReport& Report) {
  std::ostringstream o;
  for (const Finding& f : Report.Findings) o << "finding " << f.Category << ": " << f.Detail << "\n";
  o << "image: " << Report.Setup << "\nscript:\n";
  for (const std::string& l : Report.Script) o << "  " << Show(l) << "\n";
  o << "screen:\n" << Show(Report.Screen) << "\n";
  return o.str();
}

}  // namespace shellfuzz
