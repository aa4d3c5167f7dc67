// What TYPE shows of a file, held to its definition: the file cut into pieces as fgets with a
// 192-byte buffer cuts it (at most 191 characters, a piece ending after a line feed), each piece
// shown as a string (up to its first zero byte, line feeds as carriage return and line feed), a
// pause after every 23 pieces, and after a read error the pieces read before it and "Error". The
// files are the hard cases: pieces across sectors, clusters and a fragmented chain, lines of
// 190 to 192 and 400 characters, zero bytes anywhere in a piece, 23 pieces exactly, no line feed
// at the end, an empty file, and a sector that cannot be read in the middle of a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/shell/inprocess.h"

namespace korvane {
namespace {

using kvshell::Crlf;

const std::string kBanner = "Korvane. Type HELP or EXIT...\n";
const std::string kPause = "press any key to continue...\n";

// The screen of "TYPE Name" (before Crlf) over the first Readable bytes of Data, and the keys
// its pauses take; IsFailing: a read error comes after those bytes.
struct tExpected {
  std::string Screen;
  std::string Keys;
};

tExpected TypeOf(const std::string& Name, const std::string& Data, size_t Readable, bool IsFailing) {
  tExpected e;
  e.Screen = "TYPE " + Name + "\n" + Name + "\n";
  int Lines = 0;
  for (size_t At = 0; At < Readable;) {
    size_t End = At;
    while (End < Readable && End - At < 191 && (End == At || Data[End - 1] != '\n')) End++;
    std::string Piece = Data.substr(At, End - At);
    e.Screen += Piece.substr(0, Piece.find('\0'));
    At = End;
    if (++Lines == 23) {
      Lines = 0;
      e.Screen += kPause;
      e.Keys += ' ';
    }
  }
  if (IsFailing) e.Screen += "\nError\n";
  char aSummary[64];
  std::snprintf(aSummary, sizeof aSummary, "\n        1 file(s)        %zu bytes\n", Data.size());
  e.Screen += aSummary;
  return e;
}

// Lines of the lengths given (line feed included), of letters that follow on from line to line.
std::string LinesOf(const std::vector<size_t>& Lengths) {
  std::string s;
  for (size_t n : Lengths) {
    for (size_t i = 0; i + 1 < n; i++) s += static_cast<char>('a' + (s.size() % 26));
    s += '\n';
  }
  return s;
}

class TypeShows : public kvshell::InProcess {
 protected:
  using tFiles = std::vector<std::pair<std::string, std::string>>;
  // Puts the files First on a new floppy A:, runs the script Between, puts the files Then.
  void Attach(const tFiles& First, const std::string& Between = "", const tFiles& Then = {}) {
    std::string Script;
    for (const tFiles* pFiles : {&First, &Then}) {
      for (const auto& f : *pFiles) {
        kvshell::WriteFile(Dir_.File(f.first), f.second);
        Script += "mcopy -i a.img " + f.first + " ::" + f.first + "; ";
      }
      if (pFiles == &First) Script += Between;
    }
    AttachFloppy(Script);
  }
};

TEST_F(TypeShows, EveryPieceAsFgetsCutsIt) {
  std::vector<size_t> Lengths = {1, 190, 191, 192, 193, 382, 383, 400, 2, 1, 1};
  for (size_t i = 0; i < 60; i++) Lengths.push_back(1 + (i * 37) % 250);
  std::string Spans = LinesOf(Lengths);
  // Carriage returns and other control characters are shown as they are.
  Spans += "crlf\r\n\ttab\bback\x1b[7m\r\n";
  std::string Zeros = LinesOf({50, 191, 192, 300});
  for (size_t At : {size_t(0), size_t(10), size_t(48), size_t(49), size_t(100), size_t(240), size_t(241), size_t(433)})
    Zeros[At] = '\0';
  Zeros += std::string(600, '\0') + "after zeros\n" + LinesOf(std::vector<size_t>(40, 100));
  for (size_t At : {size_t(4095), size_t(4096), size_t(4300)}) Zeros[At] = '\0';
  Zeros += "no line feed at the end";
  const std::string Exact = LinesOf(std::vector<size_t>(46, 30));  // two pauses, the last right at the end
  const std::string Block = std::string(23 * 191, 'x');            // 23 pieces of 191, no line feed
  // SPANS.TXT, put first, takes the clusters HOLE.TXT left, then runs on after KEEP.TXT.
  const std::string Frag = LinesOf(std::vector<size_t>(120, 77));
  const tFiles Shown = {{"SPANS.TXT", Spans}, {"ZEROS.BIN", Zeros}, {"EXACT.TXT", Exact},
                        {"BLOCK.TXT", Block}, {"EMPTY.TXT", ""},    {"FRAG.TXT", Frag}};
  Attach({{"HOLE.TXT", std::string(3000, 'h')}, {"KEEP.TXT", "keep"}}, "mdel -i a.img ::HOLE.TXT; ", Shown);
  std::string Keys, Screen = kBanner;
  for (const auto& f : Shown) {
    tExpected e = TypeOf(f.first, f.second, f.second.size(), false);
    Keys += "TYPE " + f.first + "\n" + e.Keys;
    Screen += e.Screen;
  }
  EXPECT_EQ(RunShell(Keys + "EXIT\n"), Crlf(Screen + "EXIT\n"));
}

// A sector that cannot be read, first, inside and last in what one read of whole sectors takes:
// the pieces before it are shown, the last of them cut short one byte before that sector (the
// byte fgets was reading when it met the error), then the error.
class TypeBadSector : public TypeShows, public testing::WithParamInterface<uint32_t> {};

TEST_P(TypeBadSector, PiecesUpToTheSectorThenTheError) {
  const uint32_t Bad = GetParam();
  const std::string Data = LinesOf(std::vector<size_t>(120, 97));
  Attach({{"LONG.TXT", Data}});
  for (uint8_t Function : {0x02, 0x42}) {
    tVpcDiskFault Fault;
    Fault.Function = Function;
    Fault.LBA = DataLBA() + Bad;  // LONG.TXT starts at the first cluster
    Fault.Count = VPC_FOREVER;
    Fault.Status = 0x04;
    vpc_AddDiskFault(0, Fault);
  }
  tExpected e = TypeOf("LONG.TXT", Data, Bad * 512 - 1, true);
  EXPECT_EQ(RunShell("TYPE LONG.TXT\n" + e.Keys + "EXIT\n"), Crlf(kBanner + e.Screen + "EXIT\n"));
}

// The read TYPE uses: what fread would give, but a failure keeps the count of the bytes that came
// before it (fread gives 0), with errno set; at the end of the file it gives what is left, then 0.
TEST_F(TypeShows, ReadOfSomeKeepsTheBytesBeforeAFailure) {
  const std::string Data = LinesOf(std::vector<size_t>(60, 97));
  Attach({{"LONG.TXT", Data}});
  ASSERT_EQ(stdio_InitFATFS(), 1);
  std::vector<char> aBuf(4096);
  FILE* f = fopen("A:\\LONG.TXT", "rb");
  ASSERT_NE(f, nullptr);
  errno = 0;
  ASSERT_EQ(_freadsome(aBuf.data(), 4096, f), 4096);
  EXPECT_EQ(std::string(aBuf.data(), 4096), Data.substr(0, 4096));
  EXPECT_EQ(_freadsome(aBuf.data(), 4096, f), Data.size() - 4096);
  EXPECT_EQ(_freadsome(aBuf.data(), 4096, f), 0);
  EXPECT_EQ(errno, 0);
  fclose(f);
  for (uint8_t Function : {0x02, 0x42}) {
    tVpcDiskFault Fault;
    Fault.Function = Function;
    Fault.LBA = DataLBA() + 5;
    Fault.Count = VPC_FOREVER;
    Fault.Status = 0x04;
    vpc_AddDiskFault(0, Fault);
  }
  f = fopen("A:\\LONG.TXT", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fread(aBuf.data(), 1, 4096, f), 0);
  EXPECT_NE(errno, 0);
  fclose(f);
  f = fopen("A:\\LONG.TXT", "rb");
  ASSERT_NE(f, nullptr);
  errno = 0;
  ASSERT_EQ(_freadsome(aBuf.data(), 4096, f), 5 * 512);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(std::string(aBuf.data(), 5 * 512), Data.substr(0, 5 * 512));
  errno = 0;
  EXPECT_EQ(_freadsome(aBuf.data(), 4096, f), 0);
  EXPECT_NE(errno, 0) << "the file's failure stays";
  fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Sectors, TypeBadSector, testing::Values(1u, 8u, 13u, 15u, 16u, 22u));

}  // namespace
}  // namespace korvane
