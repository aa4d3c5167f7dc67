// KVPROBE.EXE: a small stand-in for the shell that checks the real-mode start-up and the
// platform routines from inside a PC. It links c0, int86x, movedata, the memory routines and
// the start-up's rules (src/startup), and prints one line per check through int 10h, so
// that a test reading the serial console can compare them. It echoes keys until Enter, then
// returns from main; the exit handler prints a line.
//
// Then it starts itself once more the way DOS starts a program: with a program segment prefix
// and an environment block of its own making, an int 21h handler that counts disk resets and
// reports the terminate call, and no marker. The second run shows what the start-up made of it.
#include <cstddef>
#include <cstdint>

#include "conio/int86x.h"
#include "platform.h"
#include "biosput.h"
#include "startup/startup.h"

extern "C" uint8_t _heapbase[];
extern "C" char kv_dgroup_paras[];  // linker symbol: the data segment's paragraph in the module
extern "C" void* memcpy(void*, const void*, size_t);
extern "C" void* memmove(void*, const void*, size_t);
extern "C" void* memset(void*, int, size_t);
extern "C" int memcmp(const void*, const void*, size_t);

// Interrupt handlers the probe installs to see what int86x passes and returns. The first adds
// 1 to AX..DI, swaps DS and ES (each plus 1) and returns with the carry set. The second returns
// as DOS's absolute disk read and write (25h, 26h) do: with RETF, leaving the flags on the stack.
__asm__(".text\n"
        "kv_probe_int60:\n"
        "  incw %ax\n incw %bx\n incw %cx\n incw %dx\n incw %si\n incw %di\n"
        "  pushw %ds\n pushw %es\n popw %ds\n popw %es\n"
        "  pushw %ax\n movw %ds, %ax\n incw %ax\n movw %ax, %ds\n"
        "  movw %es, %ax\n incw %ax\n movw %ax, %es\n popw %ax\n"
        "  pushw %bp\n movw %sp, %bp\n orw $1, 6(%bp)\n popw %bp\n"
        "  iretw\n"
        "kv_probe_int25:\n"
        "  movw $0x2525, %bx\n"
        "  stc\n"
        "  lretw\n");
extern "C" char kv_probe_int60[], kv_probe_int25[];

// DOS for the second start: 0Dh (disk reset) is counted, 4Ch (terminate) reported.
__asm__(".text\n"
        "kv_probe_int21:\n"
        "  cmpb $0x0D, %ah\n"
        "  jne 1f\n"
        "  incw kv_probe_dos_resets\n"
        "  iretw\n"
        "1:\n"
        "  movw %ax, kv_probe_dos_call\n"
        "  sti\n"
        "  calll kv_probe_dos_terminate\n");
extern "C" {
extern char kv_probe_int21[];
uint16_t kv_probe_dos_resets;
uint16_t kv_probe_dos_call;
[[noreturn]] void kv_probe_dos_terminate();
}

