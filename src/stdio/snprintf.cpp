// The bounded formatter. A format is read by a small state machine (plain text, after '%',
// flags, width, after '.', precision, after a length modifier); each conversion is handed to
// one of four routines that write as much as fits and count everything. The module carries its
// own byte helpers so that it depends on nothing but the language.
#include "stdio/snprintf.h"

#include "platform.h"

namespace korvane {

namespace {

// Each flag has a bit of its own, so a conversion can carry several at once: "%-+5d" gives
// FLAG_LEFT | FLAG_PLUS = 3.
enum : int16_t {
  FLAG_LEFT = 1,    // '-'
  FLAG_PLUS = 2,    // '+'
  FLAG_ZERO = 4,    // '0'
  FLAG_BLANK = 8,   // ' '
  FLAG_ALT = 0x10,  // '#'
};

// Negative, so that an absent precision differs from an explicit 0: "%s" prints the whole string,
// "%.0s" none of it.
constexpr int16_t kNoPrecision = -1;
constexpr int16_t kFromArgs = -2;  // '*': taken from the argument list just before the conversion

// The digits of a 32-bit value in base 8 need 11 places; leading zeros asked for by a precision
// are written straight to the output and never stacked, so any precision is honoured.
constexpr uint16_t kDigitStackSize = 22;

void* memset(void* pDst, int16_t Value, uint16_t Count) {
  uint8_t* d = static_cast<uint8_t*>(pDst);
  while (Count--) *d++ = static_cast<uint8_t>(Value);
  return pDst;
}

void* memcpy(void* pDst, const void* pSrc, uint16_t Count) {
  uint8_t* d = static_cast<uint8_t*>(pDst);
  const uint8_t* s = static_cast<const uint8_t*>(pSrc);
  while (Count--) *d++ = *s++;
  return pDst;
}

// A null string counts as empty.
uint16_t strlen(const char* s) {
  if (!s) return 0;
  uint16_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The count is tested before the character, so s[count] is never read and a string with a
// precision needs no terminator within that many characters.
uint16_t pstrnlen(const char* s, uint16_t count) {
  uint16_t n = 0;
  while (n < count && s[n]) ++n;
  return n;
}

// How many of Count characters fit, leaving the terminator's place.
uint16_t Fit(const uint16_t* nmax, uint16_t Count) {
  // At 1 only the terminator's place is left. With 10 left and 12 asked for, 9 fit and *nmax then
  // drops to 1, where it stays; output never takes it from 1 to 0.
  if (*nmax <= 1) return 0;
  const uint16_t room = static_cast<uint16_t>(*nmax - 1);
  return Count < room ? Count : room;
}

void PutFill(char** pinsertion, uint16_t* nmax, char c, uint16_t Count) {
  const uint16_t n = Fit(nmax, Count);
  memset(*pinsertion, c, n);
  *pinsertion += n;
  *nmax = static_cast<uint16_t>(*nmax - n);
}

void PutText(char** pinsertion, uint16_t* nmax, const char* s, uint16_t Count) {
  const uint16_t n = Fit(nmax, Count);
  memcpy(*pinsertion, s, n);
  *pinsertion += n;
  *nmax = static_cast<uint16_t>(*nmax - n);
}

bool IsFlag(char c) { return c == '-' || c == '+' || c == '0' || c == ' ' || c == '#'; }

// Call it only for a character that IsFlag accepts: whatever the cases do not name is taken for
// '#'.
int16_t FlagBit(char c) {
  switch (c) {
    case '-': return FLAG_LEFT;
    case '+': return FLAG_PLUS;
    case '0': return FLAG_ZERO;
    case ' ': return FLAG_BLANK;
    default: return FLAG_ALT;
  }
}

bool IsLengthModifier(char c) { return c == 'h' || c == 'l' || c == 'L'; }

bool IsConversion(char c) {
  switch (c) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'p':
    case 'c':
    case 's':
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
    case 'n': return true;
    default: return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Builds a number from left to right: for "12", 1 becomes 1 * 10 + 2 = 12.
int16_t AppendDigit(int16_t value, char c) { return static_cast<int16_t>(value * 10 + (c - '0')); }

// What has been read between '%' and the conversion letter. It is reset at each '%', so nothing
// carries over from one conversion to the next; prefix stays 0 when there is no length modifier.
struct tSpec {
  int16_t flags;
  int16_t width;
  int16_t precision;
  char prefix;
};

// Runs one conversion (or %n) and returns what it adds to the count.
int16_t Convert(char c, tSpec& spec, char** pinsertion, uint16_t* nmax, int16_t ncount, va_list* ap) {
  // The order matters: the arguments lie as width, precision, value, so both stars must be
  // resolved before the conversion takes its own argument.
  if (spec.width == kFromArgs) spec.width = static_cast<int16_t>(va_arg(*ap, int));
  if (spec.precision == kFromArgs) spec.precision = static_cast<int16_t>(va_arg(*ap, int));
  switch (c) {
    // ncount counts the characters before this conversion, including those that were cut off.
    case 'n': *va_arg(*ap, int16_t*) = ncount; return 0;
    case 'c': return pvsnfmt_char(pinsertion, nmax, c, spec.flags, spec.width, spec.precision, spec.prefix, ap);
    case 's': return pvsnfmt_str(pinsertion, nmax, c, spec.flags, spec.width, spec.precision, spec.prefix, ap);
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': return pvsnfmt_double(pinsertion, nmax, c, spec.flags, spec.width, spec.precision, spec.prefix, ap);
    default: return pvsnfmt_int(pinsertion, nmax, c, spec.flags, spec.width, spec.precision, spec.prefix, ap);
  }
}

}  // namespace

int16_t pvsnfmt_char(char** pinsertion, uint16_t* nmax, char, int16_t, int16_t, int16_t, char, va_list* ap) {
  const char c = static_cast<char>(va_arg(*ap, int));
  // Flags, width and precision have no effect here: one character is written and counted, without
  // padding.
  PutText(pinsertion, nmax, &c, 1);
  return 1;
}

int16_t pvsnfmt_str(char** pinsertion, uint16_t* nmax, char, int16_t flags, int16_t width, int16_t precision, char,
                    va_list* ap) {
  const char* s = va_arg(*ap, const char*);
  // Held in 32 bits so that negating a width of -32768 does not overflow.
  int32_t w = width;
  // A negative width can only come from '*'; it means left alignment in a field of the positive
  // width.
  if (w < 0) {
    flags = static_cast<int16_t>(flags | FLAG_LEFT);
    w = -w;
  }
  uint16_t length = 0;
  // The precision caps the length: "%.2s" of "abc" gives 2. A null string has length 0, so only
  // its padding appears.
  if (s) length = precision < 0 ? strlen(s) : pstrnlen(s, static_cast<uint16_t>(precision));
  const uint16_t padding = w > length ? static_cast<uint16_t>(w - length) : 0;
  const int16_t result = static_cast<int16_t>(length + padding);
  // The argument has been taken and the full length worked out by now, so a full buffer changes
  // neither the later conversions nor the count.
  if (*nmax <= 1) return result;
  if (!(flags & FLAG_LEFT)) PutFill(pinsertion, nmax, (flags & FLAG_ZERO) ? '0' : ' ', padding);
  PutText(pinsertion, nmax, s, length);
  if (flags & FLAG_LEFT) PutFill(pinsertion, nmax, ' ', padding);
  return result;
}

int16_t pvsnfmt_int(char** pinsertion, uint16_t* nmax, char fmt, int16_t flags, int16_t width, int16_t precision,
                    char prefix, va_list* ap) {
  uint32_t value;
  if (fmt == 'p') {
    // As the 16-bit memory model names a data address: segment in the high half, offset in the
    // low half (near pointers are offsets below 64 KB there; the host's data segment is 0).
    const void* p = va_arg(*ap, const void*);
    value = (static_cast<uint32_t>(DataSegment()) << 16) | static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    fmt = 'x';
    flags = static_cast<int16_t>(flags | FLAG_ALT);
  } else if (prefix == 'l') {
    value = va_arg(*ap, uint32_t);
  } else if (fmt == 'd' || fmt == 'i') {
    value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(va_arg(*ap, int))));
  } else {
    value = static_cast<uint16_t>(va_arg(*ap, int));
  }
  const bool isSigned = fmt == 'd' || fmt == 'i';
  const uint32_t base = fmt == 'o' ? 8 : (fmt == 'x' || fmt == 'X') ? 16 : 10;
  const char* aDigitChars = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

