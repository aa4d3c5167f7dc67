// strchr: the first occurrence of a character; searching for 0 finds the terminator.
#include "string/string.h"

namespace korvane {

char* strchr(const char* s, int16_t c) {
  const char ch = static_cast<char>(c);
  for (;; ++s) {
    if (*s == ch) return const_cast<char*>(s);
    if (*s == 0) return nullptr;
  }
}

}  // namespace korvane
