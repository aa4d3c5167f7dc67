// The system's string and memory routines: unsigned byte differences, null handling, the
// terminator as a search target, strtok's static position and strupr's ASCII-only upper-casing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "string/string.h"

namespace {

TEST(StringCompare, DifferenceOfUnsignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    uint16_t n;
    int16_t cmp, ncmp;
  };
  const Case cases[] = {
      {"a", "\xE9", 5, 97 - 233, 97 - 233},
      {"\xE9", "a", 5, 233 - 97, 233 - 97},
      {"abc", "abc", 5, 0, 0},
      {"abc", "abd", 5, 'c' - 'd', 'c' - 'd'},
      {"ab", "abc", 5, -'c', -'c'},
      {"abc", "ab", 5, 'c', 'c'},
      {"", "", 5, 0, 0},
      {"abcX", "abcY", 3, 'X' - 'Y', 0},  // equal in the first n, different afterwards
      {"x", "y", 0, 'x' - 'y', 0},        // n 0 compares nothing
      {"ab\0X", "ab\0Y", 5, 0, 0},        // stops after the common terminator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(korvane::strcmp(c.a, c.b), c.cmp);
    EXPECT_EQ(korvane::strncmp(c.a, c.b, c.n), c.ncmp);
  }
}

TEST(MemCompare, DifferenceOfUnsignedBytesOrZero) {
  const uint8_t a[] = {1, 2, 'a', 0, 7};
  const uint8_t b[] = {1, 2, 0xE9, 0, 9};
  EXPECT_EQ(korvane::memcmp(a, b, 0), 0);
  EXPECT_EQ(korvane::memcmp(a, b, 2), 0);
  EXPECT_EQ(korvane::memcmp(a, b, 3), 97 - 233);
  EXPECT_EQ(korvane::memcmp(b, a, 3), 233 - 97);
  EXPECT_EQ(korvane::memcmp("\xFF", "\x00", 1), 255);
  // memcmp goes on past a zero byte, unlike the string comparisons.
  EXPECT_EQ(korvane::memcmp(a + 3, b + 3, 2), 7 - 9);
}

