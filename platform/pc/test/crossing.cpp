// KVCROSS.EXE: checks the calls between the two code segments from inside a PC (see crossing.h).
// The first segment calls into the second with arguments of every width, pointers into the data
// segment, a record and a 64-bit value returned; the registers the convention preserves must
// survive the way there and back; a callback from the second segment into the first calls into
// the second again; an interrupt handler of the first segment counts timer ticks while the second
// spins, and the second calls the BIOS through int86x of the first. A table of the first code
// segment (KV_CODE_TEXT) is read into the data segment. Last, crossings nested deeper
// than the thunks keep return addresses for must stop the program with its message. One line per
// check through int 10h, read by tests/pc/pc_crossing_test.cpp over the serial console.
#include "conio/int86x.h"
#include "platform.h"
#include "biosput.h"
#include "test/crossing.h"

// The user timer tick (int 1Ch, called by the BIOS's IRQ 0 handler): counts in the data segment,
// which is SS whatever code was interrupted.
__asm__(".text\n"
        "kv_cross_int1c:\n"
        "  pushw %ds\n pushw %ss\n popw %ds\n"
        "  incw kv_cross_ticks\n"
        "  popw %ds\n"
        "  iretw\n");

// Calls kv_cross_plain in the second segment with EBX, ESI, EDI and EBP set to patterns, and
// answers 1 when all four and the result came back as they should.
__asm__(".text\n"
        "kv_cross_regs:\n"
        "  pushl %ebp\n pushl %ebx\n pushl %esi\n pushl %edi\n"
        "  movl $0x11112222, %ebx\n movl $0x33334444, %esi\n"
        "  movl $0x55556666, %edi\n movl $0x77778888, %ebp\n"
        "  pushl $0x0BADF00D\n"
        "  calll kv_cross_plain\n"
        "  addl $4, %esp\n"
        "  cmpl $0x0BADF00E, %eax\n jne 1f\n"
        "  cmpl $0x11112222, %ebx\n jne 1f\n cmpl $0x33334444, %esi\n jne 1f\n"
        "  cmpl $0x55556666, %edi\n jne 1f\n cmpl $0x77778888, %ebp\n jne 1f\n"
        "  movl $1, %eax\n jmp 2f\n"
        "1: xorl %eax, %eax\n"
        "2: popl %edi\n popl %esi\n popl %ebx\n popl %ebp\n"
        "  retl\n");

extern "C" {
extern char kv_cross_int1c[];
volatile uint16_t kv_cross_ticks;
uint32_t kv_cross_regs();
}

namespace korvane {

void _atexitIterator() {}

namespace {

char aSeen[80];  // what the second segment writes, in the data segment's static data

// A table kept in the first code segment, not in the data segment.
KV_CODE_TEXT const char aCodeText[] = "read from the first code segment";

// Called from the second segment through KV_FAR_CALLBACK; goes back into it while Depth is not 0.
uint16_t CrossBack(uint16_t Depth) {
  Put('0' + Depth);
  Put(' ');
  return Depth == 0 ? 0 : Cross_Down(KV_FAR_CALLBACK(CrossBack), static_cast<uint16_t>(Depth - 1));
}

}  // namespace

int16_t main() {
  Puts("KVCROSS\n");
  Puts("no arguments ");
  PutHex(Cross_NoArgs(), 4);

  int32_t Sum = Cross_Widths(-2, 0xFE, -300, 0xFD00, -70000, 0xFFFEEEDD, "text", aSeen);
  Puts("\nwidths ");
  Puts(aSeen);
  Puts(" sum ");
  PutHex(static_cast<uint32_t>(Sum), 8);

  char aOnStack[8] = "stack";
  tCrossRecord Record = Cross_Record(0xBEEF, 0x12345678, aOnStack);
  Puts("\nrecord ");
  PutHex(Record.Word, 4);
  Put(' ');
  PutHex(Record.Long, 8);
  Put(' ');
  Puts(Record.aText);

  char aText[sizeof aCodeText];
  platform_CopyCodeText(aText, aCodeText, sizeof aText);
  Puts("\ncode text ");
  Puts(aText);

  uint64_t Wide = Cross_Wide(0x01234567, 0x89ABCDEF);
  Puts("\nwide ");
  PutHex(static_cast<uint32_t>(Wide >> 32), 8);
  Put(' ');
  PutHex(static_cast<uint32_t>(Wide), 8);

  Puts(kv_cross_regs() == 1 ? "\nregisters kept" : "\nregisters lost");

  Puts("\ncallback ");
  uint16_t Depths = Cross_Down(KV_FAR_CALLBACK(CrossBack), 3);
  Puts("sum ");
  PutHex(Depths, 4);

  // Timer ticks counted by the first segment's handler while the second spins.
  uint16_t cs;
  __asm__ volatile("movw %%cs, %0" : "=r"(cs));
  uint16_t aOld[2], aNew[2] = {FP_OFF(kv_cross_int1c), cs};
  movedata(0, 0x1C * 4, DataSegment(), FP_OFF(aOld), 4);
  movedata(DataSegment(), FP_OFF(aNew), 0, 0x1C * 4, 4);
  uint32_t Turns = Cross_WaitTicks(&kv_cross_ticks, 3, 0x7FFFFFFF);
  movedata(DataSegment(), FP_OFF(aOld), 0, 0x1C * 4, 4);
  Puts(Turns != 0 ? "\nticks counted while the second segment ran" : "\nno ticks while the second segment ran");

  uint16_t Carry = 2;
  uint32_t Before = Cross_BiosTicks(&Carry);
  uint32_t After = Cross_BiosTicks(&Carry);
  Puts("\nint 1Ah from the second segment cf ");
  PutHex(Carry, 1);
  Puts(After >= Before && After - Before < 0x100 ? " ticks ok" : " ticks bad");

  // The thunks keep 8 return addresses per segment: Cross_Down(7) nests 8 crossings each way,
  // Cross_Down(8) one more, which must stop the program.
  Puts("\nnested ");
  Cross_Down(KV_FAR_CALLBACK(CrossBack), 7);
  Puts("\nnested ");
  Cross_Down(KV_FAR_CALLBACK(CrossBack), 8);
  Puts("\nnot stopped\n");
  return 0;
}

}  // namespace korvane
