// The teletype run of the real-mode PC: one BIOS teletype call per character, as printch makes
// it, so that a PC shows a run exactly as it shows the characters written one by one.
#include <cstdint>

#include "conio/conio.h"
#include "platform.h"

namespace korvane {

void platform_TeletypeRun(const char* pText, uint16_t Count) {
  for (uint16_t i = 0; i < Count; ++i) printch(static_cast<uint8_t>(pText[i]));
}

}  // namespace korvane
