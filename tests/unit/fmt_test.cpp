// The bounded formatter: what each specification prints, the count of the complete output, and
// that nothing is written past the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "stdio/snprintf.h"

namespace {

// Format's array is 8 bytes longer than this, so even a call with the full limit of 64 leaves
// guard bytes to check.
constexpr uint16_t kBuf = 64;
// The guard must be a character that no expected text contains, as a stray write of the same value
// would go unseen.
constexpr char kGuard = '\x7E';

// The text ends at the terminator, while the count is the formatter's return value. After a cut
// the two differ: "0123" goes with a count of 10.
struct Out {
  std::string text;
  int16_t count;
};

// Formats into a guarded buffer and checks the terminator and the bytes past the limit.
template <typename... Args>
Out Format(uint16_t n, const char* format, Args... args) {
  // The limit n must not exceed 72, the size of this array, because the formatter is told n and
  // not the real size.
  char buf[kBuf + 8];
  std::memset(buf, kGuard, sizeof buf);
  const int16_t count = korvane::psnprintf(buf, n, format, args...);
  // With n = 4 this covers buf[4] to buf[71]; the terminator has to lie below n.
  for (uint16_t i = n; i < sizeof buf; ++i) {
    EXPECT_EQ(buf[i], kGuard) << "written past the buffer at " << i << " for " << format;
  }
  // A limit of 0 leaves no room even for a terminator, so none is looked for; the loop above has
  // then checked the whole array.
  if (n == 0) return {"", count};
  // The search stops at n because the guard bytes hold no zero, and a plain string read could run
  // off the array.
  const void* nul = std::memchr(buf, 0, n);
  EXPECT_NE(nul, nullptr) << "no terminator for " << format;
  // EXPECT_NE does not leave the function, so a null result still has to be turned into an empty
  // string here.
  return {nul ? std::string(buf, static_cast<const char*>(nul) - buf) : std::string(), count};
}

// The expected text must be a string literal, since sizeof of a pointer would give the wrong
// count: "05" has size 3, so the count is 2. It must also be shorter than 64 characters, or the
// text would be cut while the count is not.
#define EXPECT_FORMAT(expected, format, ...)                                     \
  do {                                                                           \
    const Out out_ = Format(kBuf, format, ##__VA_ARGS__);                        \
    EXPECT_EQ(out_.text, expected) << "format " << format;                       \
    EXPECT_EQ(out_.count, int16_t(sizeof(expected) - 1)) << "format " << format; \
  } while (0)

TEST(Format, PlainTextAndUnknownConversions) {
  EXPECT_FORMAT("", "");
  EXPECT_FORMAT("Korvane. Type HELP or EXIT...\n", "Korvane. Type HELP or EXIT...\n");
  EXPECT_FORMAT("100%", "100%%");
  EXPECT_FORMAT("q", "%q");
  EXPECT_FORMAT("a%b", "a%%b");
  // An unknown character after a flag or a width is skipped until a conversion comes.
  EXPECT_FORMAT("3", "%-qd", 3);
  // The width 5 outlives both the q and the second percent sign and applies to the d, giving four
  // spaces and the 3.
  EXPECT_FORMAT("[    3]", "[%5q%d]", 3);
  // A format that ends inside a specification prints nothing for it.
  EXPECT_FORMAT("", "%5");
}

TEST(Format, Integers) {
  EXPECT_FORMAT("0", "%d", 0);
  EXPECT_FORMAT("-32768", "%d", -32768);
  EXPECT_FORMAT("-1", "%i", 0xFFFF);  // a 16-bit int: only the low 16 bits count
  EXPECT_FORMAT("65535", "%u", -1);
  // 0x11170 is 70000; its low 16 bits are 0x1170, which is 4464.
  EXPECT_FORMAT("4464", "%u", 0x11170);
  EXPECT_FORMAT("-2147483648", "%ld", INT32_MIN);
  EXPECT_FORMAT("4294967295", "%lu", UINT32_MAX);
  EXPECT_FORMAT("2147483647", "%li", INT32_MAX);
  EXPECT_FORMAT("12345", "%hd", 12345);
  EXPECT_FORMAT("177777", "%o", 0xFFFF);
  EXPECT_FORMAT("37777777777", "%lo", UINT32_MAX);
  EXPECT_FORMAT("ff", "%x", 255);
  EXPECT_FORMAT("ABCD", "%X", 0xABCD);
  EXPECT_FORMAT("deadbeef", "%lx", uint32_t{0xDEADBEEF});
  EXPECT_FORMAT("+5", "%+d", 5);
  EXPECT_FORMAT(" 5", "% d", 5);
  EXPECT_FORMAT("-5", "% d", -5);
  EXPECT_FORMAT("+0", "%+d", 0);
  EXPECT_FORMAT("5", "%+u", 5);  // no sign for unsigned conversions
  // Zero keeps its digit at precision 0, where standard C prints nothing, so the sweep against the
  // host leaves this case out.
  EXPECT_FORMAT("0", "%.0d", 0);
  EXPECT_FORMAT("007", "%.3d", 7);
  EXPECT_FORMAT("-007", "%.3d", -7);
}

TEST(Format, WidthPaddingAndFlags) {
  EXPECT_FORMAT("      1234", "%10lu", uint32_t{1234});
  EXPECT_FORMAT("0007", "%04u", 7);
  EXPECT_FORMAT("05", "%02u", 5);
  EXPECT_FORMAT("123", "%2u", 123);
  // The '0' flag still pads beside a precision. Standard C would ignore it and print two spaces
  // before 007.
  EXPECT_FORMAT("00007", "%05.3d", 7);
  EXPECT_FORMAT("  007", "%5.3d", 7);
  EXPECT_FORMAT("42   ", "%-05d", 42);
  // The zeros go between the sign and the digits, and the sign counts towards the width: one sign
  // and four digits make 5.
  EXPECT_FORMAT("-0042", "%05d", -42);
  EXPECT_FORMAT("  -42", "%5d", -42);
  EXPECT_FORMAT("+0042", "%+05d", 42);
  // The prefix counts towards the width too: 0x, two zeros and ff make 6.
  EXPECT_FORMAT("0x00ff", "%#06x", 255);
  EXPECT_FORMAT("  0xff", "%#6x", 255);
  EXPECT_FORMAT("        7 file(s)        1234 bytes\n", "%9u file(s)        %lu bytes\n", 7, uint32_t{1234});
}

TEST(Format, AlternateForms) {
  EXPECT_FORMAT("0xff", "%#x", 255);
  EXPECT_FORMAT("0XFF", "%#X", 255);
  EXPECT_FORMAT("0", "%#x", 0);
  EXPECT_FORMAT("010", "%#o", 8);
  EXPECT_FORMAT("0", "%#o", 0);
  EXPECT_FORMAT("0012", "%#.4o", 10);  // the precision already gives a leading zero
  // 10 is 12 in octal. An explicit precision of 0 suppresses the leading zero that '#' otherwise
  // adds, unlike in standard C.
  EXPECT_FORMAT("12", "%#.0o", 10);
}

TEST(Format, StarTakesWidthAndPrecisionFromArguments) {
  EXPECT_FORMAT("   42", "%*d", 5, 42);
  EXPECT_FORMAT("42", "%*d", -5, 42);  // a negative width gives no padding for integers
  // For a string a negative width acts as the '-' flag, so the three spaces come after the text.
  EXPECT_FORMAT("ab   |", "%*s|", -5, "ab");
  EXPECT_FORMAT("   ab|", "%*s|", 5, "ab");
  EXPECT_FORMAT("abc", "%.*s", 3, "abcdef");
  // The width is taken from the arguments before the precision.
  EXPECT_FORMAT("   abc", "%*.*s", 6, 3, "abcdef");
  // A negative precision counts as none, so the string is not cut.
  EXPECT_FORMAT("abcdef", "%.*s", -1, "abcdef");
  EXPECT_FORMAT("00042", "%.*d", 5, 42);
}

TEST(Format, CharactersAndStrings) {
  EXPECT_FORMAT("x", "%c", 'x');
  EXPECT_FORMAT("x", "%5c", 'x');  // width does nothing for %c
  // Only the low byte of the argument is printed: 0x41 is 'A'.
  EXPECT_FORMAT("A", "%c", 0x141);
  EXPECT_FORMAT("README.TXT   |", "%- 13s|", "README.TXT");
  EXPECT_FORMAT("   README.TXT", "%13s", "README.TXT");
  EXPECT_FORMAT("000ab", "%05s", "ab");
  EXPECT_FORMAT("ab   ", "%-05s", "ab");
  EXPECT_FORMAT("REA", "%.3s", "README.TXT");
  EXPECT_FORMAT("", "%.0s", "README.TXT");
  // A null string prints as an empty one, and a width still pads it, as the next check shows.
  EXPECT_FORMAT("[]", "[%s]", static_cast<const char*>(nullptr));
  EXPECT_FORMAT("[  ]", "[%2s]", static_cast<const char*>(nullptr));
  EXPECT_FORMAT("Read error, disk C:, res: 12 (@3)\n", "Read error, disk %c:, res: %u (@%u)\n", 'C', 12, 3);
}

TEST(Format, FloatingPointPrintsNothingAndSkipsItsArgument) {
  EXPECT_FORMAT("[]7", "[%f]%d", 3.5, 7);
  EXPECT_FORMAT("[]x", "[%10.2e%G]%c", 1.0, 2.0, 'x');
  EXPECT_FORMAT("9", "%Lf%d", 1.0, 9);
}

TEST(Format, LengthModifierAndLeftovers) {
  // After a length modifier only a conversion letter counts.
  EXPECT_FORMAT("-1", "%hld", 0xFFFF);
  // The second l is skipped and widens nothing; the argument stays a 32-bit value.
  EXPECT_FORMAT("4294967295", "%llu", UINT32_MAX);
  // A digit after the length modifier is skipped as well, so the 5 in the format is not a width
  // and no padding appears.
  EXPECT_FORMAT("5", "%l5u", 5);
}

TEST(Format, CountStoresProducedCharacters) {
  // Both start at -1, a value no count takes here, so a missing store would show. They are 16 bits
  // wide, like the count itself.
  int16_t at = -1, end = -1;
  char buf[4];
  const int16_t count = korvane::psnprintf(buf, sizeof buf, "abcdef%nxy%n", &at, &end);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(at, 6);  // counts the characters that did not fit
  EXPECT_EQ(end, 8);
  EXPECT_STREQ(buf, "abc");
}

TEST(Format, BoundedBuffer) {
  struct Case {
    uint16_t n;
    const char* format;
    const char* arg;
    const char* text;
    int16_t count;
  };
  // The limit includes the terminator: 11 holds all ten digits, while 10 loses the last. The count
  // ignores the limit, so "ab%s" gives 2 + 10 = 12 although only "a" fits.
  const Case cases[] = {
      {5, "%s", "0123456789", "0123", 10},
      {1, "%s", "0123456789", "", 10},
      {2, "ab%s", "0123456789", "a", 12},
      {11, "%s", "0123456789", "0123456789", 10},
      {10, "%s", "0123456789", "012345678", 10},
      {4, "%8s", "ab", "   ", 8},
      {4, "%-8s|", "ab", "ab ", 9},
  };
  for (const Case& c : cases) {
    const Out out = Format(c.n, c.format, c.arg);
    EXPECT_EQ(out.text, c.text) << c.n << " " << c.format;
    EXPECT_EQ(out.count, c.count) << c.n << " " << c.format;
  }
  // The complete output is -0042; a limit of 4 keeps three characters of it.
  Out out = Format(4, "%05d", -42);
  EXPECT_EQ(out.text, "-00");
  EXPECT_EQ(out.count, 5);
  out = Format(3, "%#x", 0xABC);
  EXPECT_EQ(out.text, "0x");
  EXPECT_EQ(out.count, 5);
  out = Format(6, "%-4d|%d", 1, 23);
  EXPECT_EQ(out.text, "1   |");
  EXPECT_EQ(out.count, 7);
}

TEST(Format, SizeZeroWritesNothing) {
  char buf[4] = {'x', 'y', 'z', 0};
  EXPECT_EQ(korvane::psnprintf(buf, 0, "%s%d", "hello", 42), 7);
  EXPECT_STREQ(buf, "xyz");
  // With size 0 the buffer may be null, and the count is still 5 + 2 + 1 = 8.
  EXPECT_EQ(korvane::psnprintf(nullptr, 0, "%s%d%c", "hello", 42, 'c'), 8);
}

TEST(Format, LargePrecisionStaysInsideTheBuffer) {
  // More zeros than the digit stack holds: they go straight to the output.
  const Out out = Format(kBuf, "%.40d", 7);
  EXPECT_EQ(out.text, std::string(39, '0') + "7");
  EXPECT_EQ(out.count, 40);
  const Out cut = Format(10, "%.300lu", uint32_t{12});
  EXPECT_EQ(cut.text, std::string(9, '0'));
  EXPECT_EQ(cut.count, 300);
  // The precision counts digits but not the prefix: 28 zeros and 1f make 30, and 0x brings the
  // count to 32.
  const Out wide = Format(kBuf, "%#.30x", 0x1F);
  EXPECT_EQ(wide.text, "0x" + std::string(28, '0') + "1f");
  EXPECT_EQ(wide.count, 32);
}

TEST(Format, PointerIsAlternateHex) {
  int16_t object = 0;
  const Out out = Format(kBuf, "%p", static_cast<void*>(&object));
  // This stops the test on a short text, because std::stoul below throws when it is given no
  // digits.
  ASSERT_GE(out.text.size(), 3u);
  EXPECT_EQ(out.text.substr(0, 2), "0x");
  // The formatter prints 32 bits of the pointer, so a wider host address is cut to its low half
  // before comparing.
  EXPECT_EQ(std::stoul(out.text.substr(2), nullptr, 16), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&object)));
  EXPECT_FORMAT("0", "%p", static_cast<void*>(nullptr));
}

