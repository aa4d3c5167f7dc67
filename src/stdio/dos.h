// Drives: the 1-based _dos_ pair (1 = A:) and the 0-based getdisk/setdisk (0 = A:).
#ifndef KORVANE_STDIO_DOS_H
#define KORVANE_STDIO_DOS_H

#include <cstdint>

namespace korvane {

void _dos_getdrive(uint16_t* drive);
void _dos_setdrive(uint16_t drive, uint16_t* ndrives);
// -1 while the engine is down.
int16_t getdisk();
// The number of existing logical disks, whether or not the change took; 0 while the engine is down.
int16_t setdisk(int16_t disk);

}  // namespace korvane

#endif
