// Inside the virtual PC: the service handlers that int86x dispatches to, and the far-address
// arithmetic they share. Each handler receives the register blocks already copied from the
// caller's input (so registers a service does not set come back unchanged) and the call's record
// entry, and reports failure by setting the carry flag with FailWith.
#ifndef KORVANE_VPCINT_H
#define KORVANE_VPCINT_H

#include <cstddef>
#include <cstdint>

#include "vpc.h"

namespace korvane {

inline uint8_t* vpc_HostAddress(tSegment Seg, uint16_t Off) { return reinterpret_cast<uint8_t*>(Seg * 16 + Off); }

inline void vpc_SetCarry(REGS& r, bool On) {
  r.x.cflag = On ? 1 : 0;
  r.x.flags = static_cast<uint16_t>(On ? (r.x.flags | 1u) : (r.x.flags & ~1u));
}

// CF set, AH = Status.
inline void vpc_FailWith(REGS& r, uint8_t Status) {
  r.h.ah = Status;
  vpc_SetCarry(r, true);
}

// The screen's state (vpcscreen.cpp): a single teletype call runs once per character on the
// screen, so its step is inline here and costs a few stores unless the character is captured or
// fills the echo buffer.
// The glyph of each byte in code page 437, as Unicode code points (vpccp437.cpp); byte 0 is shown
// as a blank.
extern const uint16_t vpc_aCodePage437[256];

struct tVpcScreen {
  bool IsCapturing;
  bool IsEchoing;
  size_t PendingLen;  // characters of aPending not yet written to standard output
  char aPending[65536];
};
extern tVpcScreen vpc_Screen;
void vpc_CaptureChar(char c);
// Ends the line on standard output unless the last character written ended one.
void vpc_EndScreenLine();

// Function 0Eh (teletype) of int 10h, given AH and AL; every other function does nothing.
inline void vpc_Teletype(uint8_t Function, uint8_t Ch) {
  if (Function != 0x0E) return;
  char c = char(Ch);
  if (vpc_Screen.IsCapturing) vpc_CaptureChar(c);
  if (vpc_Screen.IsEchoing) {
    vpc_Screen.aPending[vpc_Screen.PendingLen++] = c;
    if (vpc_Screen.PendingLen == sizeof(vpc_Screen.aPending)) vpc_FlushScreen();
  }
}
// Function EEh: Count characters, as Count teletype calls would write them.
void vpc_TeletypeRun(const char* pText, size_t Count);
inline void vpc_Int10(REGS& r, SREGS& s) {
  if (r.h.ah == kVpcTeletypeRun)
    return vpc_TeletypeRun(reinterpret_cast<const char*>(vpc_HostAddress(s.es, r.x.si)), r.x.cx);
  vpc_Teletype(r.h.ah, r.h.al);
}
void vpc_Int13(REGS& r, SREGS& s, tVpcCall& Call);
// The keyboard installs its own SIGBUS handler (to restore the terminal) when it first reads a
// terminal, in an int 16h call that may even end the run with disk writes; the disks need theirs
// in front of it for the image mappings, so the keyboard hands SIGBUS back to them at once, and
// theirs passes on to the keyboard's what is not a fault of a mapping.
void vpc_ReclaimBusHandler();
void vpc_Int16(REGS& r);
void vpc_Int1A(REGS& r);
void vpc_Int21(REGS& r);

// Tells the BIOS layer of the running program that every drive may answer otherwise now.
void vpc_ForgetDrivesInBIOSLayer();
void vpc_ResetDisks();
void vpc_ResetKeyboard();
void vpc_ResetScreen();
void vpc_ResetClock();
void vpc_SyncImages();
// At a key wait: the images written since their stamp take it again, so that the change line
// tells another program's writes from ours, and the next write checks it (vpcdisk.cpp).
void vpc_NoteKeyWait();
void vpc_RestoreTerminal();

}  // namespace korvane

#endif
