// The start-up's data and its pure rules: the boot marker, and the start drive from a boot
// sector's DriveNumber byte or from the DOS environment block.
#include "startup/startup.h"

namespace korvane {

int16_t IsLoadedByBootsector = 1;
uint16_t FATBootDiskHint = kBootDiskUnknown;
uint16_t _stklen = 6144;

int16_t IsBootMarker(uint16_t SI, uint16_t DI, uint16_t BP) {
  return SI == kBootMarkerSI && DI == kBootMarkerDI && BP == kBootMarkerBP ? 1 : 0;
}

uint16_t BootDiskHintFromDriveNumber(uint8_t DriveNumber) {
  if (DriveNumber < 0x80) return DriveNumber;
  return static_cast<uint8_t>(DriveNumber - 0x7E);
}

uint16_t BootDiskHintFromEnvironment(tSegment EnvSeg, uint16_t MaxScan) {
  uint8_t Prev = 1;
  for (uint16_t Off = 0; Off < MaxScan; ++Off) {
    uint8_t b;
    movedata(EnvSeg, Off, FP_SEG(&b), FP_OFF(&b), 1);
    if (Prev == 0 && b == 0) {
      if (MaxScan - Off < 4) break;
      uint8_t Letter;
      movedata(EnvSeg, static_cast<uint16_t>(Off + 3), FP_SEG(&Letter), FP_OFF(&Letter), 1);
      return static_cast<uint8_t>((Letter & 0xDF) - 'A');
    }
    Prev = b;
  }
  return kBootDiskUnknown;
}

}  // namespace korvane