TEST(MemCopy, CopiesForwardAndStoresLowByte) {
  char buf[8] = "abcdefg";
  EXPECT_EQ(korvane::memcpy(buf + 1, buf, 4), buf + 1);
  // A forward byte copy over an overlapping area repeats the first byte.
  EXPECT_STREQ(buf, "aaaaafg");

  uint8_t area[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(korvane::memset(area + 1, 0x1AB, 4), area + 1);
  const uint8_t expected[6] = {9, 0xAB, 0xAB, 0xAB, 0xAB, 9};
  EXPECT_EQ(std::memcmp(area, expected, 6), 0);
  EXPECT_EQ(korvane::memset(area, 0, 0), area);
  EXPECT_EQ(area[0], 9);
}

TEST(StringLength, NullIsEmpty) {
  EXPECT_EQ(korvane::strlen(nullptr), 0);
  EXPECT_EQ(korvane::strlen(""), 0);
  EXPECT_EQ(korvane::strlen("KORVANE.EXE"), 11);
}

TEST(StringSearch, FirstLastAndTerminator) {
  const char s[] = "A:\\DIR\\FILE.TXT";
  EXPECT_EQ(korvane::strchr(s, '\\'), s + 2);
  EXPECT_EQ(korvane::strrchr(s, '\\'), s + 6);
  EXPECT_EQ(korvane::strchr(s, 'A'), s);
  EXPECT_EQ(korvane::strrchr(s, 'T'), s + 14);
  EXPECT_EQ(korvane::strchr(s, 'z'), nullptr);
  EXPECT_EQ(korvane::strrchr(s, 'z'), nullptr);
  EXPECT_EQ(korvane::strchr(s, 0), s + sizeof s - 1);
  EXPECT_EQ(korvane::strrchr(s, 0), s + sizeof s - 1);
  const char empty[] = "";
  EXPECT_EQ(korvane::strrchr(empty, 'a'), nullptr);
  // The character is converted to char: 0x15C searches for 0x5C, the backslash.
  EXPECT_EQ(korvane::strchr(s, 0x15C), s + 2);
  EXPECT_EQ(korvane::strchr("x\xE9y", '\xE9') - 1, korvane::strchr("x\xE9y", 'x'));
}

// memchr tests four bytes at a time: a match in every lane of a word and in the tail, a value
// whose bytes are at or above 80h (where the word test could borrow), 0, and nothing past Count.
TEST(StringSearch, MemchrFindsTheFirstMatchInsideCountOnly) {
  for (uint8_t Value : {uint8_t('\n'), uint8_t(0), uint8_t(0x80), uint8_t(0xFF), uint8_t(0x01)}) {
    for (uint16_t At = 0; At < 13; At++) {
      uint8_t a[13];
      for (uint16_t i = 0; i < sizeof a; i++) a[i] = uint8_t(Value ^ 0x81) + uint8_t(i & 1);  // never Value
      a[At] = Value;
      for (uint16_t Count = 0; Count <= sizeof a; Count++) {
        const void* Want = At < Count ? a + At : nullptr;
        EXPECT_EQ(korvane::memchr(a, Value, Count), Want) << int(Value) << " at " << At << " of " << Count;
      }
    }
  }
  // The value is converted to a byte, as strchr does.
  const char s[] = "ab\\c";
  EXPECT_EQ(korvane::memchr(s, 0x15C, 4), s + 2);
}

TEST(StringCopy, CopyAndAppendReturnDestination) {
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(korvane::strcpy(buf, "A:"), buf);
  EXPECT_STREQ(buf, "A:");
  EXPECT_EQ(korvane::strcat(buf, "\\DOS"), buf);
  EXPECT_EQ(korvane::strcat(buf, ""), buf);
  EXPECT_STREQ(buf, "A:\\DOS");
  EXPECT_EQ(buf[7], 'Z');  // nothing written beyond the terminator
}

TEST(StringUpper, OnlyLettersAToZ) {
  char s[] = "az{\xE9"
             "A`@mZ";
  EXPECT_EQ(korvane::strupr(s), s);
  EXPECT_STREQ(s, "AZ{\xE9"
                  "A`@MZ");
}

TEST(StringTokens, SplitsInPlaceAndRemembersPosition) {
  char line[] = "  COPY  A:\\X.TXT,B:  ";
  EXPECT_STREQ(korvane::strtok(line, " ,"), "COPY");
  EXPECT_STREQ(korvane::strtok(nullptr, " ,"), "A:\\X.TXT");
  // The delimiter set may change between calls.
  EXPECT_STREQ(korvane::strtok(nullptr, ""), "B:  ");
  EXPECT_EQ(korvane::strtok(nullptr, " "), nullptr);
  EXPECT_EQ(line[6], 0);    // the delimiter after COPY was overwritten
  EXPECT_EQ(line[7], ' ');  // the following ones were only skipped

  char tail[] = "DIR";
  EXPECT_STREQ(korvane::strtok(tail, " "), "DIR");
  EXPECT_EQ(korvane::strtok(nullptr, " "), nullptr);  // the token ended at the terminator
  EXPECT_EQ(korvane::strtok(nullptr, " "), nullptr);

  char blanks[] = " , ,";
  EXPECT_EQ(korvane::strtok(blanks, " ,"), nullptr);
  EXPECT_EQ(korvane::strtok(nullptr, " ,"), nullptr);

  char one[] = "A,B";
  EXPECT_STREQ(korvane::strtok(one, ","), "A");
  EXPECT_STREQ(korvane::strtok(nullptr, ","), "B");
  EXPECT_EQ(korvane::strtok(nullptr, ","), nullptr);
}

}  // namespace