  char sign = 0;
  uint32_t magnitude = value;
  if (isSigned && static_cast<int32_t>(value) < 0) {
    sign = '-';
    magnitude = 0u - value;
  } else if (isSigned && (flags & FLAG_PLUS)) {
    sign = '+';
  } else if (isSigned && (flags & FLAG_BLANK)) {
    sign = ' ';
  }

  // The digits are stacked from the end of the array, so that they go out with one copy.
  char aDigits[kDigitStackSize];
  char* pDigits = aDigits + kDigitStackSize;
  if (base == 10) {
    // Decimal is nearly every conversion: a division by a constant is a multiplication.
    do {
      *--pDigits = static_cast<char>('0' + magnitude % 10u);
      magnitude /= 10u;
    } while (magnitude);
  } else {
    do {
      *--pDigits = aDigitChars[magnitude % base];
      magnitude /= base;
    } while (magnitude);
  }
  const uint16_t digitCount = static_cast<uint16_t>(aDigits + kDigitStackSize - pDigits);

  int32_t wanted = precision;
  if (fmt == 'o' && (flags & FLAG_ALT) && value != 0 && wanted != 0 && wanted <= digitCount) wanted = digitCount + 1;
  const uint16_t zeroCount = wanted > digitCount ? static_cast<uint16_t>(wanted - digitCount) : 0;

