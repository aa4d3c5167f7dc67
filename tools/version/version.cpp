/*
 * Matches the sole argument exactly and leaves ending the program to the caller.
 */
#include "version.h"

#include <cstdio>
#include <cstring>

namespace korvane {

const char kVersion[] = KV_VERSION;

int AnswerVersion(int argc, char** argv, const char* pProgram) {
  // Testing argc first keeps strcmp from a null argv[1].
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return 0;
  std::printf("%s (korvane) %s\n", pProgram, kVersion);
  return 1;
}

}  // namespace korvane
