// strcat: appends a copy of `append` at the terminator of `s`.
#include "string/string.h"

namespace korvane {

char* strcat(char* s, const char* append) {
  char* d = s;
  while (*d) ++d;
  while ((*d++ = *append++) != 0) {
  }
  return s;
}

}  // namespace korvane
