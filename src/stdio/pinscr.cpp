// printInsertingCR: the teletype needs a carriage return to go back to the first column, so
// every line feed of the system's texts is written as carriage return and line feed.
#include "conio/conio.h"
#include "stdio/console.h"

namespace korvane {

int16_t printInsertingCR(const char* pStr) {
  int16_t Count = 0;
  for (; *pStr != 0; ++pStr) {
    if (*pStr == '\n') {
      printch('\r');
      ++Count;
    }
    printch(static_cast<uint8_t>(*pStr));
    ++Count;
  }
  return Count;
}

}  // namespace korvane
