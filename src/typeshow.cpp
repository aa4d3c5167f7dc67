// TYPE's view of a file. It shows exactly what reading the file with fgets into a 192-byte buffer
// and printing each piece with "%s" shows, at a fraction of the cost: the file comes in blocks of
// whole sectors (one disk transfer each where its clusters follow each other), the pieces are cut
// in the block, and their text is gathered, carriage returns put in, into runs for the screen.
#include "typeshow.h"

#include "conio/conio.h"
#include "stdio/console.h"
#include "stdio/errno.h"
#include "stdlib/stdlib.h"
#include "string/string.h"

namespace korvane {

namespace {

constexpr uint16_t kPieceMax = 191;  // fgets into 192 bytes
constexpr int16_t kPiecesPerPage = 23;
constexpr uint16_t kBlockSize = 4096;  // eight sectors: one transfer
constexpr uint16_t kTextSize = 1024;   // runs for the screen, room for a piece and its CR LF at least
// Without room on the heap: a small block and runs, on the stack.
constexpr uint16_t kSmallBlockSize = 128;
constexpr uint16_t kSmallTextSize = kPieceMax + 2;

struct tTypeView {
  char* pText;  // the text on its way to the screen
  uint16_t TextSize;
  uint16_t TextLen;
  uint16_t PieceLen;  // bytes of the file in the piece being shown
  bool IsCut;         // a zero byte has ended the text of the piece
  int16_t Pieces;     // since the last pause
  bool IsPausing;     // a person reads the screen; a script's keys are the next command lines
};

void FlushText(tTypeView* v) {
  if (v->TextLen != 0) printChars(v->pText, v->TextLen);
  v->TextLen = 0;
}

// Takes one key whole: a cursor or function key comes as 0 and then its scan code, which would
// otherwise land in the next command line as a character.
void WaitForKey() {
  if (getch() == 0) getch();
}

void EndPiece(tTypeView* v) {
  v->PieceLen = 0;
  v->IsCut = false;
  if (++v->Pieces < kPiecesPerPage || !v->IsPausing) return;
  v->Pieces = 0;
  FlushText(v);
  printf("press any key to continue...");
  WaitForKey();
  printf("\n");
}

constexpr uint32_t kElevens = 0x0B0B0B0Bu;
constexpr uint32_t kTopBits = 0x80808080u;

// Whether one of the four bytes of w is below 11, one more than a line feed: the test for a zero
// byte, (w - 0x01010101) & ~w & 0x80808080, moved up to 11.
inline bool HasByteBelow11(uint32_t w) { return ((w - kElevens) & ~w & kTopBits) != 0; }

// Whether one of the 16 bytes of a, b, c and d is below 11. First the cheap half of the test for
// all four words at once, (w - 0x0B0B0B0B) & 0x80808080, which is 0 when every byte is from 11 to
// 138 (text mostly is); the whole test only for what that lets through.
inline bool HasByteBelow11(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if ((((a - kElevens) | (b - kElevens) | (c - kElevens) | (d - kElevens)) & kTopBits) == 0) return false;
  return HasByteBelow11(a) || HasByteBelow11(b) || HasByteBelow11(c) || HasByteBelow11(d);
}

// Copies the characters of p[0..Count) that come before the first line feed or zero byte to
// pOut; returns how many. Sixteen at a time while none of them is below 11 (in text few are),
// then four at a time for the next sixteen, one at a time for four with a byte below 11 among
// them; pOut has room for Count characters.
uint16_t CopyText(const char* p, uint16_t Count, char* pOut) {
  const char* s = p;
  const char* const pEnd = p + Count;
  char* d = pOut;
  for (;;) {
    for (uint16_t Steps = static_cast<uint16_t>((pEnd - s) / 16); Steps != 0; --Steps) {
      uint32_t a, b, c, e;
      __builtin_memcpy(&a, s, 4);  // one load each, whatever the alignment
      __builtin_memcpy(&b, s + 4, 4);
      __builtin_memcpy(&c, s + 8, 4);
      __builtin_memcpy(&e, s + 12, 4);
      if (HasByteBelow11(a, b, c, e)) break;
      __builtin_memcpy(d, &a, 4);
      __builtin_memcpy(d + 4, &b, 4);
      __builtin_memcpy(d + 8, &c, 4);
      __builtin_memcpy(d + 12, &e, 4);
      s += 16;
      d += 16;
    }
    const char* const pStop = pEnd - s < 16 ? pEnd : s + 16;
    while (s < pStop) {
      if (pStop - s >= 4) {
        uint32_t w;
        __builtin_memcpy(&w, s, 4);
        if (!HasByteBelow11(w)) {
          __builtin_memcpy(d, &w, 4);
          s += 4;
          d += 4;
          continue;
        }
      }
      const char* const pByteStop = pStop - s < 4 ? pStop : s + 4;
      for (; s < pByteStop; ++s, ++d) {
        char c = *s;
        if (c == '\n' || c == '\0') return static_cast<uint16_t>(s - p);
        *d = c;
      }
    }
    if (s == pEnd) return Count;
  }
}

// The bytes of p[0..Count) up to and including the first line feed (all of them when none is).
uint16_t BytesThroughLineFeed(const char* p, uint16_t Count) {
  const void* pLineFeed = memchr(p, '\n', Count);
  return pLineFeed != nullptr ? static_cast<uint16_t>(static_cast<const char*>(pLineFeed) - p + 1) : Count;
}

// Shows the next Count bytes of the file, which follow on from those shown before.
void ShowBytes(tTypeView* v, const char* p, uint16_t Count) {
  while (Count > 0) {
    uint16_t Span = static_cast<uint16_t>(kPieceMax - v->PieceLen);
    if (Span > Count) Span = Count;
    uint16_t Used;
    bool IsLineEnd;
    if (v->IsCut) {
      Used = BytesThroughLineFeed(p, Span);
      IsLineEnd = p[Used - 1] == '\n';
    } else {
      uint16_t TextLen = v->TextLen;
      if (v->TextSize - TextLen < Span + 2) {
        FlushText(v);
        TextLen = 0;
      }
      char* pText = v->pText + TextLen;
      Used = CopyText(p, Span, pText);
      IsLineEnd = false;
      if (Used < Span) {
        IsLineEnd = p[Used] == '\n';
        if (IsLineEnd) {
          pText[Used] = '\r';
          pText[Used + 1] = '\n';
          TextLen = static_cast<uint16_t>(TextLen + 2);
        }
        v->IsCut = !IsLineEnd;
        TextLen = static_cast<uint16_t>(TextLen + Used);
        ++Used;
      } else {
        TextLen = static_cast<uint16_t>(TextLen + Used);
      }
      v->TextLen = TextLen;
    }
    v->PieceLen = static_cast<uint16_t>(v->PieceLen + Used);
    p += Used;
    Count = static_cast<uint16_t>(Count - Used);
    if (IsLineEnd || v->PieceLen == kPieceMax) EndPiece(v);
  }
}

// Reads the file in blocks into pBlock[1..BlockSize] and shows them; a short block is the last,
// at the end of the file or at a failure (errno set). fgets meets a read error while it reads the
// byte before it (the last of a sector) and loses that byte with the failing read, so the last
// byte of each block waits in pBlock[0] until the next read has not failed.
void ShowBlocks(tTypeView* v, FILE* pFile, char* pBlock, uint16_t BlockSize) {
  uint16_t Start = 1;  // 0 while pBlock[0] holds a byte waiting to be shown
  for (;;) {
    uint16_t n = _freadsome(pBlock + 1, BlockSize, pFile);
    if (n < BlockSize) {
      uint16_t End = static_cast<uint16_t>(errno != 0 ? n : n + 1);
      if (End > Start) ShowBytes(v, pBlock + Start, static_cast<uint16_t>(End - Start));
      return;
    }
    ShowBytes(v, pBlock + Start, static_cast<uint16_t>(n - Start));
    pBlock[0] = pBlock[n];
    Start = 0;
  }
}

}  // namespace

void TypeShowFile(FILE* pFile) {
  tTypeView View = {};
  View.IsPausing = conio_AreKeysPressedByAPerson() != 0;
  char* pHeap = static_cast<char*>(malloc(1 + kBlockSize + kTextSize));
  char aSmall[1 + kSmallBlockSize + kSmallTextSize];
  char* pBlock = pHeap != nullptr ? pHeap : aSmall;
  uint16_t BlockSize = pHeap != nullptr ? kBlockSize : kSmallBlockSize;
  View.pText = pBlock + 1 + BlockSize;
  View.TextSize = pHeap != nullptr ? kTextSize : kSmallTextSize;
  ShowBlocks(&View, pFile, pBlock, BlockSize);
  // The piece that the end of the file or a read error cut short.
  if (View.PieceLen != 0) EndPiece(&View);
  FlushText(&View);
  free(pHeap);
}

}  // namespace korvane
