// printf: the system's only formatted console output. One call formats at most 999 characters
// (the rest is lost) into a buffer on the stack and writes them with printInsertingCR.
#include <cstdarg>

#include "stdio/console.h"
#include "stdio/snprintf.h"

namespace korvane {

int16_t printf(const char* pFormat, ...) {
  char aBuffer[1000];
  va_list ap;
  va_start(ap, pFormat);
  pvsnprintf(aBuffer, sizeof aBuffer, pFormat, ap);
  va_end(ap);
  return printInsertingCR(aBuffer);
}

}  // namespace korvane
