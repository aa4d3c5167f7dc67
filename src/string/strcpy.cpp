// strcpy: copies the string with its terminator.
#include "string/string.h"

namespace korvane {

char* strcpy(char* to, const char* from) {
  char* d = to;
  while ((*d++ = *from++) != 0) {
  }
  return to;
}

}  // namespace korvane
