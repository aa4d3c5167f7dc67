// What TYPE shows of a file: its text in pieces, a pause after every 23 of them for a person.
#ifndef KORVANE_TYPESHOW_H
#define KORVANE_TYPESHOW_H

#include "stdio/stdio.h"

namespace korvane {

// Shows the file from its position on, to its end or to a read error, in the pieces that fgets
// into a 192-byte buffer reads: at most 191 characters, a line feed ending one. A piece is shown
// as a string (up to its first zero byte), a line feed as carriage return and line feed; after
// every 23 pieces "press any key to continue..." waits for a key when a person presses the keys
// (a script's keys are its next command lines, which a pause would eat). errno is 0 when it
// starts, and set when a read failed.
void TypeShowFile(FILE* pFile);

}  // namespace korvane

#endif
