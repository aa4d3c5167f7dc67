// String and memory routines of the system's C library, with the standard C names and meanings.
// What this library settles beyond the C standard: comparisons return the difference of the first
// differing bytes taken as unsigned (not just its sign), strlen(nullptr) is 0, memcpy copies
// forward one byte at a time, strupr touches only the letters a to z. movedata, the one routine
// that reaches memory outside the program's data, comes with platform.h.
#ifndef KORVANE_STRING_H
#define KORVANE_STRING_H

#include <cstdint>

#include "platform.h"

namespace korvane {

void* memcpy(void* pDst, const void* pSrc, uint16_t Count);
void* memset(void* pDst, int16_t Value, uint16_t Count);
int16_t memcmp(const void* s1, const void* s2, uint16_t n);
void* memchr(const void* s, int16_t c, uint16_t Count);

char* strcat(char* s, const char* append);
char* strchr(const char* s, int16_t c);
int16_t strcmp(const char* s1, const char* s2);
char* strcpy(char* to, const char* from);
uint16_t strlen(const char* str);
int16_t strncmp(const char* s1, const char* s2, uint16_t n);
char* strrchr(const char* s, int16_t c);
// Tokenises with one static position shared by every caller: a tokenisation must run to its
// end (or be abandoned) before another one starts.
char* strtok(char* s, const char* delim);
char* strupr(char* s);

}  // namespace korvane

#endif
