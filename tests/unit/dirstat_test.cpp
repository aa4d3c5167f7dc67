// The status that the wildcard iterator hands its callback comes from the directory stream's own
// copy of the entry when that is provably what stat of the path would find; these tests hold it
// to stat's answer on directories with duplicate names, names no lookup finds, "." and "..", and
// a subdirectory, and check that a listing then reads each directory sector about once. The
// label, which no lookup finds, gets the status its own entry gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/shell/inprocess.h"

#include "mtchiter.h"
#include "stdio/dirent.h"
#include "stdio/stat.h"
#include "stdio/unistd.h"
#include "stdlib/stdlib.h"

namespace korvane {
namespace {

// Root: A.TXT (1 byte), then B.TXT (22 bytes) renamed on disk to A.TXT, so that two entries
// have that name; C.TXT renamed to the lower-case "c.TXT", which no lookup matches; a label, and
// SUB with its own files.
const char* const kFloppy = "put A.TXT 'a'; put B.TXT '0123456789abcdefghijk\\n'; put C.TXT 'ccc'; mmd -i a.img ::SUB; "
                            "put SUB/X.TXT 'x\\n'; putn SUB/Y.DAT 700; mattrib -i a.img +r ::SUB/Y.DAT";

// Every callback's record next to stat's record of its path; mismatches and sizes recorded.
std::string Seen;
int Mismatches;
bool IsDeleting;
void CompareWithStat(char* pName, char* pNameInDir, struct stat* pStatBuf) {
  struct stat Fresh;
  std::memset(&Fresh, 0xA5, sizeof Fresh);
  if (std::string(pNameInDir) == "TESTVOL") {
    // mkfs.fat --invariant dates the label 2015-03-14 09:26:52
    if (stat(pName, &Fresh) == 0 || pStatBuf->st_mtime != 1426325212) ++Mismatches;
  } else {
    stat(pName, &Fresh);
    if (std::memcmp(&Fresh, pStatBuf, sizeof Fresh) != 0) ++Mismatches;
  }
  char aMode[8];
  std::snprintf(aMode, sizeof aMode, "%04X", pStatBuf->st_mode);
  Seen += std::string(pNameInDir) + "|" + aMode + "|" + std::to_string(pStatBuf->st_size) + " ";
  if (IsDeleting && (pStatBuf->st_mode & S_IFREG)) unlink(pName);
}

class DirStat : public kvshell::InProcess {
 protected:
  // Renames the root entry whose 11 name bytes are From to To.
  void RenameRootEntry(std::vector<uint8_t>& Image, const char* From, const char* To) {
    uint32_t Root = RootDirLBA() * 512;
    for (uint32_t p = Root; p < Root + 112 * 32; p += 32) {
      if (std::memcmp(&Image[p], From, 11) == 0) {
        std::memcpy(&Image[p], To, 11);
        return;
      }
    }
    ADD_FAILURE() << "no entry " << From;
  }
  void AttachDamagedFloppy() {
    AttachFloppy(kFloppy);
    std::vector<uint8_t> Image = vpc_ImageBytes(0);
    RenameRootEntry(Image, "B       TXT", "A       TXT");
    RenameRootEntry(Image, "C       TXT", "c       TXT");
    ASSERT_EQ(vpc_AttachMemory(0, Image.data(), Image.size()), va_OK);
  }
};

TEST_F(DirStat, EveryCallbackGetsWhatStatGives) {
  AttachDamagedFloppy();
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const uint16_t HeapBefore = GetFreeHeapSize();
  const struct {
    const char* Path;
    bool IsDeleting;
    const char* Calls;
    int16_t Res;
  } cases[] = {
      // the second A.TXT is not the one a lookup of its name finds: both get the first's status;
      // c.TXT, stored in lower case, is found by its name as listed and gets its own status
      {"*.TXT", false, "A.TXT|8180|1 A.TXT|8180|1 c.TXT|8180|3 ", 0},
      {"A:\\*.*", false, "TESTVOL|0000|0 A.TXT|8180|1 A.TXT|8180|1 c.TXT|8180|3 SUB|4140|0 ", 0},
      {"SUB\\*.*", false, ".|4140|0 ..|4140|0 X.TXT|8180|2 Y.DAT|8100|700 ", 0},
      {"A:SUB\\.\\Y*", false, "Y.DAT|8100|700 ", 0},
      // once the first A.TXT is deleted, a lookup finds the second one
      {"A*.TXT", true, "A.TXT|8180|1 A.TXT|8180|22 ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    Seen.clear();
    Mismatches = 0;
    IsDeleting = c.IsDeleting;
    EXPECT_EQ(MatchIterator(c.Path, 192, CompareWithStat), c.Res);
    EXPECT_EQ(Seen, c.Calls);
    EXPECT_EQ(Mismatches, 0);
    EXPECT_EQ(GetFreeHeapSize(), HeapBefore);
  }
  IsDeleting = false;
}

// A stream used directly: a path that does not end in the entry's name, or a stream rewound to
// its start, never gets a record that stat would not give.
TEST_F(DirStat, MisjoinedPathOrRewoundStreamFallsBackToStat) {
  AttachDamagedFloppy();
  ASSERT_EQ(stdio_InitFATFS(), 1);
  DIR* pDir = opendir("SUB");
  ASSERT_NE(pDir, nullptr);
  struct stat FromStream, FromStat;
  const char* const Paths[] = {"SUB\\X.TXT", "SUB\\Y.DAT", "SUB\\..", "X.TXT", "SUBX.TXT"};
  for (int Round = 0; Round < 2; ++Round) {
    for (dirent* p = readdir(pDir); p != nullptr; p = readdir(pDir)) {
      for (const char* Path : Paths) {
        SCOPED_TRACE(std::string(p->d_name) + " as " + Path);
        int16_t r1 = _statdirent(pDir, Path, &FromStream);
        int16_t r2 = stat(Path, &FromStat);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(std::memcmp(&FromStream, &FromStat, sizeof FromStat), 0);
      }
    }
    rewinddir(pDir);
  }
  EXPECT_EQ(closedir(pDir), 0);
}

// 300 entries fill 19 sectors of SUB; listing them with every status must not look each name up
// from the directory's start, which reads those sectors again and again.
TEST_F(DirStat, ListingReadsEachSectorAboutOnce) {
  AttachFloppy("mkdir big; for i in $(seq 100 399); do : > big/E$i.TXT; done; mcopy -s -i a.img big ::BIG");
  ASSERT_EQ(stdio_InitFATFS(), 1);
  Seen.clear();
  Mismatches = 0;
  IsDeleting = false;
  vpc_SetRecording(false);
  struct stat Probe;
  ASSERT_EQ(stat("BIG", &Probe), 0);
  vpc_ClearCalls();
  vpc_SetRecording(true);
  ASSERT_EQ(MatchIterator("BIG\\*.TXT", 192,
                          [](char*, char*, struct stat* pStatBuf) {
                            if (pStatBuf->st_mode != 0x8180) ++Mismatches;
                          }),
            0);
  const size_t Transfers = vpc_CountCalls(0x13);
  vpc_SetRecording(false);
  EXPECT_EQ(Mismatches, 0);
  EXPECT_LE(Transfers, 2u * 19u + 8u);
}

}  // namespace
}  // namespace korvane
