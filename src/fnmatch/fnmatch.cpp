// The shell's pattern matcher (see fnmatch.h). Each '*' reached adds one level of recursion that
// retries the rest of the pattern at every later position; names in the shell are at most 12
// characters, so the cost stays small.
#include "fnmatch/fnmatch.h"

namespace korvane {

static bool IsSlash(char c) { return c == '\\' || c == '/'; }

// Folds only 'a' to 'z': names on FAT disks are upper-cased by that rule and no other.
static int16_t toupper(int16_t c) { return (c >= 'a' && c <= 'z') ? static_cast<int16_t>(c - 32) : c; }

static int16_t Upper(char c) { return toupper(static_cast<uint8_t>(c)); }

const char* find_slash(const char* s) {
  for (; *s != '\0'; ++s) {
    if (IsSlash(*s)) return s;
  }
  return nullptr;
}

const char* rangematch(const char* pattern, char test, int16_t nocase) {
  const bool Negated = (*pattern == '!');
  if (Negated) ++pattern;

  bool IsIn = false;
  for (;;) {
    const char c = *pattern++;
    if (c == ']') break;
    if (c == '\0') return nullptr;
    if (pattern[0] == '-' && pattern[1] != '\0' && pattern[1] != ']') {
      const char End = pattern[1];
      pattern += 2;
      // Case-sensitive ranges compare signed 8-bit values, so 128 to 255 sort below ASCII.
      const int8_t sc = static_cast<int8_t>(c), st = static_cast<int8_t>(test), se = static_cast<int8_t>(End);
      if (sc <= st && st <= se) IsIn = true;
      if (nocase && Upper(c) <= Upper(test) && Upper(test) <= Upper(End)) IsIn = true;
    } else if (c == test || (nocase && Upper(c) == Upper(test))) {
      IsIn = true;
    }
  }
  return (IsIn == Negated) ? nullptr : pattern;
}

// The '*' step: `pattern` is just after the star, `string` at the first character it may take.
static int16_t MatchStar(const char* pattern, const char* string, int16_t flags) {
  const bool PathName = (flags & FNMATCH_PATHNAME) != 0;
  while (*pattern == '*') ++pattern;
  const char c = *pattern;

  if (c == '\0') return (PathName && find_slash(string) != nullptr) ? 1 : 0;

  if (PathName && IsSlash(c)) {
    // A star cannot cross a separator: jump to the next one and let the separator in the
    // pattern meet it.
    string = find_slash(string);
    if (string == nullptr) return 1;
    return fnmatch(pattern, string, flags);
  }

  // The rest of the pattern is not empty and needs a character, so the empty rest of the
  // string is not tried. When it starts with a plain character, a position whose character
  // differs fails at once and is passed over without the call.
  const bool IsPlain = c != '?' && c != '[' && c != '\\' && !IsSlash(c);
  const bool NoCase = (flags & FNMATCH_NOCASE) != 0;
  for (; *string != '\0'; ++string) {
    const bool IsSkipped = IsPlain && (NoCase ? Upper(c) != Upper(*string) : c != *string);
    if (!IsSkipped && fnmatch(pattern, string, flags) == 0) return 0;
    if (PathName && IsSlash(*string)) break;
  }
  return 1;
}

int16_t fnmatch(const char* pattern, const char* string, int16_t flags) {
  const bool PathName = (flags & FNMATCH_PATHNAME) != 0;
  for (;;) {
    const char c = *pattern++;
    switch (c) {
      case '\0': return (*string == '\0') ? 0 : 1;

      case '?':
        if (*string == '\0') return 1;
        if (PathName && IsSlash(*string)) return 1;
        ++string;
        break;

      case '*': return MatchStar(pattern, string, flags);

      case '[':
        if (*string == '\0') return 1;
        if (PathName && IsSlash(*string)) return 1;
        pattern = rangematch(pattern, *string, static_cast<int16_t>(flags & FNMATCH_NOCASE));
        if (pattern == nullptr) return 1;
        ++string;
        break;

      default:
        if (c == '\\' && (flags & FNMATCH_NOESCAPE) == 0 &&
            (*pattern == '*' || *pattern == '?' || *pattern == '[' || *pattern == '\\')) {
          // An escaped special character is taken literally: exact, no folding, no separators.
          if (*pattern != *string) return 1;
          ++pattern;
          ++string;
          break;
        }
        if (IsSlash(c) && IsSlash(*string)) {
          ++string;
          break;
        }
        if ((flags & FNMATCH_NOCASE) != 0 ? Upper(c) != Upper(*string) : c != *string) return 1;
        ++string;
        break;
    }
  }
}

}  // namespace korvane
