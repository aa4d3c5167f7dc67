// Screen output of the pc test programs (KVPROBE.EXE, KVCROSS.EXE) straight through the BIOS
// teletype, int 10h 0Eh, so that what they show does not depend on the C library they test. The
// functions have internal linkage: each program, and each code segment of one, keeps its own
// copy.
#pragma once

#include <cstdint>

#include "conio/int86x.h"
#include "platform.h"

namespace korvane {
namespace {

void Put(char c) {
  REGS r;
  SREGS s;
  s.ds = s.es = DataSegment();
  r.h.ah = 0x0E;
  r.h.al = static_cast<uint8_t>(c);
  r.h.bl = 0;
  int86x(0x10, &r, &r, &s);
}

// A line feed goes out as carriage return and line feed, as on the shell's screen.
void Puts(const char* p) {
  for (; *p; ++p) {
    if (*p == '\n') Put('\r');
    Put(*p);
  }
}

void PutHex(uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) Put("0123456789ABCDEF"[(v >> (i * 4)) & 15]);
}

}  // namespace
}  // namespace korvane
