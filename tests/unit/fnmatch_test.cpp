// The shell's pattern matcher: tables of pattern, string, flags => result, and bracket sets
// checked directly through rangematch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fnmatch/fnmatch.h"

namespace {

using korvane::FNMATCH_NOCASE;
using korvane::FNMATCH_NOESCAPE;
using korvane::FNMATCH_PATHNAME;

struct MatchCase {
  const char* Pattern;
  const char* String;
  int16_t Flags;
  int16_t Expected;  // 0 = match
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "fnmatch(\"" << c.Pattern << "\", \"" << c.String << "\", " << c.Flags << ")";
}

class FnmatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FnmatchTable, GivesExpectedResult) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(korvane::fnmatch(c.Pattern, c.String, c.Flags), c.Expected);
}

constexpr int16_t P = FNMATCH_PATHNAME, E = FNMATCH_NOESCAPE, C = FNMATCH_NOCASE;

const MatchCase kLiteralsAndWildcards[] = {
    {"", "", 0, 0},
    {"", "A", 0, 1},
    {"ABC", "ABC", 0, 0},
    {"ABC", "AB", 0, 1},
    {"AB", "ABC", 0, 1},
    {"ABC", "abc", 0, 1},
    {"ABC", "abc", C, 0},
    {"abc", "ABC", C, 0},
    {"?", "", 0, 1},
    {"?", "A", 0, 0},
    {"?", "AB", 0, 1},
    {"A?C", "ABC", 0, 0},
    {"*", "", 0, 0},
    {"*", "ANYTHING.TXT", 0, 0},
    {"*.*", "A.B", 0, 0},
    {"*.*", ".", 0, 0},
    {"*.*", "..", 0, 0},
    {"*.*", "README", 0, 1},
    {"*.TXT", "READ.ME.TXT", 0, 0},
    {"*.TXT", "README.TX", 0, 1},
    {"**X", "ABX", 0, 0},
    // A run of stars at the end takes the empty rest as a single star does.
    {"**", "", 0, 0},
    {"A**", "A", P, 0},
    {"A*B*C", "AXXBYYC", 0, 0},
    {"A*B*C", "AXXBYY", 0, 1},
    {"*A", "", 0, 1},
    // The shell's flags: no escape, no case.
    {"*.C", "x.c", C | E, 0},
    {"*.c", "X.C", C | E, 0},
    {"*.C", "x.c", 0, 1},
    // Only 'a' to 'z' fold; other bytes compare as they are.
    {"\xE4", "\xC4", C, 1},
    {"@", "`", C, 1},
    // Bits without a meaning change nothing.
    {"*.C", "x.c", C | 4, 0},
    {"*.C", "x.c", 4, 1},
};
INSTANTIATE_TEST_SUITE_P(LiteralsAndWildcards, FnmatchTable, ::testing::ValuesIn(kLiteralsAndWildcards));

const MatchCase kSeparators[] = {
    // The two separators match each other, with or without FNMATCH_PATHNAME.
    {"A/B", "A\\B", 0, 0},
    {"A\\B", "A/B", 0, 0},
    {"A/B", "A/B", P, 0},
    {"A\\B", "A/B", P, 0},
    // A backslash before an ordinary character is a separator, not an escape.
    {"A\\B", "A\\B", 0, 0},
    {"A\\B", "AB", 0, 1},
    // Wildcards and FNMATCH_PATHNAME.
    {"*", "A\\B", 0, 0},
    {"*", "A\\B", P, 1},
    {"*", "A/B", P, 1},
    {"*/*", "A\\B", P, 0},
    {"*/*", "A\\B\\C", P, 1},
    {"*/*/*", "A\\B/C", P, 0},
    {"A*", "AB\\", P, 1},
    {"A*", "AB\\", 0, 0},
    {"?", "\\", 0, 0},
    {"?", "\\", P, 1},
    {"?", "/", P, 1},
    {"[\\]", "\\", 0, 0},
    {"[\\]", "\\", P, 1},
    {"A*B", "AX\\B", 0, 0},
    {"A*B", "AX\\B", P, 1},
    {"*X/B", "AX/B", P, 0},
    // star, backslash, star: the backslash escapes the second star unless FNMATCH_NOESCAPE.
    {"*\\*", "A\\B", P, 1},
    {"*\\*", "A\\B", P | E, 0},
    // With FNMATCH_PATHNAME a star before a backslash first looks for a separator in the string.
    {"*\\*", "A*", P, 1},
    {"*\\*", "A*", 0, 0},
    // A star before a separator with FNMATCH_PATHNAME needs a separator in the string.
    {"*/", "AB", P, 1},
    {"*/", "AB/", P, 0},
};
INSTANTIATE_TEST_SUITE_P(Separators, FnmatchTable, ::testing::ValuesIn(kSeparators));

