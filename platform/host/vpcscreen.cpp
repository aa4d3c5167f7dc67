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

// What a PC's screen shows for each byte: the code page 437 glyph, in Unicode. The BIOS teletype
// acts on bell, backspace, line feed and carriage return and draws every other byte, so a file
// shown with TYPE can never send control sequences to a terminal.
const uint16_t aCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool IsRawOnTerminal(uint8_t c) { return c == 7 || c == 8 || c == 9 || c == 10 || c == 13; }

// A terminal gets the glyphs as UTF-8 (tabs are kept, for text files); a pipe or file gets the
// bytes as they are, so transcripts and scripts see exactly what the program printed.
void WriteToScreen(const char* p, size_t n) {
  static const bool IsTerminal = isatty(1) == 1;
  if (n != 0) LastWritten = p[n - 1];
  if (!IsTerminal) return WriteAll(p, n);
  char aOut[3 * sizeof(vpc_Screen.aPending)];
  size_t Len = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = uint8_t(p[i]);
    uint16_t u = aCodePage437[c];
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
