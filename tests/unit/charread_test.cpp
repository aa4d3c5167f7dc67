// fgetc and fgets take bytes straight from the open file's buffered sector while the position
// lies inside it and leave the rest to the engine; these tests hold every result, position and
// end-of-file answer to a model of the file, for reads that stop on either side of a sector's
// last byte, on the file's end and on the caller's buffer size, and check that a read after a
// seek or a write sees the file as it is.
#include <gtest/gtest.h>

#include <string>

#include "support/shell/inprocess.h"

#include "stdio/stdio.h"

namespace korvane {
namespace {

// Lines of 1 to 700 bytes: some end exactly on a sector's last byte, some cross one or two
// sector ends; the file ends without a line feed.
std::string Content() {
  std::string s;
  const int Lengths[] = {511, 1, 510, 2, 700, 1, 1, 300, 40, 1024, 5};
  char c = 'a';
  for (int Len : Lengths) {
    s += std::string(Len - 1, c) + "\n";
    c = c == 'z' ? 'a' : c + 1;
  }
  s += "tail";
  return s;
}

// fgets of the model: up to n - 1 bytes, stopping after a line feed; null at the end.
bool ModelFgets(const std::string& File, size_t* pPos, int n, std::string* pOut) {
  pOut->clear();
  if (n <= 1) return true;
  if (*pPos >= File.size()) return false;
  while (pOut->size() < size_t(n - 1) && *pPos < File.size()) {
    char c = File[(*pPos)++];
    pOut->push_back(c);
    if (c == '\n') break;
  }
  return true;
}

class CharRead : public kvshell::InProcess {
 protected:
  void SetUp() override {
    InProcess::SetUp();
    AttachFloppy("");
    ASSERT_EQ(stdio_InitFATFS(), 1);
    FILE* f = fopen("LINES.TXT", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(File.data(), 1, uint16_t(File.size()), f), File.size());
    ASSERT_EQ(fclose(f), 0);
  }
  const std::string File = Content();
};

TEST_F(CharRead, FgetsMatchesTheModelForEveryBufferSize) {
  for (int n : {1, 2, 3, 7, 64, 191, 511, 512, 513, 2000}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    FILE* f = fopen("LINES.TXT", "rb");
    ASSERT_NE(f, nullptr);
    size_t Pos = 0;
    char aBuf[2001];
    std::string Want;
    for (int Calls = 0; Calls < 20000; ++Calls) {
      bool IsData = ModelFgets(File, &Pos, n, &Want);
      char* p = fgets(aBuf, int16_t(n), f);
      ASSERT_EQ(p != nullptr, IsData) << "call " << Calls;
      if (!IsData) break;
      ASSERT_EQ(std::string(aBuf), Want) << "call " << Calls;
      ASSERT_EQ(ftell(f), int32_t(Pos)) << "call " << Calls;
      ASSERT_EQ(feof(f), Pos >= File.size() ? 1 : 0) << "call " << Calls;
      if (n == 1 && Calls == 3) break;  // reads nothing, for ever
    }
    EXPECT_EQ(fgetc(f), n == 1 ? int16_t(File[0]) : int16_t(EOF));
    EXPECT_EQ(fclose(f), 0);
  }
}

// fgetc over the whole file, with fgets of a few bytes and seeks in between.
TEST_F(CharRead, FgetcSeeksAndWritesSeeTheFileAsItIs) {
  FILE* f = fopen("LINES.TXT", "r+b");
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < File.size(); ++i) {
    ASSERT_EQ(fgetc(f), uint8_t(File[i])) << "byte " << i;
    ASSERT_EQ(ftell(f), int32_t(i + 1));
  }
  EXPECT_EQ(feof(f), 1);
  EXPECT_EQ(fgetc(f), EOF);
  // Back into the first sector, then to the byte before and the byte at a sector end.
  const int32_t End = int32_t(File.size());
  for (int32_t Seek : {5, 511, 510, 512, 1023, 1024, 1535, 1536, End - 1, End, 3}) {
    SCOPED_TRACE(Seek);
    ASSERT_EQ(fseek(f, Seek, 0), 0);
    EXPECT_EQ(fgetc(f), Seek < End ? int16_t(uint8_t(File[Seek])) : int16_t(EOF));
    EXPECT_EQ(ftell(f), Seek < End ? Seek + 1 : End);
  }
  // A byte written over the buffered sector is what the next read of it gives.
  ASSERT_EQ(fseek(f, 100, 0), 0);
  ASSERT_EQ(fputc('Z', f), 'Z');
  ASSERT_EQ(fseek(f, 99, 0), 0);
  char aBuf[4];
  ASSERT_EQ(fgets(aBuf, 4, f), aBuf);
  EXPECT_EQ(std::string(aBuf), File.substr(99, 1) + "Z" + File.substr(101, 1));
  EXPECT_EQ(fclose(f), 0);
}

}  // namespace
}  // namespace korvane
