// strtok: splits a string in place at any of the delimiter characters, one token per call,
// keeping its position between calls in one static pointer.
#include "string/string.h"

namespace korvane {

namespace {

char* pLast = nullptr;

bool IsDelimiter(char c, const char* delim) {
  for (; *delim; ++delim) {
    if (*delim == c) return true;
  }
  return false;
}

}  // namespace

char* strtok(char* s, const char* delim) {
  if (!s) s = pLast;
  if (!s) return nullptr;
  while (*s && IsDelimiter(*s, delim)) ++s;
  if (*s == 0) {
    pLast = nullptr;
    return nullptr;
  }
  char* pToken = s;
  while (*s && !IsDelimiter(*s, delim)) ++s;
  if (*s) {
    *s = 0;
    pLast = s + 1;
  } else {
    pLast = nullptr;
  }
  return pToken;
}

}  // namespace korvane