  char aPrefix[2];
  uint16_t prefixLength = 0;
  if ((fmt == 'x' || fmt == 'X') && (flags & FLAG_ALT) && value != 0) {
    aPrefix[0] = '0';
    aPrefix[1] = fmt;
    prefixLength = 2;
  } else if (sign) {
    aPrefix[0] = sign;
    prefixLength = 1;
  }

  const int32_t total = int32_t{digitCount} + zeroCount + prefixLength;
  const uint16_t padding = width > total ? static_cast<uint16_t>(width - total) : 0;
  const int16_t result = static_cast<int16_t>(width > total ? width : total);
  if (*nmax <= 1) return result;

  const bool zeroPad = flags & FLAG_ZERO;
  const bool left = flags & FLAG_LEFT;
  if (zeroPad) PutText(pinsertion, nmax, aPrefix, prefixLength);
  if (!left) PutFill(pinsertion, nmax, zeroPad ? '0' : ' ', padding);
  if (!zeroPad) PutText(pinsertion, nmax, aPrefix, prefixLength);
  PutFill(pinsertion, nmax, '0', zeroCount);
  PutText(pinsertion, nmax, pDigits, digitCount);
  if (left) PutFill(pinsertion, nmax, ' ', padding);
  return result;
}

int16_t pvsnfmt_double(char**, uint16_t*, char, int16_t, int16_t, int16_t, char, va_list* ap) {
  // Nothing is printed; the 8-byte argument is stepped over so that later conversions take
  // their own arguments.
  (void)va_arg(*ap, double);
  return 0;
}

int16_t pvsnprintf(char* str, uint16_t nmax, const char* format, va_list ap) {
  va_list args;
  va_copy(args, ap);
  char* pinsertion = str;
  int16_t ncount = 0;
  int16_t state = 0;
  tSpec spec = {0, 0, kNoPrecision, 0};

  for (; *format; ++format) {
    const char c = *format;
    if (state == 0) {
      if (c == '%') {
        spec = {0, 0, kNoPrecision, 0};
        state = 1;
        continue;
      }
      // Plain text up to the next conversion goes out with one copy.
      const char* pEnd = format;
      while (pEnd[1] && pEnd[1] != '%') ++pEnd;
      const uint16_t length = static_cast<uint16_t>(pEnd - format + 1);
      PutText(&pinsertion, &nmax, format, length);
      ncount = static_cast<int16_t>(ncount + length);
      format = pEnd;
      continue;
    }
    if (IsConversion(c)) {
      ncount = static_cast<int16_t>(ncount + Convert(c, spec, &pinsertion, &nmax, ncount, &args));
      state = 0;
      continue;
    }
    if (IsLengthModifier(c) && state != 6) {
      spec.prefix = c;
      state = 6;
      continue;
    }
    switch (state) {
      case 1:
      case 2:
        if (IsFlag(c)) {
          spec.flags = static_cast<int16_t>(spec.flags | FlagBit(c));
          state = 2;
        } else if (IsDigit(c)) {
          spec.width = static_cast<int16_t>(c - '0');
          state = 3;
        } else if (c == '*') {
          spec.width = kFromArgs;
          state = 3;
        } else if (c == '.') {
          spec.precision = 0;
          state = 4;
        } else if (state == 1) {
          PutText(&pinsertion, &nmax, &c, 1);
          ++ncount;
          state = 0;
        }
        break;
      case 3:
        if (IsDigit(c)) {
          spec.width = AppendDigit(spec.width, c);
        } else if (c == '.') {
          spec.precision = 0;
          state = 4;
        }
        break;
      case 4:
        if (IsDigit(c)) {
          spec.precision = static_cast<int16_t>(c - '0');
          state = 5;
        } else if (c == '*') {
          spec.precision = kFromArgs;
          state = 5;
        }
        break;
      case 5:
        if (IsDigit(c)) spec.precision = AppendDigit(spec.precision, c);
        break;
      default: break;
    }
  }
  if (nmax >= 1) *pinsertion = 0;
  va_end(args);
  return ncount;
}

int16_t psnprintf(char* str, uint16_t n, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int16_t ncount = pvsnprintf(str, n, format, ap);
  va_end(ap);
  return ncount;
}

}  // namespace korvane