const MatchCase kEscapes[] = {
    {"\\*", "*", 0, 0},
    {"\\*", "A", 0, 1},
    {"\\*", "\\", 0, 1},
    {"\\*", "**", 0, 1},
    {"\\*", "\\", E, 0},
    {"\\*", "/ANY", E, 0},
    {"\\*", "A", E, 1},
    {"\\?", "?", 0, 0},
    {"\\?", "A", 0, 1},
    {"\\[", "[", 0, 0},
    {"\\\\", "\\", 0, 0},
    {"\\\\", "/", 0, 1},
    // An escaped character compares exactly, even with FNMATCH_NOCASE.
    {"\\\\", "\\", C, 0},
    {"A\\*", "a*", C, 0},
    {"\\*", "", 0, 1},
    // A trailing backslash is an ordinary separator.
    {"A\\", "A/", 0, 0},
    {"A\\", "A", 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Escapes, FnmatchTable, ::testing::ValuesIn(kEscapes));

const MatchCase kBrackets[] = {
    {"[ABC]", "B", 0, 0},
    {"[ABC]", "D", 0, 1},
    {"[ABC]", "", 0, 1},
    {"[a-c]X", "bX", 0, 0},
    {"[a-c]X", "BX", 0, 1},
    {"[a-c]X", "bx", C, 0},
    {"[a-c]X", "BX", C, 0},
    {"[A-C]", "b", C, 0},
    {"[A-C]", "d", C, 1},
    {"[!a]", "b", 0, 0},
    {"[!a]", "a", 0, 1},
    {"[!a]", "A", 0, 0},
    {"[!a]", "A", C, 1},
    {"[!a]", "", 0, 1},
    {"[]", "]", 0, 1},
    {"[]", "", 0, 1},
    {"[!]", "X", 0, 0},
    {"[!]", "]", 0, 0},
    {"[!]", "", 0, 1},
    {"[^a]", "^", 0, 0},
    {"[^a]", "b", 0, 1},
    // No closing bracket: nothing matches, not even the characters of the set.
    {"[AB", "A", 0, 1},
    {"[AB", "[AB", 0, 1},
    {"[!AB", "C", 0, 1},
    // '-' at either end of a set, or before ']', is a member.
    {"[-A]", "-", 0, 0},
    {"[A-]", "-", 0, 0},
    {"[A-]", "B", 0, 1},
    // No escape inside brackets: a backslash is a member.
    {"[\\]]", "\\]", 0, 0},
    {"[\\]]", "]", 0, 1},
    // Case-sensitive ranges are signed: 128 to 255 sort below ASCII.
    {"[\x01-\x7F]", "\x80", 0, 1},
    {"[\x80-\x7F]", "\xFF", 0, 0},
    {"[\x80-\x7F]", "A", 0, 0},
    {"[\x80-\xFF]", "\xC0", 0, 0},
    {"[\x80-\xFF]", "A", 0, 1},
    // With FNMATCH_NOCASE the folded values 0 to 255 are also tried.
    {"[\x01-\x7F]", "\x80", C, 1},
    {"[A-\xFF]", "\x80", 0, 1},
    {"[A-\xFF]", "\x80", C, 0},
    {"X[0-9][0-9]", "X42", 0, 0},
    {"X[0-9][0-9]", "X4A", 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Brackets, FnmatchTable, ::testing::ValuesIn(kBrackets));

TEST(Rangematch, ReturnsThePositionAfterTheClosingBracket) {
  struct {
    const char* Set;  // after the '['
    char Test;
    int16_t NoCase;
    int Expected;  // offset of the result in Set, or -1 for null
  } cases[] = {
      {"ABC]rest", 'B', 0, 4}, {"ABC]rest", 'D', 0, -1}, {"!ABC]x", 'D', 0, 5}, {"!ABC]x", 'A', 0, -1},
      {"]x", 'A', 0, -1},      {"!]x", 'A', 0, 2},       {"a-z]", 'Q', 0, -1},  {"a-z]", 'Q', 1, 4},
      {"ABC", 'A', 0, -1},     {"A-", 'A', 0, -1},       {"A-]", 'A', 0, 3},    {"A-]", '-', 0, 3},
      {"a-c-e]", '-', 0, 6},   {"a-c-e]", 'd', 0, -1},
  };
  for (const auto& c : cases) {
    const char* r = korvane::rangematch(c.Set, c.Test, c.NoCase);
    const int got = r ? static_cast<int>(r - c.Set) : -1;
    EXPECT_EQ(got, c.Expected) << "rangematch(\"" << c.Set << "\", '" << c.Test << "', " << c.NoCase << ")";
  }
}

TEST(FindSlash, FindsTheFirstSeparatorOfEitherKind) {
  const char* s = "AB/C\\D";
  EXPECT_EQ(korvane::find_slash(s), s + 2);
  EXPECT_EQ(korvane::find_slash(s + 3), s + 4);
  EXPECT_EQ(korvane::find_slash("ABC"), nullptr);
  EXPECT_EQ(korvane::find_slash(""), nullptr);
}

TEST(Fnmatch, StarsOverALongNameStayCorrect) {
  // Every star retries the rest at each later position; a long miss must still come back 1.
  const std::string Name(60, 'A');
  EXPECT_EQ(korvane::fnmatch("*A*A*A*B", Name.c_str(), 0), 1);
  EXPECT_EQ(korvane::fnmatch("*A*A*A*A", Name.c_str(), 0), 0);
}

}  // namespace
