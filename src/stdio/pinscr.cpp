// printInsertingCR: the teletype needs a carriage return to go back to the first column, so
// every line feed of the system's texts is written as carriage return and line feed. The text
// goes to the screen in runs (the characters up to a line feed, then carriage return and line
// feed), not one BIOS call per character. printChars hands a run over as it is.
#include "platform.h"
#include "stdio/console.h"

namespace korvane {

namespace {

// A character that ends a run: the line feed or the terminating zero. Both are at most '\n', so
// one comparison passes over nearly every other character.
inline bool IsRunEnd(char c) { return static_cast<uint8_t>(c) <= '\n' && (c == '\n' || c == '\0'); }

// The first run end at or after p, four characters a step (the search is most of the time of a
// long TYPE).
const char* FindRunEnd(const char* p) {
  for (;; p += 4) {
    if (IsRunEnd(p[0])) return p;
    if (IsRunEnd(p[1])) return p + 1;
    if (IsRunEnd(p[2])) return p + 2;
    if (IsRunEnd(p[3])) return p + 3;
  }
}

}  // namespace

void printChars(const char* pText, uint16_t Count) { platform_TeletypeRun(pText, Count); }

int16_t printInsertingCR(const char* pStr) {
  int16_t Count = 0;
  for (const char* pRun = pStr;;) {
    const char* p = FindRunEnd(pRun);
    platform_TeletypeRun(pRun, static_cast<uint16_t>(p - pRun));
    Count = static_cast<int16_t>(Count + (p - pRun));
    if (*p == '\0') return Count;
    platform_TeletypeRun("\r\n", 2);
    Count = static_cast<int16_t>(Count + 2);
    pRun = p + 1;
  }
}

}  // namespace korvane
