// strrchr: the last occurrence of a character; searching for 0 finds the terminator.
#include "string/string.h"

namespace korvane {

char* strrchr(const char* s, int16_t c) {
  const char ch = static_cast<char>(c);
  const char* found = nullptr;
  for (;; ++s) {
    if (*s == ch) found = s;
    if (*s == 0) return const_cast<char*>(found);
  }
}

}  // namespace korvane
