// Lookups in large directories cost reads in proportion to the directory, not to its square:
// counted exactly as the BIOS sector reads the virtual PC serves. DIR of a directory of 16000
// entries (and of 8000) reads each of its sectors a bounded number of times (the lookups' filter
// of names says "maybe" for a few names it does not hold, and each such answer costs one search
// of the entries before the hint), and DEL or COPY of every file of a directory reads about as
// many sectors for twice the files as twice the reads for half, writing each directory sector
// once for the entries it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/shell/inprocess.h"

namespace korvane {
namespace {

void SetFAT12(uint8_t* pFAT, uint32_t n, uint16_t v) {
  uint32_t o = n + n / 2;
  if (n & 1) {
    pFAT[o] = static_cast<uint8_t>((pFAT[o] & 0x0F) | (v << 4));
    pFAT[o + 1] = static_cast<uint8_t>(v >> 4);
  } else {
    pFAT[o] = static_cast<uint8_t>(v);
    pFAT[o + 1] = static_cast<uint8_t>((pFAT[o + 1] & 0xF0) | ((v >> 8) & 0x0F));
  }
}

class LookupCost : public kvshell::InProcess {
 protected:
  // A 1.44 MB floppy (one sector a cluster) whose directory BIG holds "." and ".." and Files
  // empty files F00000.TXT ... in a contiguous chain, written straight into the image (mcopy
  // would take seconds for so many). Returns the directory's sectors.
  // With OwnsCluster, each file holds one byte in a cluster of its own, after the directory's.
  uint32_t AttachBigDirectory(uint32_t Files, bool OwnsCluster = false) {
    kvshell::TempDir Dir;
    kvshell::tShellResult r = kvshell::Sh("cd " + Dir.Path() +
                                          " && mkfs.fat -C -F 12 --invariant a.img 1440 >/dev/null && "
                                          "MTOOLS_SKIP_CHECK=1 mmd -i a.img ::BIG");
    EXPECT_EQ(r.Status, 0) << r.Out;
    std::string s = kvshell::ReadFile(Dir.File("a.img"));
    std::vector<uint8_t> b(s.begin(), s.end());
    const uint32_t Reserved = b[14] | (b[15] << 8), PerFAT = b[22] | (b[23] << 8);
    const uint32_t RootLBA = Reserved + b[16] * PerFAT, DataLBA = RootLBA + (b[17] | (b[18] << 8)) * 32 / 512;
    uint32_t First = 0;
    for (uint32_t p = RootLBA * 512; p < DataLBA * 512; p += 32)
      if (std::memcmp(&b[p], "BIG        ", 11) == 0) First = b[p + 26] | (b[p + 27] << 8);
    EXPECT_NE(First, 0u);
    const uint32_t Sectors = (Files + 2 + 15) / 16;
    const uint32_t FileCluster = First + Sectors;
    for (uint32_t Copy = 0; Copy < b[16]; Copy++) {
      uint8_t* pFAT = &b[(Reserved + Copy * PerFAT) * 512];
      for (uint32_t i = 0; i < Sectors; i++)
        SetFAT12(pFAT, First + i, static_cast<uint16_t>(i + 1 < Sectors ? First + i + 1 : 0xFFF));
      for (uint32_t i = 0; OwnsCluster && i < Files; i++) SetFAT12(pFAT, FileCluster + i, 0xFFF);
    }
    uint8_t* pDir = &b[(DataLBA + First - 2) * 512];
    for (uint32_t i = 0; i < Files; i++) {
      uint8_t* e = pDir + (i + 2) * 32;
      char aName[16];
      std::snprintf(aName, sizeof aName, "F%05u  TXT", static_cast<unsigned>(i % 100000));
      std::memcpy(e, aName, 11);
      e[11] = 0x20;
      e[24] = 0x21;  // 1980-01-01
      if (OwnsCluster) {
        e[26] = static_cast<uint8_t>(FileCluster + i);
        e[27] = static_cast<uint8_t>((FileCluster + i) >> 8);
        e[28] = 1;
        b[(DataLBA + FileCluster + i - 2) * 512] = 'x';
      }
    }
    DirLBA_ = DataLBA + First - 2;
    EXPECT_EQ(vpc_AttachMemory(0, b.data(), b.size()), va_OK);
    return Sectors;
  }

