// The console: one key from the BIOS keyboard (getch, with the pending half of an extended key in
// conio_ScanCode), one character to the BIOS teletype (printch), and whether a person is at the
// keyboard.
#ifndef KORVANE_CONIO_CONIO_H
#define KORVANE_CONIO_CONIO_H

#include <cstdint>

namespace korvane {

// Scan code of an extended key whose first half (0) getch has returned; 0 = none pending.
extern uint8_t conio_ScanCode;
// How many times getch has waited for the keyboard; a change tells that time went by waiting for
// the user (the binding's floppy idle test reads its clock again then).
extern uint16_t conio_KeyWaitsCount;

// Waits for a key, no echo: its character code, or 0 and then its scan code on the next call for
// a function or cursor key; 3 (Ctrl-C) for a key event with both codes 0.
int16_t getch();
// Writes one character at the cursor (int 10h teletype); returns Ch.
int16_t printch(int16_t Ch);
// Non-zero when a person presses the keys, who reads the screen before pressing one: only then
// does a pause that waits for a key make sense. Each platform answers it (platform/<platform>/):
// on a PC the keyboard always has a person at it; on Linux standard input may be a script.
int16_t conio_AreKeysPressedByAPerson();

}  // namespace korvane

#endif
