// The virtual PC's interrupt dispatcher: int86x on the host. Every call is recorded with its
// registers before and after, so that tests can check what the system asked of the BIOS.
#include <cstdlib>
#include <vector>

#include "vpcint.h"

namespace korvane {

namespace {

std::vector<tVpcCall> Calls;
bool IsRecording = true;

}  // namespace

int16_t int86x(int16_t IntNo, REGS* pInRegs, REGS* pOutRegs, SREGS* pSegRegs) {
  tVpcCall Call{};
  Call.IntNo = IntNo;
  Call.In = *pInRegs;
  Call.SegIn = *pSegRegs;

  REGS r = *pInRegs;
  SREGS s = *pSegRegs;
  r.x.flags = 0x0202;  // interrupts enabled, carry clear
  r.x.cflag = 0;
  switch (IntNo) {
    case 0x10: vpc_Int10(r); break;
    case 0x13: vpc_Int13(r, s, Call); break;
    case 0x16: vpc_Int16(r); break;
    case 0x1A: vpc_Int1A(r); break;
    case 0x21: vpc_Int21(r); break;
    default: vpc_FailWith(r, 0x01); break;
  }

  *pOutRegs = r;
  *pSegRegs = s;
  Call.Out = r;
  Call.SegOut = s;
  if (IsRecording) Calls.push_back(Call);
  return static_cast<int16_t>(r.x.ax);
}

void vpc_SetRecording(bool On) { IsRecording = On; }

const std::vector<tVpcCall>& vpc_Calls() { return Calls; }

void vpc_ClearCalls() { Calls.clear(); }

size_t vpc_CountCalls(int16_t IntNo, int Function) {
  size_t n = 0;
  for (const tVpcCall& c : Calls)
    if (c.IntNo == IntNo && (Function < 0 || c.In.h.ah == Function)) ++n;
  return n;
}

void vpc_Reset() {
  Calls.clear();
  IsRecording = true;
  vpc_ResetDisks();
  vpc_ResetKeyboard();
  vpc_ResetScreen();
  vpc_ResetClock();
}

void vpc_Shutdown() {
  vpc_FlushScreen();
  vpc_RestoreTerminal();
  vpc_SyncImages();
}

}  // namespace korvane