  // Sectors written to the directory that AttachBigDirectory made (of Sectors sectors) by the
  // calls recorded since ReadsOf cleared them.
  size_t DirSectorsWritten(uint32_t Sectors) {
    size_t Written = 0;
    for (const tVpcCall& c : vpc_Calls())
      if (c.IntNo == 0x13 && (c.In.h.ah == 0x03 || c.In.h.ah == 0x43))
        for (uint32_t s = c.LBA; s < c.LBA + c.Count; s++) Written += s >= DirLBA_ && s < DirLBA_ + Sectors;
    return Written;
  }
  uint32_t DirLBA_ = 0;

  // A FAT16 volume of 32 MB (four sectors a cluster) as drive A:, whose directory BIG holds "."
  // and ".." and Files empty files F00000.TXT ... in a contiguous chain: as many as FAT16 users
  // keep in one directory. Returns the directory's sectors.
  // Edit, when set, changes the image before it is attached (the directory's entries at pDir).
  // With DstFiles, a second directory DST holds as many empty files G00000.TXT ... after BIG's,
  // changed by EditDst when set.
  uint32_t AttachFAT16Directory(uint32_t Files, void (*Edit)(uint8_t* pDir) = nullptr, uint32_t DstFiles = 0,
                                void (*EditDst)(uint8_t* pDir) = nullptr) {
    kvshell::TempDir Dir;
    kvshell::tShellResult r = kvshell::Sh("cd " + Dir.Path() +
                                          " && mkfs.fat -C -F 16 -s 4 --invariant a.img 32768 >/dev/null && "
                                          "MTOOLS_SKIP_CHECK=1 mmd -i a.img ::BIG" +
                                          (DstFiles != 0 ? " ::DST" : ""));
    EXPECT_EQ(r.Status, 0) << r.Out;
    std::string s = kvshell::ReadFile(Dir.File("a.img"));
    std::vector<uint8_t> b(s.begin(), s.end());
    const uint32_t Sectors = FillFAT16Directory(b, "BIG        ", 'F', Files, 0);
    if (Edit) Edit(&b[DirOffset_]);
    if (DstFiles != 0) FillFAT16Directory(b, "DST        ", 'G', DstFiles, FreeCluster_);
    if (EditDst) EditDst(&b[DirOffset_]);
    EXPECT_EQ(vpc_AttachMemory(0, b.data(), b.size()), va_OK);
    return Sectors;
  }

  // Makes the directory of the 11-byte name in the root of the FAT16 image b hold "." and ".."
  // and Files empty files <Letter>00000.TXT ... in a contiguous chain from cluster From (0: the
  // one mmd gave it; its "." keeps naming that one). Returns its sectors; DirOffset_ is where its
  // entries begin and FreeCluster_ the first cluster past its chain.
  uint32_t FillFAT16Directory(std::vector<uint8_t>& b, const char* pName, char Letter, uint32_t Files, uint32_t From) {
    const uint32_t PerCluster = b[13], Reserved = b[14] | (b[15] << 8), PerFAT = b[22] | (b[23] << 8);
    const uint32_t RootLBA = Reserved + b[16] * PerFAT, DataLBA = RootLBA + (b[17] | (b[18] << 8)) * 32 / 512;
    uint32_t First = 0, EntryOffset = 0;
    for (uint32_t p = RootLBA * 512; p < DataLBA * 512; p += 32)
      if (std::memcmp(&b[p], pName, 11) == 0) First = b[p + 26] | (b[p + 27] << 8), EntryOffset = p;
    EXPECT_NE(First, 0u);
    const uint32_t Sectors = (Files + 2 + 15) / 16, Clusters = (Sectors + PerCluster - 1) / PerCluster;
    if (From != 0) {
      // The directory moves to From, its entry saying so; the cluster mmd gave it lies inside
      // BIG's chain, written before.
      First = From;
      b[EntryOffset + 26] = static_cast<uint8_t>(First);
      b[EntryOffset + 27] = static_cast<uint8_t>(First >> 8);
    }
    for (uint32_t Copy = 0; Copy < b[16]; Copy++) {
      uint8_t* pFAT = &b[(Reserved + Copy * PerFAT) * 512];
      for (uint32_t i = 0; i < Clusters; i++) {
        const uint16_t Next = static_cast<uint16_t>(i + 1 < Clusters ? First + i + 1 : 0xFFFF);
        pFAT[(First + i) * 2] = static_cast<uint8_t>(Next);
        pFAT[(First + i) * 2 + 1] = static_cast<uint8_t>(Next >> 8);
      }
    }
    uint8_t* pDir = &b[(DataLBA + (First - 2) * PerCluster) * 512];
    std::memset(pDir + 64, 0, Clusters * PerCluster * 512 - 64);
    if (From != 0) {
      std::memset(pDir, 0, 64);
      for (int Dot = 0; Dot < 2; Dot++) {
        uint8_t* e = pDir + Dot * 32;
        std::memcpy(e, Dot == 0 ? ".          " : "..         ", 11);
        e[11] = 0x10;
        e[24] = 0x21;
        e[26] = Dot == 0 ? static_cast<uint8_t>(First) : 0;
        e[27] = Dot == 0 ? static_cast<uint8_t>(First >> 8) : 0;
      }
    }
    for (uint32_t i = 0; i < Files; i++) {
      uint8_t* e = pDir + (i + 2) * 32;
      char aName[16];
      std::snprintf(aName, sizeof aName, "%c%05u  TXT", Letter, static_cast<unsigned>(i % 100000));
      std::memcpy(e, aName, 11);
      e[11] = 0x20;
      e[24] = 0x21;  // 1980-01-01
    }
    DirOffset_ = static_cast<uint32_t>(pDir - b.data());
    FreeCluster_ = First + Clusters;
    return Sectors;
  }
  uint32_t DirOffset_ = 0, FreeCluster_ = 0;