// Where this formatter and the host's C library agree (no '0' flag with a precision, no zero
// value with precision 0, no '#' octal with precision 0), both must print the same: a random
// sweep over flags, width, precision, length and value.
TEST(Format, AgreesWithTheHostWhereTheRulesMeet) {
  // The fixed seed repeats the same sequence on every run, so a failing specification can be
  // reproduced.
  std::mt19937 rng(20261220);
  const char kConv[] = "diuxXo";
  const char* kFlags = "-+ #0";
  for (int n = 0; n < 20000; ++n) {
    const char conv = kConv[rng() % 6];
    const bool isLong = rng() % 2;
    std::string flags;
    for (int f = 0; f < 5; ++f)
      if (rng() % 3 == 0) flags += kFlags[f];
    const int width = rng() % 3 ? static_cast<int>(rng() % 14) : 0;
    const int precision = rng() % 2 ? static_cast<int>(rng() % 14) : -1;
    uint32_t value = static_cast<uint32_t>(rng());
    // Zero hardly ever comes from a random 32-bit draw, yet it changes what '#' prints, so about
    // one value in eight is taken from 0 to 2.
    if (rng() % 8 == 0) value = rng() % 3;
    if (!isLong) value &= 0xFFFF;
    if (precision >= 0 && flags.find('0') != std::string::npos) continue;
    if (precision == 0 && (value == 0 || conv == 'o')) continue;

    // A width of 0 is left out, because a 0 written there would be read as a flag.
    std::string spec = "%" + flags + (width ? std::to_string(width) : "");
    if (precision >= 0) spec += "." + std::to_string(precision);
    // Here a plain conversion takes 16 bits and l takes 32. The host's int has 32 bits, so it
    // needs h for the first and no modifier for the second.
    const std::string ours = spec + (isLong ? "l" : "") + conv;
    const std::string host = spec + (isLong ? "" : "h") + conv;

    char expected[64];
    const bool isSigned = conv == 'd' || conv == 'i';
    if (isLong)
      std::snprintf(expected, sizeof expected, host.c_str(),
                    isSigned ? static_cast<int>(static_cast<int32_t>(value)) : static_cast<int>(value));
    else
      std::snprintf(expected, sizeof expected, host.c_str(), static_cast<int>(value));
    const Out out = isLong ? Format(kBuf, ours.c_str(), value) : Format(kBuf, ours.c_str(), static_cast<int>(value));
    ASSERT_EQ(out.text, expected) << ours << " of " << value;
    ASSERT_EQ(out.count, static_cast<int16_t>(std::strlen(expected))) << ours;
  }
}

