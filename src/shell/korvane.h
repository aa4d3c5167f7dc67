// The shell's entry points beside main: the parser and dispatcher of one command line, and the
// heap probe behind MEM.
#ifndef KORVANE_SHELL_KORVANE_H
#define KORVANE_SHELL_KORVANE_H

#include <cstdint>

namespace korvane {

// Upper-cases and splits the line in place and runs its command; 1 when it was EXIT, else 0.
int16_t ParseAndProcessCmd(char* pCmdLine);
// The largest block that one malloc can give at this moment.
uint16_t GetFreeHeapSize();

}  // namespace korvane

#endif
