// The virtual PC: the BIOS and DOS services that the system reaches through int86x, served on
// Linux over disk images, the terminal and the host clock. This header is its control panel for
// the host start-up, the tools and the tests:
//   - drives: attach an image (or a device) to BIOS drive 00h/01h (floppies) or 80h..83h (hard
//     disks), detach, make absent, take away the LBA extensions, signal a changed medium;
//   - disk faults: fail chosen calls of int 13h with a chosen status;
//   - the call record: every int86x call with its registers before and after, and per-drive
//     sector counters (exact, for benchmarks);
//   - the keyboard: keys fed by a test, then (when enabled) standard input, with the end-of-input
//     hook;
//   - the screen: teletype output captured for tests and/or echoed to standard output;
//   - the clock: the host's local time, or a frozen moment that may step on every reading.
//
// Register contracts served (CF is cflag; failures set CF and AH = status):
//   int 10h  0Eh  AL = character: teletype output.
//            EEh  CX characters at ES:SI: the same output as CX calls of 0Eh, in one call (the
//            virtual PC's own string call; a PC has none, and the PC build never makes it).
//   int 13h  00h reset; 02h/03h CHS read/write (AL sectors, CH/CL packed cylinder and sector,
//            DH head, ES:BX buffer); 08h parameters (DH max head, CX max cylinder/sector, DL
//            drives, BL floppy type); 15h type (AH 0 none, 2 floppy with change line, 3 hard
//            disk with CX:DX sectors); 16h change line (AH 06h changed, else 0 on a floppy and
//            01h on a hard disk; on both an image file that another program changed since our
//            last access or key wait, or a change signalled by vpc_SignalMediaChange, reads as
//            changed, once); 41h extensions
//            check (BX 55AAh in -> AA55h out, CX bit 0); 42h/43h LBA read/write (DS:SI packet).
//            Statuses: 01h bad function, 03h write-protected, 04h sector not found, 06h medium
//            changed, 10h read error and CCh write fault of the image file, AAh drive not
//            ready (no image).
//   int 16h  00h: AL character, AH scan code; waits for a key.
//            EEh: AL 1 when the keys come from a person (a terminal, or keys a test feeds), 0
//            when the keyboard reads standard input and that is a file or a pipe (the virtual
//            PC's own call, as EEh of int 10h; the PC build never makes it).
//   int 1Ah  02h time (CH hour, CL minute, DH second, BCD), 04h date (CH century, CL year, DH
//            month, DL day, BCD); AX comes back non-zero on success.
//   int 21h  0Dh disk reset (every image is synced); 4Ch terminate with code AL (screen flushed,
//            terminal restored, exit handlers of the host process run).
//
// Geometry: a floppy image of a standard size (160K 180K 320K 360K 720K 1.2M 1.44M 2.88M) has
// that format's geometry, whatever its boot sector says, as a real medium does; a floppy image
// of another size takes sectors per track and heads from its boot sector's BPB when they are
// sane (1..63, 1..255), else 18 and 2. Hard disks have 16 heads and 63 sectors per track, at most
// 1024 cylinders by CHS, and the LBA extensions unless a test takes them away. An image that
// cannot be opened for writing is write-protected.
//
// End of input: when the keyboard has no fed keys left and standard input ends (or is not used),
// or Ctrl-C / Ctrl-D arrive at a terminal, int 16h calls the end-of-input hook. The host start-up
// installs one that shuts the system down as after EXIT and exits the process with 0, so the
// hook never returns there. Without a hook (in tests) int 16h returns a key event with AL = 0 and
// AH = 0, which getch turns into 3 (Ctrl-C).
#ifndef KORVANE_VPC_H
#define KORVANE_VPC_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conio/int86x.h"

