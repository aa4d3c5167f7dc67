// printInsertingCR: the teletype needs a carriage return to go back to the first column, so
// every line feed of the system's texts is written as carriage return and line feed. The text
// goes to the screen in runs (the characters up to a line feed, then carriage return and line feed), not
// one BIOS call per character.
#include "platform.h"
#include "stdio/console.h"

namespace korvane {

int16_t printInsertingCR(const char* pStr) {
  int16_t Count = 0;
  const char* pRun = pStr;
  for (const char* p = pStr;; ++p) {
    char c = *p;
    // One test passes over nearly every character: both ends of a run are at most '\n'.
    if (static_cast<uint8_t>(c) > '\n' || (c != '\n' && c != '\0')) continue;
    platform_TeletypeRun(pRun, static_cast<uint16_t>(p - pRun));
    Count = static_cast<int16_t>(Count + (p - pRun));
    if (c == '\0') return Count;
    platform_TeletypeRun("\r\n", 2);
    Count = static_cast<int16_t>(Count + 2);
    pRun = p + 1;
  }
}

}  // namespace korvane
