// File copy for COPY: the data, then the source's modification time and read-only attribute.
#ifndef KORVANE_FCPY_H
#define KORVANE_FCPY_H

#include <cstdint>

namespace korvane {

// 0 on success, -1 on failure (errno set). A null buf makes fcpy allocate bufsize bytes itself.
// A failed copy leaves no partial output behind and stamps nothing.
int16_t fcpy(const char* infile, const char* outfile, void* buf, uint16_t bufsize);

}  // namespace korvane

#endif
