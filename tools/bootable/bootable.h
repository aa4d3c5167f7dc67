// bootable: installs a boot sector image on the floppy in A: or B: and keeps the disk's own BIOS
// parameter block and file-system type text. The disk is reached only through int 13h (read and
// write of cylinder 0, head 0, sector 1, one retry after a reset), so on the host it is whatever
// the virtual PC holds in BIOS drive 00h or 01h.
#ifndef KORVANE_TOOLS_BOOTABLE_H
#define KORVANE_TOOLS_BOOTABLE_H

#include <cstdint>

namespace korvane {

// Called once the target is known and before the disk is touched, with the BIOS drive number
// (0 for A:, 1 for B:), so that the host can put the right image into it.
typedef void (*tPrepareDriveFxn)(uint8_t Drive);

// Runs the program on its arguments (argv[0] is the program's name), writing its messages to
// OutFd. Returns the exit code: 0 when the boot sector was installed, 1 when a step failed and
// the disk was left as it was, 2 for a wrong command line, or the error number of an
// input/output failure of the run time (reading the image, writing the messages), which is also
// reported on standard error.
int bootable_Main(int argc, const char* const* argv, int OutFd, tPrepareDriveFxn pPrepareDrive);

}  // namespace korvane

#endif
