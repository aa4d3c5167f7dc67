// The virtual PC's screen (int 10h, function 0Eh teletype): characters are kept for tests
// (capture) and/or written to standard output (echo), buffered until the next key read, a full
// buffer, or exit. The per-character step is inline in vpcint.h; this file holds the rest.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "vpcint.h"

namespace korvane {

tVpcScreen vpc_Screen = {true, false, 0, {}};

namespace {

std::string Captured;

void WriteAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // standard output is gone: the text is lost, the program goes on
    p += w, n -= size_t(w);
  }
}

}  // namespace

void vpc_CaptureChar(char c) { Captured.push_back(c); }

void vpc_SetScreenCapture(bool On) { vpc_Screen.IsCapturing = On; }

void vpc_SetScreenEcho(bool On) {
  static bool IsFlushAtExitSet = false;
  if (On && !IsFlushAtExitSet) {
    IsFlushAtExitSet = true;
    std::atexit(vpc_FlushScreen);  // whatever way the program ends, the text gets out
  }
  if (!On) vpc_FlushScreen();
  vpc_Screen.IsEchoing = On;
}

const std::string& vpc_ScreenText() { return Captured; }

void vpc_ClearScreenText() { Captured.clear(); }

void vpc_FlushScreen() {
  if (vpc_Screen.PendingLen == 0) return;
  size_t Len = vpc_Screen.PendingLen;
  vpc_Screen.PendingLen = 0;
  WriteAll(vpc_Screen.aPending, Len);
}

void vpc_ResetScreen() {
  vpc_FlushScreen();
  vpc_Screen.IsCapturing = true;
  vpc_Screen.IsEchoing = false;
  Captured.clear();
}

}  // namespace korvane
