// Whether a person presses the keys, on the PC: the BIOS keyboard has one at it, under DOS too,
// whose redirection of standard input the console never reads.
#include <cstdint>

#include "conio/conio.h"

namespace korvane {

int16_t conio_AreKeysPressedByAPerson() { return 1; }

}  // namespace korvane
