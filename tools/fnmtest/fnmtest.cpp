// fnmtest PATTERN STRING FLAGS: prints the call of the shell's pattern matcher and its result
// (0 for a match, 1 for none), for trying patterns by hand. Exit status 0 when the call was made,
// 2 when the command line gave none (a wrong argument count, flags that are no number).
#include <cstdint>
#include <cstdio>

#include "fnmatch/fnmatch.h"
#include "version.h"

int main(int argc, char** argv) {
  if (korvane::AnswerVersion(argc, argv, "fnmtest")) return 0;
  if (argc != 4) {
    std::printf("int fnmatch (const char* pattern, const char* string, int flags)\n");
    return 2;
  }
  int Read = 0;
  if (std::sscanf(argv[3], "%d", &Read) != 1) return 2;
  // The matcher's flags are a 16-bit int, as in the shell; the value is passed on as read,
  // bits without a meaning included.
  const int16_t Flags = static_cast<int16_t>(Read);
  const int16_t Result = korvane::fnmatch(argv[1], argv[2], Flags);
  std::printf("fnmatch(\"%s\",\"%s\",%d)=%d\n", argv[1], argv[2], Flags, Result);
  return 0;
}
