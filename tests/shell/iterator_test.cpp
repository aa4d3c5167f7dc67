// The wildcard iterator over a real floppy: which entries reach the callback, under which full
// path and name, and that every result (a listing, a directory named as a whole, an error) gives
// its work buffers back to the heap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/shell/inprocess.h"

#include "mtchiter.h"
#include "shell/korvane.h"
#include "stdio/stat.h"
#include "stdio/unistd.h"

namespace korvane {
namespace {

const char* const kFloppy = "put README.TXT 'Read me first.\\n'; put HELLO.TXT 'Hello\\n'; put RO.TXT 'Keep me\\n'; "
                            "mattrib -i a.img +r ::RO.TXT; put NOTES 'n\\n'; mmd -i a.img ::SUB; "
                            "put SUB/INNER.TXT 'inner\\n'";

// What the callback was handed, one "full path|name|mode|size" per call.
std::string Seen;
void Record(char* pName, char* pNameInDir, struct stat* pStatBuf) {
  char aMode[8];
  std::snprintf(aMode, sizeof aMode, "%04X", pStatBuf->st_mode);
  Seen += std::string(pName) + "|" + pNameInDir + "|" + aMode + "|" + std::to_string(pStatBuf->st_size) + " ";
}

class Iterator : public kvshell::InProcess {};

TEST_F(Iterator, CallbackGetsFullPathNameAndStatus) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const uint16_t HeapBefore = GetFreeHeapSize();
  const struct {
    const char* Path;
    int16_t Result;
    const char* Calls;
  } cases[] = {
      // no separator: the current directory, each full path starting with a dot and a backslash
      {"*.TXT", 0,
       ".\\README.TXT|README.TXT|8180|15 .\\HELLO.TXT|HELLO.TXT|8180|6 "
       ".\\RO.TXT|RO.TXT|8100|8 "},
      {"r*.txt", 0, ".\\README.TXT|README.TXT|8180|15 .\\RO.TXT|RO.TXT|8100|8 "},
      // a directory part ending in a colon or a backslash gets no second separator
      {"A:H*", 0, "A:HELLO.TXT|HELLO.TXT|8180|6 "},
      {"\\N*", 0, "\\NOTES|NOTES|8180|2 "},
      {"A:\\SUB\\*.*", 0,
       "A:\\SUB\\.|.|4140|0 A:\\SUB\\..|..|4140|0 "
       "A:\\SUB\\INNER.TXT|INNER.TXT|8180|6 "},
      {"SUB\\INNER.TXT", 0, "SUB\\INNER.TXT|INNER.TXT|8180|6 "},
      // "*." takes the names without an extension: the label, a file and a directory
      {"*.", 0, ".\\TESTVOL|TESTVOL|0000|0 .\\NOTES|NOTES|8180|2 .\\SUB|SUB|4140|0 "},
      {"*", 0,
       ".\\TESTVOL|TESTVOL|0000|0 .\\README.TXT|README.TXT|8180|15 "
       ".\\HELLO.TXT|HELLO.TXT|8180|6 .\\RO.TXT|RO.TXT|8100|8 .\\NOTES|NOTES|8180|2 "
       ".\\SUB|SUB|4140|0 "},
      {"NOSUCH.TXT", 0, ""},
      {"*.ZZZ", 0, ""},
      // a directory named as a whole is not read
      {"A:", 1, ""},
      {"A:\\SUB", 1, ""},
      {"SUB", 1, ""},
      {".", 1, ""},
      {"A:\\NOSUCH\\*.*", -1, ""},
      {"README.TXT\\*.*", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    Seen.clear();
    EXPECT_EQ(MatchIterator(c.Path, 192, Record), c.Result);
    EXPECT_EQ(Seen, c.Calls);
    EXPECT_EQ(GetFreeHeapSize(), HeapBefore);
  }
}

TEST_F(Iterator, ParentOfTheCurrentDirectory) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  ASSERT_EQ(chdir("SUB"), 0);
  Seen.clear();
  EXPECT_EQ(MatchIterator("..", 192, Record), 1);
  EXPECT_EQ(MatchIterator("..\\H*", 192, Record), 0);
  EXPECT_EQ(MatchIterator("*.TXT", 192, Record), 0);
  EXPECT_EQ(Seen, "..\\HELLO.TXT|HELLO.TXT|8180|6 .\\INNER.TXT|INNER.TXT|8180|6 ");
}

// The path and a name of up to 12 characters must fit the work buffers: MaxNameLen - 13
// characters are the most a path may have.
TEST_F(Iterator, PathLengthLimit) {
  AttachFloppy(kFloppy);
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const uint16_t HeapBefore = GetFreeHeapSize();
  const std::string Fits = "SUB\\.\\.\\INNER.TXT";  // 17 characters
  Seen.clear();
  EXPECT_EQ(MatchIterator(Fits.c_str(), static_cast<uint16_t>(Fits.size() + 13), Record), 0);
  EXPECT_EQ(Seen, "SUB\\.\\.\\INNER.TXT|INNER.TXT|8180|6 ");
  Seen.clear();
  EXPECT_EQ(MatchIterator(Fits.c_str(), static_cast<uint16_t>(Fits.size() + 12), Record), -1);
  EXPECT_EQ(Seen, "");
  EXPECT_EQ(GetFreeHeapSize(), HeapBefore);
}

// A pattern names no directory (no 8.3 name holds a wildcard), so a listing reads the directory
// once: the test whether the path names a directory as a whole would otherwise scan it for the
// literal pattern first. SUB's 200 entries fill 13 sectors, more than the four directory images
// hold, so a second pass would read every one of them again.
TEST_F(Iterator, AListingReadsItsDirectoryOnce) {
  AttachFloppy("mmd -i a.img ::SUB; printf x > f.tmp; for i in $(seq 1 199); do "
               "mcopy -m -i a.img f.tmp ::SUB/F$i.TXT; done; rm f.tmp");
  ASSERT_EQ(stdio_InitFATFS(), 1);
  const uint32_t DirSectors = (2 + 199) * 32 / 512 + 1;
  for (const char* Path : {"SUB\\*.*", "SUB\\F?.TXT", "SUB\\[F]1*"}) {
    SCOPED_TRACE(Path);
    EXPECT_EQ(MatchIterator(Path, 192, Record), 0);  // the FAT and the root now in the caches
    vpc_ClearDiskCounters();
    Seen.clear();
    EXPECT_EQ(MatchIterator(Path, 192, Record), 0);
    EXPECT_NE(Seen, "");
    // SUB's sectors, and the root sector with SUB's entry, which the listing pushed out of the images
    EXPECT_LE(vpc_DiskCounters(0).SectorsRead, DirSectors + 1);
  }
}

}  // namespace
}  // namespace korvane
