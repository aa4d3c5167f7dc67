// The virtual PC's interrupt dispatcher: int86x on the host. Every call is recorded with its
// registers before and after, so that tests can check what the system asked of the BIOS.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "vpcint.h"

namespace korvane {

namespace {

std::vector<tVpcCall> Calls;
bool IsRecording = true;
int16_t RecordedIntNo = -1;  // -1: every interrupt
tVpcInterceptFxn Interceptor;

bool IsRecorded(int16_t IntNo) { return IsRecording && (RecordedIntNo < 0 || RecordedIntNo == IntNo); }

void Dispatch(int16_t IntNo, REGS& r, SREGS& s, tVpcCall& Call) {
  switch (IntNo) {
    case 0x10: return vpc_Int10(r, s);
    case 0x13: return vpc_Int13(r, s, Call);
    case 0x16: return vpc_Int16(r);
    case 0x1A: return vpc_Int1A(r);
    case 0x21: return vpc_Int21(r);
    default: return vpc_FailWith(r, 0x01);
  }
}

// A recorded or intercepted call: registers copied into the record before and after. Kept out of
// line so that the teletype path stays a leaf.
[[gnu::noinline]] int16_t RecordedInt86x(int16_t IntNo, REGS* pInRegs, REGS* pOutRegs, SREGS* pSegRegs) {
  tVpcCall Call{};
  Call.IntNo = IntNo;
  Call.In = *pInRegs;
  Call.SegIn = *pSegRegs;

  REGS r = *pInRegs;
  SREGS s = *pSegRegs;
  r.x.flags = 0x0202;  // interrupts enabled, carry clear
  r.x.cflag = 0;
  bool IsAnswered = Interceptor && Interceptor(IntNo, r, s);
  if (!IsAnswered) Dispatch(IntNo, r, s, Call);

  *pOutRegs = r;
  *pSegRegs = s;
  Call.Out = r;
  Call.SegOut = s;
  if (IsRecorded(IntNo)) Calls.push_back(Call);
  return static_cast<int16_t>(r.x.ax);
}

// A call that nothing records or intercepts: the caller's blocks are the working registers, which
// is what the record's copies would end as. Copying them whole would load over the caller's fresh
// byte stores (AH, DL, ...) and wait for them, as for the teletype, on every sector moved. Out of
// line, so that the teletype path stays a leaf.
[[gnu::noinline]] int16_t UnkeptInt86x(int16_t IntNo, REGS* pInRegs, REGS* pOutRegs, SREGS* pSegRegs) {
  if (pOutRegs != pInRegs) *pOutRegs = *pInRegs;
  pOutRegs->x.flags = 0x0202;  // interrupts enabled, carry clear
  pOutRegs->x.cflag = 0;
  tVpcCall Unkept;  // the handlers only fill it in; nothing reads it
  Dispatch(IntNo, *pOutRegs, *pSegRegs, Unkept);
  uint8_t Ah = pOutRegs->h.ah;
  uint8_t Al = pOutRegs->h.al;
  asm("" : "+r"(Ah), "+r"(Al));  // two byte loads, as they were stored, rather than one of AX
  return static_cast<int16_t>(Al | (Ah << 8));
}

}  // namespace

int16_t int86x(int16_t IntNo, REGS* pInRegs, REGS* pOutRegs, SREGS* pSegRegs) {
  // Teletype output is made once per character on the screen: when no call is recorded or
  // intercepted it goes straight to the screen, without the record's copies of the registers.
  // AH and AL are read as the bytes the caller stored: a whole-block copy here would load eight
  // bytes over the caller's fresh byte stores, which the processor cannot forward and makes wait
  // for them (most of the time of a long TYPE). Int 10h 0Eh changes no register, so when the
  // caller passes one block for both only the flags are written.
  if (IntNo == 0x10 && !IsRecorded(0x10) && !Interceptor) {
    uint8_t Function = pInRegs->h.ah;
    uint8_t Ch = pInRegs->h.al;
    asm("" : "+r"(Function), "+r"(Ch));  // keeps the compiler from merging them into one load of AX
    if (pOutRegs != pInRegs) *pOutRegs = *pInRegs;
    pOutRegs->x.flags = 0x0202;  // interrupts enabled, carry clear
    pOutRegs->x.cflag = 0;
    if (Function == kVpcTeletypeRun) {
      vpc_Int10(*pOutRegs, *pSegRegs);
    } else {
      vpc_Teletype(Function, Ch);
    }
    return static_cast<int16_t>(Ch | (Function << 8));
  }
  if (IsRecorded(IntNo) || Interceptor) return RecordedInt86x(IntNo, pInRegs, pOutRegs, pSegRegs);
  return UnkeptInt86x(IntNo, pInRegs, pOutRegs, pSegRegs);
}

void vpc_SetRecording(bool On) { IsRecording = On; }

void vpc_SetRecordedInterrupt(int16_t IntNo) { RecordedIntNo = IntNo; }

const std::vector<tVpcCall>& vpc_Calls() { return Calls; }

void vpc_ClearCalls() { Calls.clear(); }

size_t vpc_CountCalls(int16_t IntNo, int Function) {
  size_t n = 0;
  for (const tVpcCall& c : Calls)
    if (c.IntNo == IntNo && (Function < 0 || c.In.h.ah == Function)) ++n;
  return n;
}

void vpc_SetInterceptor(tVpcInterceptFxn Fxn) {
  Interceptor = std::move(Fxn);
  // the interceptor may answer what the drives answered otherwise
  vpc_ForgetDrivesInBIOSLayer();
}

void vpc_Reset() {
  Interceptor = nullptr;
  Calls.clear();
  IsRecording = true;
  RecordedIntNo = -1;
  vpc_ResetDisks();
  vpc_ResetKeyboard();
  vpc_ResetScreen();
  vpc_ResetClock();
}

bool vpc_OpenClosedStandardStreams(unsigned* pWasClosed) {
  unsigned Closed = 0;
  for (int Fd = 0; Fd <= 2; ++Fd) {
    if (fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
    // the lowest free number is Fd itself, since the ones below it are open by now
    int NullFd = open("/dev/null", O_RDWR);
    if (NullFd != Fd) {
      if (NullFd >= 0) close(NullFd);
      return false;
    }
    Closed |= 1u << Fd;
  }
  if (pWasClosed != nullptr) *pWasClosed = Closed;
  return true;
}

void vpc_Shutdown() {
  vpc_FlushScreen();
  vpc_RestoreTerminal();
  vpc_SyncImages();
}

}  // namespace korvane