namespace korvane {

// Function of int 10h: the virtual PC's teletype run (see above).
constexpr uint8_t kVpcTeletypeRun = 0xEE;
// Function of int 16h: where the keys come from (see above).
constexpr uint8_t kVpcKeySource = 0xEE;

// ---- drives -----------------------------------------------------------------------------------
enum tVpcAttach : int16_t {
  va_OK = 0,
  va_BAD_DRIVE = 1,    // not 00h, 01h or 80h..83h
  va_CANNOT_OPEN = 2,  // the image cannot be opened even for reading
  va_BAD_SIZE = 3,     // empty, or not a whole number of 512-byte sectors
  va_LOCKED = 4,       // another program holds the image's lock (another of ours has it open)
};

// Attaches an image file or device to a BIOS drive, replacing what it held (a floppy exchange
// is signalled only by vpc_SignalMediaChange, so that tests choose whether the drive notices it).
// ReadOnly opens it read-only (write-protected); otherwise it is opened for writing and falls
// back to read-only (write-protected) when that is not allowed. The drive works on the file
// itself: a write is in the file when the call returns (other programs read it at once; it is on
// the disk after int 21h 0Dh, a detach or vpc_Shutdown), and a change another program makes to the
// file is what the next read returns, and what the change line reports. The file is locked while
// attached (exclusive, shared when read only): one locked by another program is va_LOCKED. Sectors lost from a file cut short while attached fail with
// 10h (read) or CCh (write); where the cut falls inside a 4 KiB page, the lost sectors of that page
// still read as zeros and take writes that the file never gets.
tVpcAttach vpc_AttachImage(uint8_t Drive, const char* pPath, bool ReadOnly = false);
// Attaches an in-memory image (a copy of Size bytes), for tests; vpc_ImageBytes reads it back.
tVpcAttach vpc_AttachMemory(uint8_t Drive, const void* pData, size_t Size, bool ReadOnly = false);
// The bytes of a drive's image as they are now (memory or file); empty when nothing is attached.
std::vector<uint8_t> vpc_ImageBytes(uint8_t Drive);
void vpc_DetachImage(uint8_t Drive);
void vpc_DetachAll();
bool vpc_IsAttached(uint8_t Drive);
// Drive numbers by name: "fd0" "fd1" "hd0".."hd3" (also upper case); -1 for anything else.
int vpc_DriveByName(const char* pName);
// 1 when Size is one of the standard floppy formats.
bool vpc_IsStandardFloppySize(uint64_t Size);
// The geometry by which the medium in Drive serves CHS positions (for a floppy the format of its
// medium, which need not be the drive's own); false when nothing is attached.
bool vpc_MediumGeometry(uint8_t Drive, uint16_t* pSectorsPerTrack, uint16_t* pHeads);
// Attaches KORVANE_FD0, KORVANE_FD1, KORVANE_HD0..KORVANE_HD3 to the drives that are still free.
// Returns false at the first image that cannot be attached, with its variable and path in
// *pFailed ("KORVANE_HD0=/x.img") when pFailed is not null.
bool vpc_AttachFromEnvironment(std::string* pFailed = nullptr);

// ---- faults -----------------------------------------------------------------------------------
const uint8_t VPC_ANY_TRANSFER = 0xFF;  // Function: any of 02h, 03h, 42h, 43h
const uint32_t VPC_ANY_LBA = 0xFFFFFFFFu;
const uint16_t VPC_FOREVER = 0xFFFF;

// A rule that makes matching int 13h calls on one drive fail. A call matches when its AH equals
// Function (or it is a transfer and Function is VPC_ANY_TRANSFER) and, when LBA is not
// VPC_ANY_LBA, the transfer touches that sector. The first Skip matching calls pass; the next
// Count (VPC_FOREVER: all) fail with CF set, AH = Status and nothing transferred.
struct tVpcDiskFault {
  uint8_t Function = VPC_ANY_TRANSFER;
  uint32_t LBA = VPC_ANY_LBA;
  uint16_t Skip = 0;
  uint16_t Count = 1;
  uint8_t Status = 0x04;
};
void vpc_AddDiskFault(uint8_t Drive, const tVpcDiskFault& Fault);
// Shorthand: the next Count transfers of Drive fail with Status.
void vpc_FailNextTransfers(uint8_t Drive, uint16_t Count, uint8_t Status);
void vpc_ClearDiskFaults(uint8_t Drive);
// A changed medium: the next transfer fails with 06h and function 16h reports 06h; whichever
// comes first clears the signal.
void vpc_SignalMediaChange(uint8_t Drive);
// Function 41h answers "no extensions" (CF set) while Missing is true.
void vpc_SetExtensionsMissing(uint8_t Drive, bool Missing);
// A BIOS without int 13h function Function: while Missing is true, every call of it, on any
// drive, fails with CF set and AH = 01h (invalid function), as DOSBox answers 15h.
void vpc_SetFunctionMissing(uint8_t Function, bool Missing);
// The drive answers as not installed (15h type 0, every other function fails with AAh) while
// Absent is true, whatever image it holds.
void vpc_SetDriveAbsent(uint8_t Drive, bool Absent);
// A test's own answer to calls: it sees every int86x call first and, by returning true, answers
// it itself with the registers it leaves in r and s (the call is still recorded). An empty
// function removes it. Setting one, and every change of a drive below (attach, detach, a fault
// rule for 41h or 08h, a missing function, extensions, absence), makes the BIOS layer of the running program forget
// what it remembered of the drives, as a real PC changes none under a running program.
typedef std::function<bool(int16_t IntNo, REGS& r, SREGS& s)> tVpcInterceptFxn;
void vpc_SetInterceptor(tVpcInterceptFxn Fxn);
// Forgets every drive, fault, record, key, screen text, clock setting and interceptor.
void vpc_Reset();

// ---- call record and counters -----------------------------------------------------------------
struct tVpcCall {
  int16_t IntNo;
  REGS In;
  SREGS SegIn;
  REGS Out;
  SREGS SegOut;
  // For int 13h transfers (02h 03h 42h 43h): the first absolute sector the call named (CHS
  // converted with the drive's geometry), the sectors it asked for and the linear address of
  // the buffer; 0 otherwise (also for calls an interceptor answered).
  uint32_t LBA;
  uint16_t Count;
  uintptr_t Buffer;
};
// Recording is on at start; the host start-up turns it off for long interactive runs.
void vpc_SetRecording(bool On);
// While recording, keep only the calls of this interrupt (-1, the default after vpc_Reset: all
// of them). A long run that only needs its disk calls would otherwise hold a record of every
// character it wrote to the screen.
void vpc_SetRecordedInterrupt(int16_t IntNo);
const std::vector<tVpcCall>& vpc_Calls();
void vpc_ClearCalls();
// Calls recorded with this interrupt number and (AH) function; Function -1 matches any.
size_t vpc_CountCalls(int16_t IntNo, int Function = -1);

struct tVpcDiskCounters {
  uint32_t SectorsRead;     // sectors moved by successful reads
  uint32_t SectorsWritten;  // sectors moved by successful writes
  uint32_t Transfers;       // successful read and write calls (02h 03h 42h 43h)
  uint32_t Calls;           // int 13h calls on the drive, failed ones included
};
tVpcDiskCounters vpc_DiskCounters(uint8_t Drive);
void vpc_ClearDiskCounters();

// ---- keyboard ---------------------------------------------------------------------------------
// Bytes as a terminal sends them: Enter and LF become 13, DEL becomes 8, escape sequences of
// cursor and function keys become 0 plus their scan code (ESC [ A is 0/48h, ESC O P is F1 0/3Bh).
// When standard input is a terminal, what it sends is UTF-8: a character becomes the code page 437
// byte that the screen draws it with, and one that code page lacks is one key 1Ah (SUB).
void vpc_FeedKeys(const std::string& Bytes);
// One raw key event: what int 16h returns in AL and AH.
void vpc_FeedKeyEvent(uint8_t Ascii, uint8_t Scan);
size_t vpc_PendingKeys();
// After the fed keys, read standard input (raw mode when it is a terminal). Off at start.
void vpc_UseStandardInput(bool On);
typedef void (*tVpcEndOfInputFxn)();
void vpc_SetEndOfInputHook(tVpcEndOfInputFxn pHook);

// ---- screen -----------------------------------------------------------------------------------
// Capture (for tests) is on and echo to standard output off at start; output is buffered and
// flushed before every key read from standard input, and at exit.
void vpc_SetScreenCapture(bool On);
void vpc_SetScreenEcho(bool On);
const std::string& vpc_ScreenText();
void vpc_ClearScreenText();
void vpc_FlushScreen();

// ---- clock ------------------------------------------------------------------------------------
struct tVpcClock {
  uint16_t Year, Month, Day, Hour, Minute, Second;
};
// Freezes the clock at a moment; every int 1Ah call reads it and then moves it on by
// StepSeconds (0: it stays still).
void vpc_FreezeClock(const tVpcClock& Moment, uint16_t StepSeconds = 0);
// Parses "YYYY-MM-DD HH:MM:SS" into a valid date and time.
bool vpc_ParseClock(const char* pText, tVpcClock* pMoment);
// Back to the host's local time.
void vpc_UnfreezeClock();
// The next Count int 1Ah calls find a clock that does not answer: CF set, AX and CX and DX 0.
void vpc_FailClockReads(uint16_t Count);

// ---- process ----------------------------------------------------------------------------------
// Makes descriptors 0 to 2 valid, before any image is opened: a closed one is opened on
// /dev/null, so that no image takes its number and receives what is written to standard output
// or error (or is read as keys). Bit i of *pWasClosed (may be null) tells that descriptor i was
// closed. False when /dev/null cannot be opened.
bool vpc_OpenClosedStandardStreams(unsigned* pWasClosed = nullptr);
// What every exit path of a host program runs: flush the screen, restore the terminal, sync the
// images. Safe to call more than once.
void vpc_Shutdown();

}  // namespace korvane

#endif
