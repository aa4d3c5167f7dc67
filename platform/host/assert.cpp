// The host's report of a broken invariant (KV_ASSERT): the condition and its place on standard
// error, then abort, so that a test, a sanitizer run or the fuzzer stops at the first fault.
#include <cstdio>
#include <cstdlib>

#include "include/platform.h"

namespace korvane {

void platform_AssertFailed(const char* pCondition, const char* pFile, int Line) {
  std::fprintf(stderr, "korvane: invariant failed at %s:%d: %s\n", pFile, Line, pCondition);
  std::abort();
}

}  // namespace korvane