TEST(Format, StringsAgreeWithTheHost) {
  std::mt19937 rng(4242);
  const char* kTexts[] = {"", "A", "README.TXT", "KORVANE.EXE and more text"};
  for (int n = 0; n < 4000; ++n) {
    const char* text = kTexts[rng() % 4];
    const bool left = rng() % 2;
    const int width = rng() % 3 ? static_cast<int>(rng() % 30) : 0;
    const int precision = rng() % 2 ? static_cast<int>(rng() % 30) : -1;
    std::string spec = std::string("%") + (left ? "-" : "") + (width ? std::to_string(width) : "");
    if (precision >= 0) spec += "." + std::to_string(precision);
    // The bar checks that output resumes correctly after the padding or the cut string.
    spec += "s|";
    char expected[64];
    std::snprintf(expected, sizeof expected, spec.c_str(), text);
    const Out out = Format(kBuf, spec.c_str(), text);
    ASSERT_EQ(out.text, expected) << spec << " of " << text;
    ASSERT_EQ(out.count, static_cast<int16_t>(std::strlen(expected))) << spec;
  }
}

// Turns a variable argument list into the va_list that pvsnprintf takes, and hands the count back
// through pCount.
void VFormat(char* buf, uint16_t n, int16_t* pCount, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  *pCount = korvane::pvsnprintf(buf, n, format, ap);
  va_end(ap);
}

TEST(Format, VaListEntryLeavesCallersListUsable) {
  char buf[32];
  int16_t count = 0;
  // %lu reads a 32-bit value, hence the explicit uint32_t instead of a plain int literal.
  VFormat(buf, sizeof buf, &count, "%s=%lu", "size", uint32_t{512});
  EXPECT_STREQ(buf, "size=512");
  EXPECT_EQ(count, 8);
}

}  // namespace
