// Console text output: printInsertingCR writes a text with a carriage return before every line
// feed; printf formats into a 1000-byte buffer (999 characters kept) and writes it that way;
// printChars writes characters as they are.
#ifndef KORVANE_STDIO_CONSOLE_H
#define KORVANE_STDIO_CONSOLE_H

#include <cstdint>

namespace korvane {

// Returns the characters written, carriage returns included.
int16_t printInsertingCR(const char* pStr);
// Writes Count characters as they are: a caller that wants a line feed to go back to the first
// column puts a carriage return before it.
void printChars(const char* pText, uint16_t Count);
// A %lu or %ld takes a uint32_t or int32_t, so no printf format checking is asked of the compiler.
int16_t printf(const char* pFormat, ...);

}  // namespace korvane

#endif
