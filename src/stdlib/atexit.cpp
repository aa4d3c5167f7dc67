// The exit handlers: 32 slots, filled lowest first, run from the highest down, so that handlers
// run in the reverse order of their registration.
#include "stdio/errno.h"
#include "stdlib/stdlib.h"
#include "types.h"

namespace korvane {

tAtExitFxn _apAtExitFxns[ATEXIT_SLOTS] = {};

int16_t atexit(tAtExitFxn pFxn) {
  for (uint16_t i = 0; i < ATEXIT_SLOTS; ++i) {
    if (!_apAtExitFxns[i]) {
      _apAtExitFxns[i] = pFxn;
      return 0;
    }
  }
  errno = ENOMEM;
  return -1;
}

void _atexitIterator() {
  for (uint16_t i = ATEXIT_SLOTS; i-- > 0;) {
    if (_apAtExitFxns[i]) _apAtExitFxns[i]();
  }
}

}  // namespace korvane
