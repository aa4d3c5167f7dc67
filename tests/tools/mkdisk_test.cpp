// examples/boot/mkdisk.sh as a user meets it before anything boots: what it says it overwrites,
// what it refuses (a target that is neither an image file nor a block device, a FAT type it does
// not make, a size mkfs.fat cannot make of that type, a KORVANE.EXE too large for the boot
// sector), that it leaves a refused target as it was and no half-made image when a step fails,
// and its -k mode, which makes a disk that holds files bootable and changes nothing else. The
// disks it makes are booted in the pc tier.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/peers/fattools.h"

namespace {

using kvtest::RunCommand;

// The script is run from the source tree, so these tests need no install step.
const std::string kMkDisk = std::string(KV_SOURCE_DIR) + "/examples/boot/mkdisk.sh";
// The folder that holds KORVANE.EXE, mbr.bin, bootfat16.bin and bootfat32.bin. It is handed to the
// script with -b, and the same files are read back to compare with what reached the disk.
const std::string kPcBin = KV_PC_BIN;

// Makes one shell word of s, blanks and $ included. s must hold no single quote, which would end
// the word early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(MkDisk, SaysWhatItMakesAndWhatItOverwrites) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  kvtest::TempDir tmp;
  std::string img = tmp.File("disk.img"), out;
  std::string cmd = Quote(kMkDisk) + " -s 16 -b " + Quote(kPcBin) + " " + Quote(img);
  ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
  EXPECT_NE(out.find("making the image " + img + ", a 16 MB disk"), std::string::npos) << out;
  // The same command again: the image of the first run is now there, so the wording must change
  // from making to overwriting.
  ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
  EXPECT_NE(out.find("overwriting the image " + img + " with a new 16 MB disk"), std::string::npos) << out;
  struct stat st;
  ASSERT_EQ(stat(img.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16 * 1048576);
}

TEST(MkDisk, RefusesWhatItCannotMakeAndWritesNothing) {
  kvtest::TempDir tmp;
  // A copy of the boot files with a KORVANE.EXE of 131073 bytes, one more than 128 * 1024, so that
  // only the limit itself can refuse it.
  std::string bigBin = tmp.File("bin");
  ASSERT_EQ(RunCommand("mkdir " + Quote(bigBin) + " && cp " + Quote(kPcBin) + "/mbr.bin " + Quote(kPcBin) +
                       "/bootfat16.bin " + Quote(kPcBin) + "/bootfat32.bin " + Quote(bigBin) +
                       " && truncate -s 131073 " + Quote(bigBin + "/KORVANE.EXE")),
            0);
  std::string kept = tmp.File("kept.img");
  // The unnamed stream closes at the end of this statement, so the text is in the file before a
  // script looks at it.
  std::ofstream(kept) << "an image that must stay as it is";
  const struct {
    const char* what;
    std::string args;
    // In these rows 2 answers an option value the script does not take, and 1 a target, size or
    // program file it cannot work with.
    int status;
    const char* message;
  } cases[] = {
      {"a character device", "-b " + Quote(kPcBin) + " /dev/null", 1, "neither a regular file nor a block device"},
      {"a directory", "-b " + Quote(kPcBin) + " " + Quote(tmp.Path()), 1, "neither a regular file nor a block device"},
      {"FAT12", "-F 12 -b " + Quote(kPcBin) + " " + Quote(kept), 2, "-F takes 16 or 32"},
      {"a size that is no number", "-s 1M -b " + Quote(kPcBin) + " " + Quote(kept), 2, "-s takes a size in MB"},
      {"a KORVANE.EXE above 128 KB", "-b " + Quote(bigBin) + " " + Quote(kept), 1, "loads files up to 128 KB"},
      {"a disk too small for the partition", "-s 4 -b " + Quote(kPcBin) + " " + Quote(tmp.File("small.img")), 1,
       "too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(RunCommand(Quote(kMkDisk) + " " + c.args, &out), c.status) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // Read again after every case, also those with another target; the {} below is the
    // end-of-stream iterator.
    std::ifstream in(kept);
    std::string held((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(held, "an image that must stay as it is");
  }
  struct stat st;
  EXPECT_NE(stat(tmp.File("small.img").c_str(), &st), 0) << "the refused image was made";
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, not an error,
// so a caller that compares two results should know that one of them has content. The images run
// to 71 MB; in C++20 the move hands the buffer over without a copy.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// The names in a directory, so that a test can see that nothing was left behind.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  // A folder that cannot be opened gives the empty set, just as an empty one does. Hidden files
  // are listed, so a leftover with a leading dot shows too.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Each argument string starts with its own blank because it is appended straight to the quoted
// path. Standard error is thrown away, so the usage text has to come on standard output.
TEST(MkDisk, AnswersHelp) {
  for (const char* args : {" --help", " -h", " -F 32 --help"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(RunCommand(Quote(kMkDisk) + args + " 2>/dev/null", &out), 0) << out;
    EXPECT_NE(out.find("usage: "), std::string::npos) << out;
    EXPECT_NE(out.find("-k"), std::string::npos) << out;
  }
}

// The sizes mkfs.fat can make of each type, checked before anything is written: FAT16 from 10 MB
// to 4096 MB, FAT32 from 34 MB (65525 clusters); -s is decimal whatever its leading zeros.
TEST(MkDisk, SizesAreCheckedAgainstTheFATTypeBeforeAnythingIsWritten) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  // The rows sit on both sides of each limit. 010 must mean 10: read as octal it would be 8 and be
  // refused. FAT32 needs 34 MB with a partition but 33 with -w, as the partition starts at sector
  // 2048, 1 MB into the image. 2097152 MB is 2^32 sectors, one more than a 32-bit count holds.
  const struct {
    const char* args;
    int status;
    const char* message;
    // Zero marks a refused row and selects the check for an empty folder. The type is 64 bits wide
    // because 4096 * 1048576 is 2^32, which would wrap to 0 in 32 bits.
    uint64_t mb;  // the image's size when made
  } cases[] = {
      {"-F 32 -s 33", 1, "too small for a FAT32 volume", 0},
      {"-F 32 -s 1", 1, "too small for a FAT32 volume", 0},
      {"-F 32 -s 34", 0, "a 34 MB disk", 34},
      {"-F 32 -s 0034", 0, "a 34 MB disk", 34},
      {"-F 16 -s 5", 1, "too small for a FAT16 volume", 0},
      {"-F 16 -s 9", 1, "too small for a FAT16 volume", 0},
      {"-F 16 -s 08", 1, "too small for a FAT16 volume", 0},
      {"-F 16 -s 10", 0, "a 10 MB disk", 10},
      {"-F 16 -s 010", 0, "a 10 MB disk", 10},
      {"-F 16 -s 4096", 0, "a 4096 MB disk", 4096},
      {"-F 16 -s 4097", 1, "too large for a FAT16 volume", 0},
      {"-F 16 -s 8192", 1, "too large for a FAT16 volume", 0},
      {"-F 32 -s 2097152", 1, "larger than 2 TiB", 0},
      {"-F 32 -s 99999999", 2, "at most 2097151 MB", 0},
      {"-w -F 32 -s 32", 1, "too small for a FAT32 volume", 0},
      {"-w -F 32 -s 33", 0, "a 33 MB disk", 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // A new folder per row, so whatever is listed in it afterwards was made by this run.
    kvtest::TempDir tmp;
    std::string img = tmp.File("disk.img"), out;
    EXPECT_EQ(RunCommand(Quote(kMkDisk) + " " + c.args + " -b " + Quote(kPcBin) + " " + Quote(img), &out), c.status)
        << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    struct stat st;
    if (c.mb == 0) {
      EXPECT_TRUE(Names(tmp.Path()).empty()) << "something was made for a refused size";
    } else {
      ASSERT_EQ(stat(img.c_str(), &st), 0);
      EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.mb * 1048576);
      // The image must be alone: a working file left beside it fails here.
      EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"disk.img"});
      // Listing the root directory shows that a volume really starts at the expected sector: 0
      // with -w, otherwise 2048. The test is for -w at position 0, so a row must put that option
      // first.
      EXPECT_EQ(kvtest::Mtools("mdir", img, std::string(c.args).find("-w") == 0 ? 0 : 2048, "-b ::", &out), 0) << out;
    }
  }
}

// A step that fails after the first write (mcopy here) leaves no image, and an image that was
// there as it was.
TEST(MkDisk, AFailedStepLeavesNoHalfMadeImage) {
  // Only mkfs.fat is asked for, since the mcopy that runs here is the fake one made below.
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  kvtest::TempDir tmp;
  // Two folders, so that the fake tool does not appear among the names found where the images go.
  std::string fake = tmp.File("fake"), made = tmp.File("made");
  ASSERT_EQ(RunCommand("mkdir " + Quote(fake) + " " + Quote(made) + " && printf '#!/bin/sh\\nexit 1\\n' > " +
                       Quote(fake + "/mcopy") + " && chmod +x " + Quote(fake + "/mcopy")),
            0);
  std::string kept = made + "/kept.img";
  std::ofstream(kept) << "an image that must stay as it is";
  for (const std::string& target : {made + "/new.img", kept}) {
    SCOPED_TRACE(target);
    // Four runs share the folder: a new and an existing target, each with and without a partition
    // table. That works because every run must leave the folder as it found it.
    for (const char* mode : {"", "-w "}) {
      std::string out;
      // The fake folder comes first in PATH for this one command, so the script finds the mcopy
      // that exits with 1 before a real one. Any status but 0 will do.
      EXPECT_NE(RunCommand("PATH=" + Quote(fake) + ":$PATH " + Quote(kMkDisk) + " " + mode + "-s 16 -b " +
                               Quote(kPcBin) + " " + Quote(target),
                           &out),
                0)
          << out;
      EXPECT_EQ(Names(made), std::set<std::string>{"kept.img"}) << out;
      EXPECT_EQ(Slurp(kept), "an image that must stay as it is");
    }
  }
}

// -k on disks that hold files: a partition table (its active FAT16 or FAT32 partition between
// others) or one volume from sector 0. Only the boot code and KORVANE.EXE change: the partition
// table and disk signature, every byte of the BPB (and of FAT32's backup boot sector), the other
// partition and every file stay byte for byte; fsck.fat finds the volume clean.
struct KeptDisk {
  // Shown by SCOPED_TRACE to tell which disk failed.
  const char* what;
  // 16 or 32; it picks the volume's size, the partition type and the boot sector file.
  int fat;
  // True for a volume from sector 0 with no partition table, false for one at sector 2048 behind
  // an MBR.
  bool whole;
};

// Builds the disk in tmp and gives its path, or an empty string when a tool fails. The first
// sector of the volume goes to *pStart. The layout is the gap before the volume, the volume, then
// 4096 sectors for a second partition; a whole disk has no gap and leaves those last sectors
// unused.
std::string DiskWithFiles(const kvtest::TempDir& tmp, const KeptDisk& k, uint32_t* pStart) {
  std::string img = tmp.File("disk.img"), out;
  uint32_t start = k.whole ? 0 : 2048, sectors = k.fat == 32 ? 139264 : 65536;
  *pStart = start;
  if (RunCommand("truncate -s " + std::to_string((start + sectors + 4096) * 512ull) + " " + Quote(img)) != 0) return "";
  // One sector per cluster gives the 139264-sector FAT32 volume well over the 65525 clusters that
  // type needs. -h stores the start as the hidden sector count, so the BPB agrees with the
  // partition table.
  std::string opts = "-F " + std::to_string(k.fat) + (k.fat == 32 ? " -s 1" : "") + " -h " + std::to_string(start);
  if (kvtest::MkfsFat(img, start, sectors, opts) != 0) return "";
  if (!k.whole) {
    // Opening for both input and output keeps the contents; output alone would cut the image to
    // nothing and lose the volume just formatted.
    std::fstream f(img, std::ios::binary | std::ios::in | std::ios::out);
    std::string mbr(512, '\0');
    for (size_t i = 0; i < 440; ++i) mbr[i] = static_cast<char>(0xC0 + i % 13);  // another MBR's code
    // The length 6 is given because the literal ends in zero bytes. Without it the text would stop
    // after four, and the sector would shrink to 510 bytes.
    mbr.replace(440, 6, "\x12\x34\x56\x78\0\0", 6);
    // Fills one of the four 16-byte table entries: status at 0, type at 4, first sector at 8,
    // count at 12. The CHS fields stay zero.
    auto entry = [&](int slot, uint8_t status, uint8_t type, uint32_t first, uint32_t count) {
      std::string e(16, '\0');
      e[0] = static_cast<char>(status);
      e[4] = static_cast<char>(type);
      for (int b = 0; b < 4; ++b) {
        // Lowest byte first: a start of 2048, 800h, is stored as 00 08 00 00.
        e[8 + b] = static_cast<char>(first >> (8 * b));
        e[12 + b] = static_cast<char>(count >> (8 * b));
      }
      mbr.replace(446 + 16 * slot, 16, e);
    };
    // The partition that is not FAT takes the first slot though it lies last on the disk, so a
    // script that simply took slot 0 would hit the wrong one.
    entry(0, 0x00, 0x83, start + sectors, 4096);
    entry(1, 0x80, k.fat == 32 ? 0x0C : 0x0E, start, sectors);
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    f.write(mbr.data(), 512);
    f.seekp((start + sectors) * 512ull);
    // 4096 bytes, not sectors: this fills the first 8 sectors of the other partition, and the rest
    // stay zero.
    f << std::string(4096, 'L');  // the other partition's bytes
  }
  for (const char* name : {"README.TXT", "Long name of a note.txt"}) {
    // The second name does not fit 8.3, so the volume also holds long-name entries; the tests read
    // that file by its short name, LONGNA~1.TXT.
    std::ofstream(tmp.File(name)) << "What " << name << " holds, kept as it is.\n";
    if (kvtest::Mtools("mcopy", img, start, Quote(tmp.File(name)) + " ::", &out) != 0) return "";
  }
  if (kvtest::Mtools("mmd", img, start, "::DOCS", &out) != 0 ||
      kvtest::Mtools("mcopy", img, start, Quote(tmp.File("README.TXT")) + " ::DOCS/INNER.TXT", &out) != 0)
    return "";
  return img;
}

TEST(MkDisk, KeepMakesADiskWithFilesBootableAndChangesNothingElse) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  const KeptDisk disks[] = {{"FAT16 partition", 16, false},
                            {"FAT32 partition", 32, false},
                            {"FAT16 from sector 0", 16, true},
                            {"FAT32 from sector 0", 32, true}};
  for (const KeptDisk& k : disks) {
    SCOPED_TRACE(k.what);
    kvtest::TempDir tmp;
    uint32_t start = 0;
    std::string img = DiskWithFiles(tmp, k, &start), out;
    ASSERT_NE(img, "");
    const std::string before = Slurp(img);
    const uint64_t at = start * 512ull;
    // Where the code begins behind the BPB: byte 90 on FAT32, byte 62 on FAT16. The bytes from 3
    // up to here belong to the disk, those before and after to the boot sector file.
    const size_t code = k.fat == 32 ? 90 : 62;
    std::vector<std::string> files;
    // Read before the script runs, in the same order as the loop below, which matches them by
    // index.
    for (const char* f : {"::README.TXT", "::LONGNA~1.TXT", "::DOCS/INNER.TXT"}) {
      ASSERT_EQ(kvtest::Mtools("mtype", img, start, f, &out), 0) << out;
      files.push_back(out);
    }

    ASSERT_EQ(RunCommand(Quote(kMkDisk) + " -k -b " + Quote(kPcBin) + " " + Quote(img), &out), 0) << out;
    const std::string after = Slurp(img);
    ASSERT_EQ(after.size(), before.size());
    const std::string boot = Slurp(kPcBin + (k.fat == 32 ? "/bootfat32.bin" : "/bootfat16.bin"));
    EXPECT_EQ(after.substr(at, 3), boot.substr(0, 3));
    EXPECT_EQ(after.substr(at + 3, code - 3), before.substr(at + 3, code - 3)) << "the BPB";
    EXPECT_EQ(after.substr(at + code, 512 - code), boot.substr(code)) << "the boot code";
    if (k.fat == 32) {
      // The backup boot sector is sector 6 of the volume; for a partition at 2048 that is sector
      // 2054 of the image. Its first three bytes are not compared.
      const uint64_t backup = at + 6 * 512;
      EXPECT_EQ(after.substr(backup + 3, code - 3), before.substr(backup + 3, code - 3)) << "the backup's BPB";
      EXPECT_EQ(after.substr(backup + code, 512 - code), boot.substr(code)) << "the backup's code";
    }
    if (!k.whole) {
      // Equality also requires mbr.bin to be exactly 440 bytes, so that it ends where the disk
      // signature starts.
      EXPECT_EQ(after.substr(0, 440), Slurp(kPcBin + "/mbr.bin")) << "the master boot record's code";
      EXPECT_EQ(after.substr(440, 72), before.substr(440, 72)) << "the signature and the partition table";
      EXPECT_EQ(after.substr(512, at - 512), before.substr(512, at - 512)) << "the gap before the partition";
      // Compares from the end of the volume to the end of the image: 65536 sectors on for FAT16,
      // 65536 + 73728 = 139264 for FAT32. These must match the sizes in DiskWithFiles. EXPECT_TRUE
      // keeps a failure from printing megabytes of bytes.
      EXPECT_TRUE(after.substr(at + (65536 + (k.fat == 32 ? 73728 : 0)) * 512ull) ==
                  before.substr(at + (65536 + (k.fat == 32 ? 73728 : 0)) * 512ull))
          << "the other partition";
    }
    size_t i = 0;
    for (const char* f : {"::README.TXT", "::LONGNA~1.TXT", "::DOCS/INNER.TXT"}) {
      ASSERT_EQ(kvtest::Mtools("mtype", img, start, f, &out), 0) << out;
      EXPECT_EQ(out, files[i++]) << f;
    }
    ASSERT_EQ(kvtest::Mtools("mtype", img, start, "::KORVANE.EXE", &out), 0);
    EXPECT_TRUE(out == Slurp(kPcBin + "/KORVANE.EXE"));
    std::string part = tmp.File("part.img");
    // The volume is cut out into a file of its own because fsck.fat expects it at the first byte.
    // -n makes the check without repairs, and the && makes its status the result.
    EXPECT_EQ(RunCommand("dd if=" + Quote(img) + " of=" + Quote(part) + " bs=512 skip=" + std::to_string(start) +
                             " count=" + std::to_string(k.fat == 32 ? 139264 : 65536) + " status=none && fsck.fat -n " +
                             Quote(part),
                         &out),
              0)
        << out;
  }
}

// Disks -k cannot serve are refused before anything is written, each with its cause.
TEST(MkDisk, KeepRefusesADiskItCannotServeBeforeItWrites) {
  KV_REQUIRE_TOOL("mkfs.fat", "dosfstools");
  KV_REQUIRE_TOOL("mcopy", "mtools");
  kvtest::TempDir bigTmp;
  std::string bigBin = bigTmp.File("bin");
  ASSERT_EQ(RunCommand("mkdir " + Quote(bigBin) + " && cp " + Quote(kPcBin) + "/mbr.bin " + Quote(kPcBin) +
                       "/bootfat16.bin " + Quote(kPcBin) + "/bootfat32.bin " + Quote(bigBin) +
                       " && truncate -s 131073 " + Quote(bigBin + "/KORVANE.EXE")),
            0);
  const struct {
    const char* what;
    // Each function spoils one thing in the image's bytes. Offset 446 + 16 is the status of slot 1
    // and 446 + 20 its type; 2048 * 512 is the volume's boot sector. The FAT12 row stores 1F40h,
    // 8000 sectors, in the 16-bit total, and the 1024-byte row turns 0200h into 0400h.
    void (*change)(std::string& disk);  // on a disk with a FAT16 partition at 2048, slot 1 active
    std::string bin;
    const char* message;
  } cases[] = {
      {"no active partition", [](std::string& d) { d[446 + 16] = 0; }, kPcBin, "no partition is marked active"},
      {"two active partitions", [](std::string& d) { d[446] = '\x80'; }, kPcBin, "more than one partition"},
      {"a status byte of neither 00h nor 80h", [](std::string& d) { d[446] = '\x81'; }, kPcBin, "status byte"},
      {"a GPT disk", [](std::string& d) { d[446 + 16] = 0, d[446 + 4] = '\xEE'; }, kPcBin, "GPT"},
      {"an active partition of another type", [](std::string& d) { d[446 + 20] = '\x83'; }, kPcBin,
       "not of a FAT type"},
      {"no table at all", [](std::string& d) { d[510] = 0; }, kPcBin, "no boot sector or partition table"},
      {"a FAT12 volume", [](std::string& d) { d[2048 * 512 + 19] = '\x40', d[2048 * 512 + 20] = '\x1F'; }, kPcBin,
       "FAT12"},
      {"sectors of 1024 bytes", [](std::string& d) { d[2048 * 512 + 12] = 4; }, kPcBin, "512 bytes"},
      {"a volume without its boot sector", [](std::string& d) { d[2048 * 512 + 510] = 0; }, kPcBin,
       "has no boot sector"},
      {"a KORVANE.EXE above 128 KB", [](std::string&) {}, bigBin, "loads files up to 128 KB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::TempDir tmp;
    uint32_t start = 0;
    // Every row starts from the same good FAT16 disk, so the refusal can be put down to its change
    // or, in the last row, to the program folder.
    std::string img = DiskWithFiles(tmp, {"FAT16", 16, false}, &start), out;
    ASSERT_NE(img, "");
    std::string disk = Slurp(img);
    c.change(disk);
    {
      // The inner block closes the stream, so that all bytes are written before the script opens
      // the image.
      std::ofstream f(img, std::ios::binary | std::ios::trunc);
      f.write(disk.data(), static_cast<std::streamsize>(disk.size()));
    }
    EXPECT_EQ(RunCommand(Quote(kMkDisk) + " -k -b " + Quote(c.bin) + " " + Quote(img), &out), 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // The whole image is compared, so a write anywhere before the refusal shows.
    EXPECT_TRUE(Slurp(img) == disk) << "the refused disk changed";
  }
  std::string out;
  EXPECT_EQ(RunCommand(Quote(kMkDisk) + " -k -b " + Quote(kPcBin) + " " + Quote(bigTmp.File("none.img")), &out), 1);
  EXPECT_NE(out.find("does not exist"), std::string::npos) << out;
  // The target is missing here too, yet the status is 2 and not 1: giving -s together with -k is
  // refused as a usage error first.
  EXPECT_EQ(RunCommand(Quote(kMkDisk) + " -k -s 64 -b " + Quote(kPcBin) + " " + Quote(bigTmp.File("none.img")), &out),
            2);
}

}  // namespace
