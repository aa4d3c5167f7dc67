// The start-up's data and rules, shared by both platforms' start-up code: whether a boot loader
// started the program (the 48-bit marker in SI, DI and BP), which drive it came from
// (FATBootDiskHint), and the shell's entry point. The PC's assembly start-up calls the rule
// functions; the host start-up sets the data from its options.
#ifndef KORVANE_STARTUP_STARTUP_H
#define KORVANE_STARTUP_STARTUP_H

#include <cstdint>

#include "platform.h"

namespace korvane {

// The marker a boot loader leaves: SI = 'KV', DI = 'OR', BP = 'AN' (each word's low byte first).
const uint16_t kBootMarkerSI = 0x4B56;
const uint16_t kBootMarkerDI = 0x524F;
const uint16_t kBootMarkerBP = 0x4E41;
// FATBootDiskHint when the start drive is not known.
const uint16_t kBootDiskUnknown = 0xFFFF;
// Where the boot sector that loaded the program keeps its DriveNumber byte (0000:7C24).
const uint16_t kBootSectorSegment = 0x0000;
const uint16_t kBootDriveNumberOffset = 0x7C24;
// The word of the program segment prefix that holds the environment's segment.
const uint16_t kPSPEnvironmentOffset = 0x2C;

extern int16_t IsLoadedByBootsector;  // 1: booted start, 0: hosted start
extern uint16_t FATBootDiskHint;      // 0 = A:, 1 = B:, 2 = C: ...; kBootDiskUnknown
extern uint16_t _stklen;              // bytes reserved for the stack

// 1 when all 48 bits equal the boot loader's marker.
int16_t IsBootMarker(uint16_t SI, uint16_t DI, uint16_t BP);
// The hint from the boot sector's DriveNumber byte: a floppy's number as it is, a hard disk's
// minus 7Eh (80h gives 2, C:).
uint16_t BootDiskHintFromDriveNumber(uint8_t DriveNumber);
// The hint from the DOS environment block at EnvSeg:0: the first letter of the program's path,
// which follows the first two consecutive zero bytes and a 16-bit count, upper-cased by clearing
// bit 5, minus 'A'. The scan stops after MaxScan bytes (the block is at most 32 KB); no double
// zero within them gives kBootDiskUnknown.
uint16_t BootDiskHintFromEnvironment(tSegment EnvSeg, uint16_t MaxScan);

// The shell (src/korvane.cpp); its result is the session's exit status, which the start-up hands
// to DOS as the program's return code: 0 when every command line succeeded, 1 when any failed.
int16_t main();
// The shell's shutdown after its command loop: every change written and every file closed, a
// failure reported on the screen. Returns the session's exit status, as main does. The host
// start-up runs it when the input ends, too.
int16_t ShellShutdown();

}  // namespace korvane

#endif
