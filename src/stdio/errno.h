// errno of the system's C library: the last failure's code (ENOENT, ENOMEM, ... in types.h), set
// by the library's functions and by atexit. The C library binding defines it. Host headers may
// define errno as a macro; the system's own variable wins from here on.
#ifndef KORVANE_ERRNO_H
#define KORVANE_ERRNO_H

#include <cstdint>

#undef errno
namespace korvane {
extern int16_t errno;
}

#endif
