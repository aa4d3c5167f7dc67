// Console data: the pending half of an extended key.
#include "conio/conio.h"

namespace korvane {

uint8_t conio_ScanCode = 0;
uint16_t conio_KeyWaitsCount = 0;

}  // namespace korvane
