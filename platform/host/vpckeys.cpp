// The virtual PC's keyboard (int 16h, function 00h): keys fed by tests first, then standard
// input. Bytes become BIOS key events as a PC keyboard would give them: Enter and LF (and a CR LF
// pair) are 13, DEL is 8, the escape sequences of cursor and function keys are 0 plus the key's
// scan code; at a terminal, which speaks UTF-8 as the screen does, a character becomes the code
// page 437 byte the screen shows it with. A terminal is put into raw mode on the first read and
// restored on every exit path.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>

#include "vpcint.h"

namespace korvane {

namespace {

struct tKey {
  uint8_t Ascii, Scan;
};

std::deque<tKey> Keys;
bool IsStdinUsed = false;
bool IsStdinEnded = false;
bool IsEndedAtTerminal = false;  // by Ctrl-C or Ctrl-D
tVpcEndOfInputFxn pEndOfInputHook = nullptr;
std::string StdinBytes;  // read from standard input, not yet turned into keys

bool IsTerminalRaw = false;
bool IsRawModeTried = false;  // on the first read of a terminal
bool IsTerminalKnown = false;
bool IsTerminal = false;  // standard input is a terminal
struct termios SavedTerminal;

// Asked once: what standard input is does not change while the program runs.
bool IsStdinTerminal() {
  if (!IsTerminalKnown) {
    IsTerminalKnown = true;
    IsTerminal = isatty(0) == 1;
  }
  return IsTerminal;
}

// Scan codes of the keys that terminals send as escape sequences.
const uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kHome = 0x47, kEnd = 0x4F, kIns = 0x52,
              kDel = 0x53, kPgUp = 0x49, kPgDn = 0x51, kF1 = 0x3B, kF6 = 0x40, kF11 = 0x85, kF12 = 0x86;

uint8_t ScanOfCursorLetter(char c) {
  switch (c) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

uint8_t ScanOfTildeCode(int n) {
  switch (n) {
    case 1:
    case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4:
    case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return uint8_t(kF1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return uint8_t(kF6 + (n - 17));
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// Stores k as the key the bytes make and returns how many bytes made it.
size_t Made(tKey* pKey, tKey k, size_t Consumed) {
  *pKey = k;
  return Consumed;
}

// The key ASCII's substitute character (SUB) makes: what a terminal sends that code page 437
// cannot show arrives as it, one key that is in no name (a short name holds no control byte).
const tKey kSubstitute = {0x1A, 0};

// The byte that code page 437 draws Character with, or SUB. The glyphs of backspace and carriage
// return are left out: those bytes would act as their keys.
uint8_t ByteOfCharacter(uint32_t Character) {
  for (int b = 1; b < 256; ++b)
    if (vpc_aCodePage437[b] == Character && b != 8 && b != 13) return uint8_t(b);
  return kSubstitute.Ascii;
}

// A character a UTF-8 terminal sent, from its first byte on (at least 80h): as the byte code page
// 437 draws it with, as the screen shows it. Bytes that are no UTF-8 character (a lone
// continuation byte, a sequence cut short or too long for its value) are one SUB key each run.
// Returns 0 while the rest of a character may still come.
size_t TranslateUtf8(const std::string& s, bool IsFinal, tKey* pKey) {
  uint8_t c = uint8_t(s[0]);
  size_t Len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (Len == 0) return Made(pKey, kSubstitute, 1);
  size_t Have = 1;
  while (Have < Len && Have < s.size() && (uint8_t(s[Have]) & 0xC0) == 0x80) ++Have;
  if (Have < Len) {
    if (Have == s.size() && !IsFinal) return 0;
    return Made(pKey, kSubstitute, Have);
  }
  uint32_t Character = c & (0x7Fu >> Len);
  for (size_t i = 1; i < Len; ++i) Character = (Character << 6) | (uint8_t(s[i]) & 0x3Fu);
  const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};  // a shorter form would do below these
  if (Character < kLeast[Len]) return Made(pKey, kSubstitute, Len);
  return Made(pKey, {ByteOfCharacter(Character), 0}, Len);
}

// Turns the bytes at the front of s into at most one key. Returns the bytes consumed, 0 when more
// bytes are needed to decide (only while !IsFinal). *pHasKey is false for a sequence that names
// no known key (it is dropped).
size_t TranslateOne(const std::string& s, bool IsFinal, tKey* pKey, bool* pHasKey) {
  *pHasKey = true;
  uint8_t c = uint8_t(s[0]);
  if (c == '\r') {
    if (s.size() == 1 && !IsFinal && !IsTerminal) return 0;
    *pKey = {13, 0x1C};
    return s.size() > 1 && s[1] == '\n' ? 2 : 1;
  }
  if (c == '\n') return Made(pKey, {13, 0x1C}, 1);
  if (c == 0x7F || c == 0x08) return Made(pKey, {8, 0x0E}, 1);
  if (c == '\t') return Made(pKey, {9, 0x0F}, 1);
  if (c >= 0x80 && IsTerminal) return TranslateUtf8(s, IsFinal, pKey);
  if (c != 0x1B) return Made(pKey, {c, 0}, 1);

  const tKey Escape = {0x1B, 0x01};
  if (s.size() == 1) return IsFinal ? Made(pKey, Escape, 1) : 0;
  if (s[1] == 'O') {
    if (s.size() == 2) return IsFinal ? Made(pKey, Escape, 1) : 0;
    uint8_t Scan = ScanOfCursorLetter(s[2]);
    *pHasKey = Scan != 0;
    *pKey = {0, Scan};
    return 3;
  }
  if (s[1] != '[') return Made(pKey, Escape, 1);
  if (s.size() >= 3 && s[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (s.size() == 3) return IsFinal ? Made(pKey, Escape, 1) : 0;
    char l = s[3];
    *pHasKey = l >= 'A' && l <= 'E';
    *pKey = {0, uint8_t(kF1 + (l - 'A'))};
    return 4;
  }
  size_t i = 2;
  int First = 0;  // only the first parameter names the key; modifiers are ignored
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (First < 1000) First = First * 10 + (s[i] - '0');
    ++i;
  }
  while (i < s.size() && uint8_t(s[i]) >= 0x30 && uint8_t(s[i]) <= 0x3F) ++i;
  if (i == s.size()) return IsFinal ? Made(pKey, Escape, 1) : 0;
  char Final = s[i];
  uint8_t Scan = Final == '~' ? ScanOfTildeCode(First) : ScanOfCursorLetter(Final);
  *pHasKey = Scan != 0;
  *pKey = {0, Scan};
  return i + 1;
}

// Moves every key that the bytes decide into the queue.
void TranslateBytes(std::string& Bytes, bool IsFinal) {
  while (!Bytes.empty()) {
    tKey k;
    bool HasKey;
    size_t n = TranslateOne(Bytes, IsFinal, &k, &HasKey);
    if (n == 0) return;
    if (HasKey) Keys.push_back(k);
    Bytes.erase(0, n);
  }
}

void OnFatalSignal(int Sig) {
  vpc_RestoreTerminal();
  std::signal(Sig, SIG_DFL);
  std::raise(Sig);
}

void MakeTerminalRaw() {
  if (IsTerminalRaw || tcgetattr(0, &SavedTerminal) != 0) return;
  struct termios t = SavedTerminal;
  t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
  t.c_iflag &= ~tcflag_t(ICRNL | INLCR | IXON);
  t.c_oflag &= ~tcflag_t(OPOST);  // the system writes its own CR LF, as to a PC screen
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSAFLUSH, &t) != 0) return;
  IsTerminalRaw = true;
  std::atexit(vpc_RestoreTerminal);
  for (int Sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) std::signal(Sig, OnFatalSignal);
  // the image mappings need their SIGBUS handler in front of this one, which it hands on to
  vpc_ReclaimBusHandler();
}

enum tRead { rd_DATA, rd_TIMEOUT, rd_END };

// Waits at most Ms milliseconds (-1: for ever) for bytes from standard input and appends them.
tRead ReadStdin(int Ms) {
  if (Ms >= 0) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, Ms) == 0) return rd_TIMEOUT;
  }
  char Buf[256];
  for (;;) {
    ssize_t n = read(0, Buf, sizeof Buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return rd_END;
    StdinBytes.append(Buf, size_t(n));
    return rd_DATA;
  }
}

// Ctrl-C or Ctrl-D typed at a terminal end the input like the end of a file.
bool TakeTerminalEnd() {
  if (!IsTerminal) return false;
  for (size_t i = 0; i < StdinBytes.size(); ++i) {
    if (StdinBytes[i] == 3 || StdinBytes[i] == 4) {
      StdinBytes.erase(i);
      IsEndedAtTerminal = true;
      return true;
    }
  }
  return false;
}

// Fills the queue from standard input; false when input has ended and nothing is queued.
bool FillFromStdin() {
  if (!IsRawModeTried) {
    IsRawModeTried = true;
    if (IsStdinTerminal()) MakeTerminalRaw();
  }
  while (Keys.empty()) {
    if (IsStdinEnded) {
      TranslateBytes(StdinBytes, true);
      return !Keys.empty();
    }
    // Bytes left over do not decide a key yet (a CR that may start CR LF, the start of an escape
    // sequence). A terminal or a program sends a sequence at once, so what has not followed
    // after a short wait belongs to no sequence.
    tRead r = ReadStdin(StdinBytes.empty() ? -1 : 50);
    if (r == rd_END || (r == rd_DATA && TakeTerminalEnd())) IsStdinEnded = true;
    TranslateBytes(StdinBytes, IsStdinEnded || r == rd_TIMEOUT);
  }
  return true;
}

}  // namespace

