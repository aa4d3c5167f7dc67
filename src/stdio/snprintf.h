// The system's only formatter: printf-style output into a caller's buffer of a given size. It
// never writes past the buffer, always terminates what it wrote (when the size is not 0) and
// returns the length the complete output would have had. Conversions: d i o u x X p c s n; the
// floating-point ones (e E f g G) are accepted and print nothing. Without 'l' an integer argument
// is a 16-bit int (pass int16_t/uint16_t or anything that fits); with 'l' it is 32 bits (pass
// int32_t/uint32_t, never `long`). %n stores the count so far into an int16_t.
#ifndef KORVANE_SNPRINTF_H
#define KORVANE_SNPRINTF_H

#include <cstdarg>
#include <cstdint>

namespace korvane {

int16_t pvsnprintf(char* str, uint16_t nmax, const char* format, va_list ap);
int16_t psnprintf(char* str, uint16_t n, const char* format, ...);

// One conversion each. They write at *pinsertion while *nmax (the room left, counting the
// terminator's place) is above 1, advance and reduce both, and return the characters the
// conversion produces, counting those cut off.
int16_t pvsnfmt_char(char** pinsertion, uint16_t* nmax, char fmt, int16_t flags, int16_t width, int16_t precision,
                     char prefix, va_list* ap);
int16_t pvsnfmt_str(char** pinsertion, uint16_t* nmax, char fmt, int16_t flags, int16_t width, int16_t precision,
                    char prefix, va_list* ap);
int16_t pvsnfmt_int(char** pinsertion, uint16_t* nmax, char fmt, int16_t flags, int16_t width, int16_t precision,
                    char prefix, va_list* ap);
int16_t pvsnfmt_double(char** pinsertion, uint16_t* nmax, char fmt, int16_t flags, int16_t width, int16_t precision,
                       char prefix, va_list* ap);

}  // namespace korvane

#endif
