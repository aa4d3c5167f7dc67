// quorbel -<t|w> [--] LIST CMDFILE: turns a list of object file names (separated by any mix of
// blanks, tabs and line ends) into a librarian command file with one "-+ NAME" line per name, for
// Borland's TLIB (lines continued with " &") or Watcom's WLIB. Both files are binary streams: a
// carriage return in the list is a separator, and every line of the output ends in one line feed.
// Exit status: 0 done (or the usage asked for), 1 a file could not be opened, 2 a wrong command
// line. The output is opened only once the list is open, so a failure leaves it as it was.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "version.h"

namespace {

enum { NOLIB = 0, TLIB = 1, WLIB = 2 };
enum { SKIP = 0, COPY = 1, POSTCOPY = 2 };

const char kUsage[] = "quorbel -<t|w> [--] <objects list file> <lib command file>\n"
                      "-t selects Borland's TLIB librarian format for command file\n"
                      "-w selects Watcom's WLIB librarian format for command file\n"
                      "<objects list file> is input file with object file names, one or more per line\n"
                      "<lib command file> is output file with commands for the librarian\n";

int iswhite(int c) { return c == EOF || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

int SelectLib(const char* pOption) {
  if (std::strcmp(pOption, "-t") == 0 || std::strcmp(pOption, "-T") == 0) return TLIB;
  if (std::strcmp(pOption, "-w") == 0 || std::strcmp(pOption, "-W") == 0) return WLIB;
  return NOLIB;
}

// True when pPath names the file already open as fin: opening it for writing would empty the
// list before it is read.
bool IsSameFile(std::FILE* fin, const char* pPath) {
  struct stat In, Out;
  if (fstat(fileno(fin), &In) != 0 || stat(pPath, &Out) != 0) return false;
  return In.st_dev == Out.st_dev && In.st_ino == Out.st_ino;
}

// Opens the list for reading. A directory opens on Linux but holds no bytes to read; it is taken
// as a list that cannot be opened, as it is on DOS, rather than as an empty list.
std::FILE* OpenList(const char* pPath) {
  std::FILE* f = std::fopen(pPath, "rb");
  if (f == nullptr) return nullptr;
  struct stat St;
  if (fstat(fileno(f), &St) != 0 || S_ISDIR(St.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

void Convert(std::FILE* fin, std::FILE* fout, int lib) {
  int state = SKIP;
  for (;;) {
    const int c = std::fgetc(fin);
    const int IsWhite = iswhite(c);
    switch (state) {
      case SKIP:
        if (!IsWhite) {
          std::fputs("-+ ", fout);
          std::fputc(c, fout);
          state = COPY;
        }
        break;
      case COPY:
        if (IsWhite) {
          state = POSTCOPY;
        } else {
          std::fputc(c, fout);
        }
        break;
      case POSTCOPY:
        if (!IsWhite) {
          if (lib == TLIB) std::fputs(" &", fout);
          std::fputs("\n-+ ", fout);
          std::fputc(c, fout);
          state = COPY;
        }
        break;
    }
    if (c == EOF) break;
  }
  std::fputs("\n", fout);
}

bool IsHelpRequest(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0);
}

int Usage(int ExitCode) {
  std::fputs(kUsage, stdout);
  return ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (korvane::AnswerVersion(argc, argv, "quorbel")) return 0;
  if (IsHelpRequest(argc, argv)) return Usage(0);
  // The option, then "--" if the user ends the options there, then exactly two file names.
  const int First = (argc > 2 && std::strcmp(argv[2], "--") == 0) ? 3 : 2;
  if (argc != First + 2) return Usage(2);
  const int lib = SelectLib(argv[1]);
  if (lib == NOLIB) return Usage(2);
  const char* pList = argv[First];
  const char* pCommandFile = argv[First + 1];

  std::FILE* fin = OpenList(pList);
  std::FILE* fout = nullptr;
  if (fin != nullptr && !IsSameFile(fin, pCommandFile)) fout = std::fopen(pCommandFile, "wb");
  if (fin == nullptr || fout == nullptr) {
    std::fputs("failed to open a file.\n", stdout);
    if (fin != nullptr) std::fclose(fin);
    return 1;
  }

  Convert(fin, fout, lib);
  std::fclose(fin);
  std::fclose(fout);
  return 0;
}
