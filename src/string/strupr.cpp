// strupr: upper-cases the letters a to z in place; every other byte, including those from 80h
// up, stays as it is, since the system has no code page.
#include "string/string.h"

namespace korvane {

char* strupr(char* s) {
  for (char* p = s; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 0x20);
  }
  return s;
}

}  // namespace korvane
