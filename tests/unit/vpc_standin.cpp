// A stand-in for the shell, run by vpc_hoststart_test: it shows what the host start-up handed
// over (start-up data, drives, clock), echoes the keys it reads until 'q', and takes part in the
// shutdown at the end of input like the real shell (ShellShutdown, an exit handler). The DOS
// calls of the start-up go to standard error.
#include <cstdio>

#include "hoststart.h"

#include "conio/conio.h"
#include "startup/startup.h"
#include "stdio/console.h"
#include "stdio/errno.h"
#include "stdio/int13h.h"
#include "stdlib/stdlib.h"
#include "time/biostime.h"

namespace korvane {

// The C library (not linked here) owns errno; the heap and exit handlers set it.
int16_t errno = 0;

int16_t ShellShutdown() {
  printf("done\n");
  return 0;
}

namespace {
void ExitHandler() { printf("handler\n"); }
}  // namespace

int16_t main() {
  atexit(ExitHandler);
  printf("dos resets=%u\n", static_cast<uint16_t>(vpc_CountCalls(0x21, 0x0D)));
  vpc_SetInterceptor([](int16_t IntNo, REGS& r, SREGS&) {
    if (IntNo != 0x21) return false;
    vpc_FlushScreen();  // what was printed before the call comes out before its report
    std::fprintf(stderr, "int 21h ax=%04X\n", r.x.ax);
    return false;
  });
  printf("loaded=%d hint=%u\n", IsLoadedByBootsector, FATBootDiskHint);
  const uint8_t kDrives[] = {0x00, 0x01, 0x80, 0x81, 0x82, 0x83};
  for (uint8_t d : kDrives) {
    uint8_t MaxHead = 0;
    uint16_t MaxCylSec = 0;
    BIOS_GetDriveParameters(d, &MaxHead, &MaxCylSec);
    printf("%x:%d/%u ", d, BIOS_GetDriveType(d), BIOS_UnpackSector(MaxCylSec));
  }
  uint16_t y, mo, da, h, mi, s;
  _GetDateAndTime(&y, &mo, &da, &h, &mi, &s);
  printf("\nclock=%04u-%02u-%02u %02u:%02u:%02u\n", y, mo, da, h, mi, s);
  for (;;) {
    int16_t k = getch();
    if (k == 'q') break;
    if (k == 'e') printf("bytes \x1b[31m\x01\xe9\t.\n");  // what a file shown with TYPE may hold
    printf("key %d\n", k);
  }
  printf("main returns\n");
  return 7;
}

}  // namespace korvane

int main(int argc, char** argv) { return korvane::RunHost(argc, argv); }
