// The virtual PC's screen (int 10h, function 0Eh teletype, and EEh, a run of characters in one
// call): characters are kept for tests (capture) and/or written to standard output (echo),
// buffered until the next key read, a full buffer, or exit. The per-character step is inline in
// vpcint.h; this file holds the rest.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vpcint.h"

namespace korvane {

tVpcScreen vpc_Screen = {true, false, 0, {}};

namespace {

std::string Captured;
char LastWritten = '\n';  // the last character that reached standard output

void WriteAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // standard output is gone: the text is lost, the program goes on
    p += w, n -= size_t(w);
  }
}

bool IsRawOnTerminal(uint8_t c) { return c == 7 || c == 8 || c == 9 || c == 10 || c == 13; }

// A terminal gets the glyphs as UTF-8 (tabs are kept, for text files); a pipe or file gets the
// bytes as they are, so transcripts and scripts see exactly what the program printed. The BIOS
// teletype acts on bell, backspace, line feed and carriage return and draws every other byte, so
// a file shown with TYPE can never send control sequences to a terminal.
void WriteToScreen(const char* p, size_t n) {
  static const bool IsTerminal = isatty(1) == 1;
  if (n != 0) LastWritten = p[n - 1];
  if (!IsTerminal) return WriteAll(p, n);
  char aOut[3 * sizeof(vpc_Screen.aPending)];
  size_t Len = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = uint8_t(p[i]);
    uint16_t u = vpc_aCodePage437[c];
    if (IsRawOnTerminal(c) || (c >= 0x20 && c < 0x7F)) {
      aOut[Len++] = char(c);
    } else if (u < 0x800) {
      aOut[Len++] = char(0xC0 | (u >> 6));
      aOut[Len++] = char(0x80 | (u & 0x3F));
    } else {
      aOut[Len++] = char(0xE0 | (u >> 12));
      aOut[Len++] = char(0x80 | ((u >> 6) & 0x3F));
      aOut[Len++] = char(0x80 | (u & 0x3F));
    }
    if (Len + 3 > sizeof(aOut)) {
      WriteAll(aOut, Len);
      Len = 0;
    }
  }
  WriteAll(aOut, Len);
}

}  // namespace

void vpc_CaptureChar(char c) { Captured.push_back(c); }

void vpc_TeletypeRun(const char* pText, size_t Count) {
  if (vpc_Screen.IsCapturing) Captured.append(pText, Count);
  if (!vpc_Screen.IsEchoing) return;
  while (Count > 0) {
    size_t Room = sizeof(vpc_Screen.aPending) - vpc_Screen.PendingLen;
    size_t Chunk = Count < Room ? Count : Room;
    memcpy(vpc_Screen.aPending + vpc_Screen.PendingLen, pText, Chunk);
    vpc_Screen.PendingLen += Chunk;
    pText += Chunk, Count -= Chunk;
    if (vpc_Screen.PendingLen == sizeof(vpc_Screen.aPending)) vpc_FlushScreen();
  }
}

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
  WriteToScreen(vpc_Screen.aPending, Len);
}

void vpc_EndScreenLine() {
  vpc_FlushScreen();
  if (LastWritten != '\n') WriteToScreen("\r\n", 2);
}

void vpc_ResetScreen() {
  vpc_FlushScreen();
  vpc_Screen.IsCapturing = true;
  vpc_Screen.IsEchoing = false;
  Captured.clear();
}

}  // namespace korvane
