// The shell's pattern matcher: shell-style patterns ('*', '?', bracket expressions) over DOS file
// names and paths. '\' and '/' are both separators and match each other; a backslash escapes only
// a character that would otherwise be special. Pure: no state, no allocation, no output.
#ifndef KORVANE_FNMATCH_H
#define KORVANE_FNMATCH_H

#include <cstdint>

namespace korvane {

enum : int16_t {
  FNMATCH_NOESCAPE = 1,  // a backslash in the pattern is never an escape
  FNMATCH_PATHNAME = 2,  // '*', '?' and brackets never match a separator of the string
  FNMATCH_NOCASE = 8,    // 'a' to 'z' fold onto 'A' to 'Z'
};

// 0 when `string` matches `pattern` as a whole, 1 when it does not. Unknown flag bits are ignored.
int16_t fnmatch(const char* pattern, const char* string, int16_t flags);

// `pattern` points just after the '[' of a bracket expression. Returns the position just after
// its closing ']' when `test` is in the set (not in it, for a set opened by '!'), and null when it
// is not or when the set has no closing ']'.
const char* rangematch(const char* pattern, char test, int16_t nocase);

// The first '\' or '/' in `s`, or null.
const char* find_slash(const char* s);

}  // namespace korvane

#endif