namespace korvane {

void _atexitIterator();

namespace {

struct Big {
  uint8_t a[40];
};

Big MakeBig(uint8_t seed) {
  Big b;
  for (int i = 0; i < 40; ++i) b.a[i] = static_cast<uint8_t>(seed + i);
  return b;
}

int16_t Runs;

// Starts the program at its entry as DOS would: ES the program segment prefix, whose word 2Ch
// names an environment block that ends in the program's path (with a lower-case drive letter),
// and no marker: SI and DI hold its low and middle words, BP not its high word, so that only
// all 48 bits make a booted start.
[[noreturn]] void StartLikeDos() {
  const tSegment psp = 0x0500, env = 0x0510;
  static const char envBlock[] = "PATH=A:\\\0COMSPEC=C:\\CMD.EXE\0\0\1\0c:\\KORVANE.EXE";
  uint8_t prefix[0x40] = {};
  prefix[0x2C] = static_cast<uint8_t>(env);
  prefix[0x2D] = static_cast<uint8_t>(env >> 8);
  movedata(DataSegment(), FP_OFF(prefix), psp, 0, sizeof prefix);
  movedata(DataSegment(), FP_OFF(envBlock), env, 0, sizeof envBlock);
  uint16_t cs;
  __asm__ volatile("movw %%cs, %0" : "=r"(cs));
  uint16_t vec21[2] = {FP_OFF(kv_probe_int21), cs};
  movedata(DataSegment(), FP_OFF(vec21), 0, 0x21 * 4, 4);
  __asm__ volatile("movw %0, %%es\n movw %1, %%si\n movw %2, %%di\n xorw %%bp, %%bp\n"
                   "pushw %%cs\n pushw $0\n lretw" ::"r"(psp),
                   "i"(kBootMarkerSI), "i"(kBootMarkerDI)
                   : "memory");
  __builtin_unreachable();
}

void HostedRun() {
  uint16_t ds, es, ss;
  __asm__ volatile("movw %%ds, %0; movw %%es, %1; movw %%ss, %2" : "=r"(ds), "=r"(es), "=r"(ss));
  Puts("KVPROBE again\n");
  Puts(IsLoadedByBootsector ? "start booted\n" : "start hosted\n");
  Puts("hint ");
  PutHex(FATBootDiskHint, 4);
  Puts("\ndos disk resets ");
  PutHex(kv_probe_dos_resets, 1);
  Puts(ds == es && ds == ss ? "\nsegments ds=es=ss\n" : "\nsegments differ\n");
}

}  // namespace

int16_t main() {
  if (++Runs == 2) {
    HostedRun();
    return 1;  // the start-up hands main's result to DOS's terminate
  }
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

  // What the boot loader hands over: the data segment at its relocated place after the code,
  // with 64 KB of memory below the end of conventional memory (int 12h) and clear of the boot
  // sector at 0000:7C00.
  uint16_t cs;
  __asm__ volatile("movw %%cs, %0" : "=r"(cs));
  REGS in, out;
  SREGS s;
  s.ds = s.es = DataSegment();
  in.x.ax = 0;
  uint16_t kb = static_cast<uint16_t>(int86x(0x12, &in, &out, &s));
  uint32_t dataStart = static_cast<uint32_t>(ds) << 4, dataEnd = dataStart + 0x10000;
  Puts(ds - cs == FP_OFF(kv_dgroup_paras) ? "data segment relocated" : "data segment not relocated");
  Puts(dataEnd <= static_cast<uint32_t>(kb) << 10 && dataStart >= 0x7E00 ? ", 64 KB free\n" : ", 64 KB not free\n");

  // int86x: a service that returns values in several registers and the carry flag
  in.x.ax = 0x0800;  // int 13h 08h: parameters of the drive we booted from
  in.x.dx = boot[0x24];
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

  // int86x with every register: a handler of our own on vectors 60h, 25h and 26h.
  uint16_t vec60[2] = {FP_OFF(kv_probe_int60), cs}, vec25[2] = {FP_OFF(kv_probe_int25), cs};
  movedata(DataSegment(), FP_OFF(vec60), 0, 0x60 * 4, 4);
  movedata(DataSegment(), FP_OFF(vec25), 0, 0x25 * 4, 4);
  movedata(DataSegment(), FP_OFF(vec25), 0, 0x26 * 4, 4);
  in.x.ax = 0x1000;
  in.x.bx = 0x2000;
  in.x.cx = 0x3000;
  in.x.dx = 0x4000;
  in.x.si = 0x5000;
  in.x.di = 0x6000;
  s.ds = 0x0111;
  s.es = 0x0222;
  ax = int86x(0x60, &in, &out, &s);
  Puts("int60 ");
  const uint16_t got[] = {
      static_cast<uint16_t>(ax), out.x.ax, out.x.bx, out.x.cx, out.x.dx, out.x.si, out.x.di, s.es, s.ds};
  for (uint16_t v : got) {
    PutHex(v, 4);
    Put(' ');
  }
  Puts("cf ");
  PutHex(out.x.cflag, 1);
  Puts(DataSegment() == ds ? " ds kept\n" : " ds lost\n");
  const int16_t dosDisk[] = {0x25, 0x26};
  for (int16_t n : dosDisk) {
    s.ds = s.es = DataSegment();
    out.x.bx = 0;
    int86x(n, &in, &out, &s);
    Puts("int");
    PutHex(static_cast<uint16_t>(n), 2);
    Puts(" bx ");
    PutHex(out.x.bx, 4);
    Puts(" cf ");
    PutHex(out.x.cflag, 1);
    Puts("\n");
  }

  Big b1 = MakeBig(3), b2 = b1;  // a structure returned and copied in 32-bit address code
  Puts(b2.a[39] == 42 && b2.a[0] == 3 ? "struct copy ok\n" : "struct copy bad\n");

  // The routines g++ may call, on overlapping and unequal buffers; called through volatile
  // pointers so that the compiler cannot expand them inline.
  void* (*volatile pCpy)(void*, const void*, size_t) = memcpy;
  void* (*volatile pMove)(void*, const void*, size_t) = memmove;
  void* (*volatile pSet)(void*, int, size_t) = memset;
  int (*volatile pCmp)(const void*, const void*, size_t) = memcmp;
  char m[12];
  Puts(pCpy(m, "abcdefghij", 11) == m ? "memcpy " : "memcpy bad ");
  Puts(m);
  Puts(pMove(m + 2, m, 6) == m + 2 ? " memmove " : " memmove bad ");  // upwards: ababcdefij
  char up = m[7];
  pMove(m, m + 3, 5);  // downwards: bcdefdefij
  Puts(m);
  Put(' ');
  Put(up);
  Puts(pSet(m, 'z', 3) == m ? " memset " : " memset bad ");
  m[3] = 0;
  Puts(m);
  int lt = pCmp("abc", "abd", 3), eq = pCmp("abc", "abc", 3), gt = pCmp("b\xff", "b\x01", 2), none = pCmp("a", "b", 0);
  Puts(lt < 0 && eq == 0 && gt > 0 && none == 0 ? " memcmp ok\n" : " memcmp bad\n");

  // movedata copies forward, byte by byte: onto an overlapping area above, the first byte spreads.
  char ov[] = "abcdefg";
  movedata(DataSegment(), FP_OFF(ov), DataSegment(), FP_OFF(ov + 1), 5);
  Puts("movedata ");
  Puts(ov);
  Puts("\n");

  Puts("heapbase ");
  PutHex(FP_OFF(_heapbase), 4);
  uint8_t* heap;
  uint16_t heapSize;
  platform_HeapRegion(&heap, &heapSize);
  Puts(heap == _heapbase ? " heap from heapbase to " : " heap elsewhere to ");
  PutHex(static_cast<uint32_t>(FP_OFF(heap)) + heapSize, 5);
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

void _atexitIterator() {
  Puts("exit handlers ran\n");
  if (Runs == 1) StartLikeDos();
}

}  // namespace korvane

void kv_probe_dos_terminate() {
  korvane::Puts("dos call ");
  korvane::PutHex(kv_probe_dos_call, 4);
  korvane::Puts("\n");
  for (;;) __asm__ volatile("hlt");
}
