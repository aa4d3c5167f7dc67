// KVPROBE.EXE: a small stand-in for the shell that checks the real-mode start-up and the
// platform routines from inside a PC. It links c0, int86x, movedata, the memory routines and
// the start-up's rules (src/startup), and prints one line per check through int 10h, so
// that a test reading the serial console can compare them. It echoes keys until Enter, then
// returns from main; the exit handler prints the last line.
#include <cstdint>

#include "conio/int86x.h"
#include "platform.h"
#include "startup/startup.h"

extern "C" uint8_t _heapbase[];

namespace korvane {

void _atexitIterator();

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

void Puts(const char* p) {
  for (; *p; ++p) {
    if (*p == '\n') Put('\r');
    Put(*p);
  }
}

void PutHex(uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) Put("0123456789ABCDEF"[(v >> (i * 4)) & 15]);
}

struct Big {
  uint8_t a[40];
};

Big MakeBig(uint8_t seed) {
  Big b;
  for (int i = 0; i < 40; ++i) b.a[i] = static_cast<uint8_t>(seed + i);
  return b;
}

}  // namespace

int16_t main() {
  Puts("KVPROBE\n");
  Puts(IsLoadedByBootsector ? "start booted\n" : "start hosted\n");
  Puts("hint ");
  PutHex(FATBootDiskHint, 4);
  Puts("\n");

  uint16_t ds, es, ss;
  __asm__ volatile("movw %%ds, %0; movw %%es, %1; movw %%ss, %2" : "=r"(ds), "=r"(es), "=r"(ss));
  Puts(ds == es && ds == ss ? "segments ds=es=ss\n" : "segments differ\n");

  uint8_t boot[512];
  movedata(0, 0x7C00, DataSegment(), FP_OFF(boot), sizeof boot);
  Puts("bootsector ");
  PutHex(boot[510] | (boot[511] << 8), 4);
  Puts(" drive ");
  PutHex(boot[0x24], 2);
  Puts("\n");

  // int86x: a service that returns values in several registers and the carry flag
  REGS in, out;
  SREGS s;
  s.ds = s.es = DataSegment();
  in.x.ax = 0x0800;  // int 13h 08h: drive parameters of the first floppy
  in.x.dx = 0x0000;
  in.x.di = 0;
  int16_t ax = int86x(0x13, &in, &out, &s);
  Puts("int13h/08 cf ");
  PutHex(out.x.cflag, 1);
  Puts(" ax=ret ");
  Puts(static_cast<uint16_t>(ax) == out.x.ax ? "yes" : "no");
  Puts(" cx ");
  PutHex(out.x.cx, 4);
  Puts(" dh ");
  PutHex(out.h.dh, 2);
  Puts("\n");
  in.x.ax = 0x0200;  // reading from a drive that does not exist sets the carry flag
  in.x.cx = 0x0001;
  in.x.dx = 0x0070;
  in.x.bx = FP_OFF(boot);
  out.x.cflag = 7;
  int86x(0x13, &in, &out, &s);
  Puts("int13h/02 bad drive cf ");
  PutHex(out.x.cflag, 1);
  Puts(" flags&1 ");
  PutHex(out.x.flags & 1, 1);
  Puts("\n");

  Big b1 = MakeBig(3), b2 = b1;  // structure copies go through memcpy
  Puts(b2.a[39] == 42 && b2.a[0] == 3 ? "memcpy ok\n" : "memcpy bad\n");

  Puts("heapbase ");
  PutHex(FP_OFF(_heapbase), 4);
  Puts("\n");

  uint32_t esp;
  __asm__ volatile("movl %%esp, %0" : "=r"(esp));
  Puts(esp > 0xE000 && esp < 0x10000 ? "stack top ok\n" : "stack top bad\n");

  Puts("keys: ");
  for (;;) {
    in.x.ax = 0;
    int86x(0x16, &in, &out, &s);
    if (out.h.al == '\r') break;
    Put(static_cast<char>(out.h.al));
  }
  Puts("\n");
  return 0;
}

void _atexitIterator() { Puts("exit handlers ran\n"); }

}  // namespace korvane