  // Sector reads of floppy A: that one command line makes, the shell already up.
  size_t ReadsOf(const std::string& Line, std::string* pScreen = nullptr) {
    vpc_ClearCalls();
    vpc_SetRecording(true);
    std::string Screen = RunShell(Line + "\nEXIT\n");
    size_t Reads = vpc_CountCalls(0x13, 0x02);
    vpc_SetRecording(false);
    if (pScreen) *pScreen = Screen;
    return Reads;
  }
};

// A listing as large as the hints' filter is meant for: a false "maybe" of the filter costs one
// search from the directory's start, and there must be few of them.
TEST_F(LookupCost, DirOf16000EntriesReadsEachSectorABoundedNumberOfTimes) {
  size_t aReads[2];
  for (int i = 0; i < 2; i++) {
    TearDown();
    SetUp();
    const uint32_t Entries = i == 0 ? 8000 : 16000;
    const uint32_t Sectors = AttachBigDirectory(Entries - 2);
    std::string Screen;
    aReads[i] = ReadsOf("DIR BIG", &Screen);
    char aSummary[64];
    std::snprintf(aSummary, sizeof aSummary, "%9u file(s)        0 bytes", static_cast<unsigned>(Entries));
    EXPECT_NE(Screen.find(aSummary), std::string::npos) << Screen.substr(Screen.size() - 200);
    char aLast[64];
    std::snprintf(aLast, sizeof aLast, "F%05u.TXT             0 1980-01-01 00:00:00 rw-",
                  static_cast<unsigned>(Entries - 3));
    EXPECT_NE(Screen.find(aLast), std::string::npos);
    EXPECT_LE(aReads[i], 4 * Sectors + 40) << Sectors << " directory sectors";
  }
}

// The heap lends the hints the largest block it can spare, to the KB: its filter holds the names
// of a directory of 16,000 entries, which is then listed without a census, reading each of its
// sectors about once (a census reads it about twice more).
TEST_F(LookupCost, DirOf16000EntriesTakesNoCensus) {
  const uint32_t Sectors = AttachBigDirectory(16000 - 2);
  std::string Screen;
  size_t Reads = ReadsOf("DIR BIG", &Screen);
  EXPECT_NE(Screen.find("    16000 file(s)        0 bytes"), std::string::npos) << Screen.substr(Screen.size() - 200);
  EXPECT_LE(Reads, Sectors + 40) << Sectors << " directory sectors";
}

// The listing carries the lookups' hint along with it, so that each entry's status is proven
// where the entry is read: the directory is read about once, and twice the entries cost about
// twice the reads.
TEST_F(LookupCost, DirReadsEachSectorAboutOnceAndGrowsWithTheEntries) {
  size_t aReads[2];
  uint32_t aSectors[2];
  for (int i = 0; i < 2; i++) {
    TearDown();
    SetUp();
    const uint32_t Entries = i == 0 ? 4000 : 8000;
    aSectors[i] = AttachBigDirectory(Entries - 2);
    std::string Screen;
    aReads[i] = ReadsOf("DIR BIG", &Screen);
    char aSummary[64];
    std::snprintf(aSummary, sizeof aSummary, "%9u file(s)        0 bytes", static_cast<unsigned>(Entries));
    EXPECT_NE(Screen.find(aSummary), std::string::npos) << Screen.substr(Screen.size() - 200);
    EXPECT_LE(aReads[i], aSectors[i] + aSectors[i] / 8 + 40) << aSectors[i] << " directory sectors";
  }
  EXPECT_LE(aReads[1], aReads[0] * 23 / 10) << aReads[0] << " then " << aReads[1];
}

// Each copy looks its destination up (not there) and makes its entry: neither may search the
// destination from its start.
TEST_F(LookupCost, CopyOfEveryFileReadsInProportionToTheFiles) {
  size_t aReads[2];
  for (int i = 0; i < 2; i++) {
    TearDown();
    SetUp();
    const uint32_t Files = i == 0 ? 1000 : 2000;
    const uint32_t Sectors = AttachBigDirectory(Files);
    std::string Screen;
    aReads[i] = ReadsOf("MD DST\nCOPY BIG\\*.* DST", &Screen);
    char aSummary[64];
    std::snprintf(aSummary, sizeof aSummary, "%9u file(s)        0 bytes", static_cast<unsigned>(Files));
    EXPECT_NE(Screen.find(aSummary), std::string::npos) << Screen.substr(Screen.size() - 200);
    EXPECT_LE(aReads[i], 3 * Sectors + 40) << Sectors << " directory sectors";
  }
  EXPECT_LE(aReads[1], aReads[0] * 23 / 10) << aReads[0] << " then " << aReads[1];
}

TEST_F(LookupCost, DelOfEveryFileReadsInProportionToTheFiles) {
  size_t aReads[2];
  uint32_t aSectors[2];
  for (int i = 0; i < 2; i++) {
    TearDown();
    SetUp();
    aSectors[i] = AttachBigDirectory(i == 0 ? 1000 : 2000);
    std::string Screen;
    aReads[i] = ReadsOf("DEL BIG\\*.*", &Screen);
    EXPECT_NE(Screen.find(std::string("    ") + (i == 0 ? " 1000" : " 2000") + " file(s)"), std::string::npos)
        << Screen.substr(Screen.size() - 200);
    EXPECT_LE(aReads[i], 2 * aSectors[i] + 40) << aSectors[i] << " directory sectors";
  }
  EXPECT_LE(aReads[1], aReads[0] * 23 / 10) << aReads[0] << " then " << aReads[1];
}

// Past what the names' filter holds in the heap that a listing lends it (about 18,000 names), a
// census of the directory stands in for it: a few passes that find the names more than one entry
// may hold. A listing and a DEL of every file of 60,000 entries then read each directory sector a
// bounded number of times, as for 16,000, and see every entry.
TEST_F(LookupCost, ListingAndDeletingSixtyThousandEntriesReadEachSectorABoundedNumberOfTimes) {
  const uint32_t Files = 60000;
  const uint32_t Sectors = AttachFAT16Directory(Files);
  std::string Screen;
  size_t Reads = ReadsOf("DIR BIG", &Screen);
  char aSummary[64];
  std::snprintf(aSummary, sizeof aSummary, "%9u file(s)        0 bytes", static_cast<unsigned>(Files + 2));
  EXPECT_NE(Screen.find(aSummary), std::string::npos) << Screen.substr(Screen.size() - 200);
  EXPECT_NE(Screen.find("F59999.TXT             0 1980-01-01 00:00:00 rw-"), std::string::npos);
  EXPECT_LE(Reads, 8 * Sectors + 40) << Sectors << " directory sectors";

  Reads = ReadsOf("DEL BIG\\*.*\nDIR BIG", &Screen);
  EXPECT_NE(Screen.find("    60000 file(s)"), std::string::npos) << Screen.substr(0, 400);
  EXPECT_NE(Screen.find("        2 file(s)        0 bytes"), std::string::npos) << Screen.substr(Screen.size() - 200);
  EXPECT_LE(Reads, 10 * Sectors + 40) << Sectors << " directory sectors";
}

// A damaged directory of 60,000 entries that holds two names twice, the second of each far past
// where the census begins: every line of the listing shows the first entry of its name, as a
// lookup finds it, and DEL removes both entries of each name, each through its first.
TEST_F(LookupCost, ACensusKeepsTheFirstEntryOfARepeatedName) {
  AttachFAT16Directory(60000, [](uint8_t* pDir) {
    const uint32_t aCopies[][2] = {{5, 59990}, {30000, 45000}};
    for (const auto& c : aCopies) {
      uint8_t* e = pDir + (c[1] + 2) * 32;
      std::memcpy(e, pDir + (c[0] + 2) * 32, 11);
      e[28] = 7;  // a size of 7 bytes that no lookup of the name sees
    }
  });
  std::string Screen;
  ReadsOf("DIR BIG", &Screen);
  for (const char* pName : {"F00005.TXT", "F30000.TXT"}) {
    const std::string Line = std::string(pName) + "             0 1980-01-01 00:00:00 rw-";
    const size_t First = Screen.find(Line);
    EXPECT_NE(First, std::string::npos) << pName;
    EXPECT_NE(Screen.find(Line, First + 1), std::string::npos) << pName << " listed once";
  }
  EXPECT_EQ(Screen.find("             7 1980"), std::string::npos);
  EXPECT_EQ(Screen.find("F59990.TXT"), std::string::npos);
  ReadsOf("DEL BIG\\*.*\nDIR BIG", &Screen);
  EXPECT_NE(Screen.find("        2 file(s)        0 bytes"), std::string::npos) << Screen.substr(Screen.size() - 300);
}

// DEL of every file of a directory writes each of its sectors once for the entries it holds, and
// frees the files' clusters only once that sector is on the disk.
TEST_F(LookupCost, DelOfEveryFileWritesEachDirectorySectorOnce) {
  const uint32_t Files = 1000;
  const uint32_t Sectors = AttachBigDirectory(Files, true);
  std::string Screen;
  ReadsOf("DEL BIG\\*.*", &Screen);
  EXPECT_NE(Screen.find("     1000 file(s)        1000 bytes"), std::string::npos)
      << Screen.substr(Screen.size() - 200);
  EXPECT_LE(DirSectorsWritten(Sectors), Files / 16 + 4);
  // Nothing of the files is left: their entries are deleted and their clusters free.
  std::vector<uint8_t> Image = vpc_ImageBytes(0);
  kvshell::TempDir Dir;
  const std::string Path = Dir.File("a.img");
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(Image.data(), 1, Image.size(), f);
  std::fclose(f);
  kvshell::tShellResult r =
      kvshell::Sh("fsck.fat -n " + Path + " && MTOOLS_SKIP_CHECK=1 mdir -b -i " + Path + " ::BIG | wc -l");
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find("\n0\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("lost"), std::string::npos) << r.Out;
}

// COPY of every file of a directory past the filter's size into an empty one: the source's
// listing takes a census, and the destination's hint, which the census gives up, starts again
// once; neither directory is searched from its start for each file.
TEST_F(LookupCost, CopyOfEveryFileOfSixteenThousandReadsEachSectorABoundedNumberOfTimes) {
  const uint32_t Files = 16000;
  const uint32_t Sectors = AttachFAT16Directory(Files);
  std::string Screen;
  size_t Reads = ReadsOf("MD DST\nCOPY BIG\\*.* DST", &Screen);
  EXPECT_NE(Screen.find("    16000 file(s)        0 bytes"), std::string::npos) << Screen.substr(Screen.size() - 200);
  // About a read for every two files, the census's passes over the source and one search of the
  // destination as far as it has grown: a search from the start for each file would read each
  // sector thousands of times.
  EXPECT_LE(Reads, 12 * Sectors + 40) << Sectors << " directory sectors";
}

// COPY of every file of a directory into a destination of tens of thousands of names, empty or
// already holding names of its own. No filter of the destination's names fits the heap lent to
// the lookups, but each destination lookup of a name copied from further on in the source than
// the last one made is answered without reading the names the copy made: the directories are read
// a bounded number of times for each pass of the source's census (one for each 16,000 names or
// so), and the destination's own names once more for each name its filter may hold. DIR then
// lists every copy once.
TEST_F(LookupCost, CopyOfEveryFileIntoALargeDestinationReadsEachSectorABoundedNumberOfTimes) {
  struct tCase {
    uint32_t Files, DstFiles, SectorsPerPass;
  };
  const tCase aCases[] = {{16000, 0, 2}, {32000, 0, 2}, {20000, 20000, 24}};
  for (const tCase& c : aCases) {
    TearDown();
    SetUp();
    const uint32_t Sectors = AttachFAT16Directory(c.Files, nullptr, c.DstFiles);
    const uint32_t DstSectors = (c.Files + c.DstFiles + 2 + 15) / 16, Passes = c.Files / 16000 + 3;
    std::string Screen;
    const size_t Reads = ReadsOf(std::string(c.DstFiles == 0 ? "MD DST\n" : "") + "COPY BIG\\*.* DST", &Screen);
    char aSummary[64];
    std::snprintf(aSummary, sizeof aSummary, "%9u file(s)        0 bytes", static_cast<unsigned>(c.Files));
    EXPECT_NE(Screen.find(aSummary), std::string::npos) << c.Files << ": " << Screen.substr(Screen.size() - 200);
    EXPECT_LE(Reads, c.SectorsPerPass * (Sectors * Passes + DstSectors) + 40)
        << c.Files << " files into " << c.DstFiles << ": " << Sectors << " + " << DstSectors << " directory sectors";
    ReadsOf("DIR DST\\F*.*", &Screen);
    EXPECT_NE(Screen.find(aSummary), std::string::npos) << c.Files << ": " << Screen.substr(Screen.size() - 200);
  }
}

// A damaged source of 60,000 entries that holds two names twice, the second of each far past where
// its census begins, copied into an empty directory: the second copy of each name replaces the
// first one's, so the destination holds each name once.
TEST_F(LookupCost, ACopyIntoALargeDestinationMakesNoSecondEntryOfARepeatedName) {
  const uint32_t Sectors = AttachFAT16Directory(60000, [](uint8_t* pDir) {
    const uint32_t aCopies[][2] = {{5, 59990}, {30000, 45000}};
    for (const auto& c : aCopies) std::memcpy(pDir + (c[1] + 2) * 32, pDir + (c[0] + 2) * 32, 11);
  });
  std::string Screen;
  const size_t Reads = ReadsOf("MD DST\nCOPY BIG\\*.* DST", &Screen);
  EXPECT_NE(Screen.find("    60000 file(s)        0 bytes"), std::string::npos) << Screen.substr(Screen.size() - 200);
  EXPECT_LE(Reads, 3 * (Sectors * 6 + Sectors) + 40) << Sectors << " directory sectors";
  ReadsOf("DIR DST", &Screen);
  EXPECT_NE(Screen.find("    60000 file(s)        0 bytes"), std::string::npos) << Screen.substr(Screen.size() - 200);
  for (const char* pName : {"F00005.TXT", "F30000.TXT", "F59990.TXT"}) {
    const size_t First = Screen.find(pName);
    EXPECT_EQ(First == std::string::npos, std::string(pName) == "F59990.TXT") << pName;
    if (First != std::string::npos) {
      EXPECT_EQ(Screen.find(pName, First + 1), std::string::npos) << pName << " twice";
    }
  }
}

// A damaged destination whose entries go on past an end mark: the copy's first name, made in the
// end mark's slot, brings them into the directory (deleted entries, room for the copy's next
// names, then a name it makes later), and the copy of a name one of them holds replaces that entry
// instead of making a second.
TEST_F(LookupCost, ACopyMeetsTheEntriesADestinationHeldPastItsEndMark) {
  AttachFAT16Directory(40, nullptr, 12, [](uint8_t* pDst) {
    pDst[2 * 32] = 0;                                  // G00000 becomes the end mark
    for (int i = 3; i < 10; i++) pDst[i * 32] = 0xE5;  // G00001 to G00007 past it are deleted
    std::memcpy(pDst + 10 * 32, "F00007  TXT", 11);    // G00008 becomes a name the copy makes
  });
  std::string Screen;
  ReadsOf("COPY BIG\\*.* DST", &Screen);
  EXPECT_NE(Screen.find("       40 file(s)        0 bytes"), std::string::npos) << Screen;
  ReadsOf("DIR DST", &Screen);
  // ".", "..", the 40 copies (F00007 in the entry past the old end mark) and G00009 to G00011.
  EXPECT_NE(Screen.find("       45 file(s)        0 bytes"), std::string::npos) << Screen;
  const size_t First = Screen.find("F00007.TXT");
  ASSERT_NE(First, std::string::npos) << Screen;
  EXPECT_EQ(Screen.find("F00007.TXT", First + 1), std::string::npos) << Screen;
}

}  // namespace
}  // namespace korvane
