// The virtual PC's screen (int 10h, function 0Eh teletype): characters are kept for tests
// (capture) and/or written to standard output (echo), buffered until the next key read, a full
// buffer, or exit.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "vpcint.h"

namespace korvane {

namespace {

bool IsCapturing = true;
bool IsEchoing = false;
std::string Captured;
// Echo not yet written: a fixed buffer, so that a character costs a store and no allocation.
constexpr size_t kPendingSize = 4096;
char aPending[kPendingSize];
size_t PendingLen = 0;

void WriteAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // standard output is gone: the text is lost, the program goes on
    p += w, n -= size_t(w);
  }
}

// Out of line, so that a character that only joins the echo buffer costs no more than that.
[[gnu::noinline]] void Capture(char c) { Captured.push_back(c); }
[[gnu::noinline]] void FlushFullBuffer() { vpc_FlushScreen(); }

}  // namespace

void vpc_Int10(REGS& r) {
  if (r.h.ah != 0x0E) return;
  char c = char(r.h.al);
  if (IsCapturing) Capture(c);
  if (IsEchoing) {
    aPending[PendingLen++] = c;
    if (PendingLen == kPendingSize) FlushFullBuffer();
  }
}

void vpc_SetScreenCapture(bool On) { IsCapturing = On; }

void vpc_SetScreenEcho(bool On) {
  static bool IsFlushAtExitSet = false;
  if (On && !IsFlushAtExitSet) {
    IsFlushAtExitSet = true;
    std::atexit(vpc_FlushScreen);  // whatever way the program ends, the text gets out
  }
  if (!On) vpc_FlushScreen();
  IsEchoing = On;
}

const std::string& vpc_ScreenText() { return Captured; }

void vpc_ClearScreenText() { Captured.clear(); }

void vpc_FlushScreen() {
  if (PendingLen == 0) return;
  size_t Len = PendingLen;
  PendingLen = 0;
  WriteAll(aPending, Len);
}

void vpc_ResetScreen() {
  vpc_FlushScreen();
  IsCapturing = true;
  IsEchoing = false;
  Captured.clear();
}

}  // namespace korvane
