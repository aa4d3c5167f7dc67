// Splits a path into its directory part (with its trailing separator or colon) and its last
// component, for the wildcard iterator.
#ifndef KORVANE_PATHSPLT_H
#define KORVANE_PATHSPLT_H

#include <cstdint>

namespace korvane {

// dir and name must each hold strlen(path) + 1 bytes, dir at least 2. -1 when a pointer is null.
//   A:\SUB\*.TXT -> A:\SUB\ + *.TXT     A:*.* -> A: + *.*     *.C -> . + *.C     .. -> .. + ""
int16_t pathsplit(const char* path, char* dir, char* name);

}  // namespace korvane

#endif