void vpc_Int16(REGS& r) {
  if (r.h.ah == kVpcKeySource) {
    r.h.al = !IsStdinUsed || IsStdinTerminal() ? 1 : 0;
    return;
  }
  if (r.h.ah != 0x00 && r.h.ah != 0x10) return vpc_FailWith(r, 0x01);
  vpc_NoteKeyWait();
  if (Keys.empty() && IsStdinUsed) {
    vpc_FlushScreen();
    FillFromStdin();
  }
  if (Keys.empty()) {
    // The user's own prompt comes next on the terminal: it must start on a line of its own.
    if (IsEndedAtTerminal) vpc_EndScreenLine();
    if (pEndOfInputHook != nullptr) pEndOfInputHook();
    r.x.ax = 0;
    return;
  }
  tKey k = Keys.front();
  Keys.pop_front();
  r.h.al = k.Ascii;
  r.h.ah = k.Scan;
}

void vpc_FeedKeys(const std::string& Bytes) {
  std::string s = Bytes;
  TranslateBytes(s, true);
}

void vpc_FeedKeyEvent(uint8_t Ascii, uint8_t Scan) { Keys.push_back({Ascii, Scan}); }

size_t vpc_PendingKeys() { return Keys.size(); }

void vpc_UseStandardInput(bool On) { IsStdinUsed = On; }

void vpc_SetEndOfInputHook(tVpcEndOfInputFxn pHook) { pEndOfInputHook = pHook; }

void vpc_ResetKeyboard() {
  Keys.clear();
  IsStdinUsed = false;
  pEndOfInputHook = nullptr;
}

void vpc_RestoreTerminal() {
  if (!IsTerminalRaw) return;
  tcsetattr(0, TCSAFLUSH, &SavedTerminal);
  IsTerminalRaw = false;
}

}  // namespace korvane
