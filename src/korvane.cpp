// korvane: the command shell. Reads lines through a minimal line editor, finds the command by
// prefix in a table of fourteen, refuses a line with more arguments than its command takes, runs
// its handler and writes every cached change back to disk before it waits for the next line. A
// session in which any line reported an error ends with exit status 1, so that a script can tell.
#include "conio/conio.h"
#include "fcpy.h"
#include "platform.h"
#include "mtchiter.h"
#include "shell/korvane.h"
#include "startup/startup.h"
#include "stdio/console.h"
#include "stdio/dos.h"
#include "stdio/errno.h"
#include "stdio/mystdio.h"
#include "stdio/snprintf.h"
#include "stdio/stat.h"
#include "stdio/stdio.h"
#include "stdio/unistd.h"
#include "stdlib/stdlib.h"
#include "string/string.h"
#include "time/time.h"
#include "typeshow.h"

namespace korvane {

namespace {

constexpr uint16_t kCmdLineSize = 80;   // 79 characters and the terminator
constexpr uint16_t kPathBufSize = 192;  // path buffers of the handlers
constexpr uint16_t kCopyBufSize = 4096;
constexpr uint16_t kNameColumns = 13;  // DIR's name column: an 8.3 name and a blank at least

char aCmdLine[kCmdLineSize];

// The values index aCommands and aCommandsHelp, so a new command must take the same place in all
// three. cmd_COUNT sizes both tables and also means that no command was found.
enum tCommand : int16_t {
  cmd_DIR,
  cmd_COPY,
  cmd_DEL,
  cmd_ATTRIB,
  cmd_TYPE,
  cmd_DISK,
  cmd_CD,
  cmd_MD,
  cmd_RD,
  cmd_PWD,
  cmd_TIME,
  cmd_MEM,
  cmd_HELP,
  cmd_EXIT,
  cmd_COUNT
};

const char* const aCommands[cmd_COUNT] = {
    "DIR", "COPY", "DEL", "ATTRIB", "TYPE", "D:", "CD", "MD", "RD", "PWD", "TIME", "MEM", "HELP", "EXIT",
};

// HELP's texts, read by HELP alone: the PC build keeps them in its first code segment
// (KV_CODE_TEXT), out of the data segment that the heap shares. Each row holds the longest text.
constexpr uint16_t kHelpTextSize = 74;
KV_CODE_TEXT const char aCommandsHelp[cmd_COUNT][kHelpTextSize] = {
    "DIR [path] shows contents of a directory",
    "COPY <file(s)> [path] copies one or more files",
    "DEL <file(s)> deletes one or more files (except read-only files)",
    "ATTRIB <+R | -R> <file(s)> sets/resets the read-only attribute of file(s)",
    "TYPE <file(s)> displays the contents of file(s)",
    "D: changes the current disk",
    "CD <path> changes the current directory",
    "MD <path> creates a directory",
    "RD <path> removes a directory",
    "PWD shows the full name of the current directory",
    "TIME shows the current date and time",
    "MEM shows the amount of free heap memory",
    "HELP [command] shows help for a command",
    "EXIT exits the program",
};

// How many arguments each command takes; kAnyArgs: EXIT, which ends the session whatever follows.
constexpr uint8_t kAnyArgs = 0xFF;
const uint8_t aCommandArgs[cmd_COUNT] = {1, 2, 1, 2, 1, 0, 1, 1, 1, 0, 0, 0, 1, kAnyArgs};

const char kUnknownCommand[] = "Unknown command, try HELP.\n";
const char kTooManyArguments[] = "Too many arguments, try HELP.\n";
const char kFilesNotSpecified[] = "File(s) not specified\n";
const char kError[] = "Error\n";

// ---- the session's outcome --------------------------------------------------------------------

// 0 while every line of the session has succeeded, 1 once any has failed.
int16_t SessionStatus;

void NoteFailure() { SessionStatus = 1; }

// A name as the screen shows it: as stored, but a damaged entry's bytes below 20h and 7Fh,
// which would break its line or drive the terminal, are each shown as '?'. The name itself, as
// the commands use it, is never changed.
char ShownNameChar(char c) {
  const uint8_t u = static_cast<uint8_t>(c);
  return u < 0x20 || u == 0x7F ? '?' : c;
}

// Writes at most Room characters of the name as shown to pTo (no terminator); returns how many.
uint16_t PutShownName(char* pTo, const char* pName, uint16_t Room) {
  uint16_t n = 0;
  for (; pName[n] != '\0' && n < Room; n++) pTo[n] = ShownNameChar(pName[n]);
  return n;
}

void PrintName(const char* pName) {
  char aShown[13];  // an 8.3 name
  aShown[PutShownName(aShown, pName, sizeof aShown - 1)] = '\0';
  printInsertingCR(aShown);
}

// Every error the shell reports goes through here, so that the exit status tells of it.
void ReportError(const char* pText) {
  NoteFailure();
  printInsertingCR(pText);
}

// ---- counters and summary shared by DIR and the file commands -------------------------------

uint16_t FilesFound;
// Directories that DIR lists raise FilesFound but add nothing here.
uint32_t FilesFoundSize;

void PrintFileOperationStatistics() { printf("%9u file(s)        %lu bytes\n", FilesFound, FilesFoundSize); }

void CountFile(const struct stat* pStatBuf) {
  ++FilesFound;
  FilesFoundSize += pStatBuf->st_size;
}

bool IsRegularFile(const struct stat* pStatBuf) { return (pStatBuf->st_mode & S_IFREG) != 0; }

// No backslash may be added after a colon: A:*.* searches the current directory of drive A, but
// A:\*.* searches its root.
bool EndsWithColonOrBackslash(const char* s) {
  uint16_t Len = strlen(s);
  return Len != 0 && (s[Len - 1] == ':' || s[Len - 1] == '\\');
}

// ---- directory commands ---------------------------------------------------------------------

// Writes Value in decimal, right-aligned in Width places with Fill before it (all its digits
// when it has more), and returns the place after it: the fields of DIR's fixed line, built
// without the formatter, which was most of a long listing's time.
char* PutDecimal(char* p, uint32_t Value, uint16_t Width, char Fill) {
  char aDigits[10];
  uint16_t n = 0;
  do {
    aDigits[n++] = static_cast<char>('0' + Value % 10u);
    Value /= 10u;
  } while (Value != 0);
  for (; Width > n; --Width) *p++ = Fill;
  while (n != 0) *p++ = aDigits[--n];
  return p;
}

// One line an entry: the name (8.3, at most 12 characters) left-aligned in 13 places, the size in 10 (or "<DIR>"), the date,
// the time and the rights, written to the screen in one piece.
void IteratedDirFxn(char*, char* pNameInDir, struct stat* pStatBuf) {
  ++FilesFound;
  char aLine[kNameColumns + 48];
  char* p = aLine;
  p += PutShownName(p, pNameInDir, kNameColumns);
  while (p < aLine + kNameColumns) *p++ = ' ';
  *p++ = ' ';
  if (pStatBuf->st_mode & S_IFDIR) {
    strcpy(p, "<DIR>     ");
    p += 10;
  } else {
    p = PutDecimal(p, pStatBuf->st_size, 10, ' ');
    FilesFoundSize += pStatBuf->st_size;
  }
  const struct tm* pTime = gmtime(&pStatBuf->st_mtime);
  *p++ = ' ';
  p = PutDecimal(p, static_cast<uint16_t>(pTime->tm_year + 1900), 4, '0');
  *p++ = '-';
  p = PutDecimal(p, static_cast<uint16_t>(pTime->tm_mon + 1), 2, '0');
  *p++ = '-';
  p = PutDecimal(p, static_cast<uint16_t>(pTime->tm_mday), 2, '0');
  *p++ = ' ';
  p = PutDecimal(p, static_cast<uint16_t>(pTime->tm_hour), 2, '0');
  *p++ = ':';
  p = PutDecimal(p, static_cast<uint16_t>(pTime->tm_min), 2, '0');
  *p++ = ':';
  p = PutDecimal(p, static_cast<uint16_t>(pTime->tm_sec), 2, '0');
  *p++ = ' ';
  const uint16_t Mode = pStatBuf->st_mode;
  *p++ = (Mode & mt_S_IRUSR) ? 'r' : '-';
  *p++ = (Mode & mt_S_IWUSR) ? 'w' : '-';
  *p++ = (Mode & mt_S_IXUSR) ? 'x' : '-';
  *p++ = '\r';
  *p++ = '\n';
  printChars(aLine, static_cast<uint16_t>(p - aLine));
}

void dir(char* pPath) {
  if (pPath == nullptr || *pPath == '\0') {
    char aDot[] = ".";
    dir(aDot);
    return;
  }
  printf("Name                Size YYYY-MM-DD HH:MM:SS RWX\n");
  FilesFound = 0;
  FilesFoundSize = 0;
  errno = 0;
  int16_t Res = MatchIterator(pPath, kPathBufSize, IteratedDirFxn);
  if (Res < 0) {
    ReportError(kError);
  } else if (Res > 0) {
    // The path names a directory: list what is in it.
    char aAllInDir[kCmdLineSize + 4];
    strcpy(aAllInDir, pPath);
    if (!EndsWithColonOrBackslash(aAllInDir)) strcat(aAllInDir, "\\");
    strcat(aAllInDir, "*.*");
    if (MatchIterator(aAllInDir, kPathBufSize, IteratedDirFxn) < 0) ReportError(kError);
  } else if (FilesFound == 0) {
    // a pattern that matches nothing: the listing is empty and the question failed
    NoteFailure();
  }
  PrintFileOperationStatistics();
}

void cdisk(int16_t disk) {
  errno = 0;
  setdisk(disk);
  if (getdisk() != disk) ReportError(kError);
}

// CD, MD and RD: one library call on the path, "Error\n" when it fails.
void RunOnPath(char* pPath, int16_t (*pOperation)(const char*)) {
  if (pPath == nullptr) {
    ReportError("Path not specified\n");
    return;
  }
  errno = 0;
  if (pOperation(pPath) != 0) ReportError(kError);
}

void cd(char* pPath) { RunOnPath(pPath, chdir); }
void md(char* pPath) { RunOnPath(pPath, mkdir); }
void rd(char* pPath) { RunOnPath(pPath, rmdir); }

void pwd() {
  char aBuf[kPathBufSize];
  errno = 0;
  if (getcwd(aBuf, kPathBufSize) != nullptr)
    printf("%s\n", aBuf);
  else
    ReportError("\nPathname is too long\n");
}

// ---- file commands --------------------------------------------------------------------------

// The frame of DEL, COPY, ATTRIB and TYPE: a directory named as a whole is an error too, as
// these commands do not descend into it, and so is an argument that reaches no file at all.
// pFinish, when given, shows what the command left waiting before the outcome and the summary.
void IterateFiles(char* pPath, tpMatchFxn pCallback, void (*pFinish)() = nullptr) {
  FilesFound = 0;
  FilesFoundSize = 0;
  errno = 0;
  int16_t Res = MatchIterator(pPath, kPathBufSize, pCallback);
  if (pFinish != nullptr) pFinish();
  if (Res != 0) ReportError(kError);
  if (FilesFound == 0) NoteFailure();
  PrintFileOperationStatistics();
}

void ReportFileResult(bool IsDone, const struct stat* pStatBuf) {
  if (!IsDone) {
    ReportError(" Error\n");
    return;
  }
  printInsertingCR("\n");
  CountFile(pStatBuf);
}

// DEL's removals in one directory sector share its write (_unlinklater), and the lines of their
// files wait with them, so that each line says what the disk holds once it is shown. The lines
// are held in a heap block for the command's duration (the data segment has no room to spare);
// without it WaitingLinesRoom is 0 and each removal is settled and shown at once.
struct tWaitingLine {
  char aName[13];  // an 8.3 name
  uint32_t Size;
};
constexpr uint16_t kWaitingLinesMax = 16;  // the entries of a directory sector
tWaitingLine* pWaitingLines;
uint16_t WaitingLinesRoom;
uint16_t WaitingLinesCount;

// A removal's line: its name as PrintName shows it and the outcome, in one piece when it is done.
void ShowRemovalLine(const char* pNameInDir, bool IsDone, const struct stat* pStatBuf) {
  if (!IsDone) {
    PrintName(pNameInDir);
    ReportFileResult(false, pStatBuf);
    return;
  }
  char aLine[sizeof(tWaitingLine::aName) + 2];
  uint16_t Len = PutShownName(aLine, pNameInDir, sizeof aLine - 3);
  aLine[Len++] = '\r';
  aLine[Len++] = '\n';
  printChars(aLine, Len);
  CountFile(pStatBuf);
}

// Settles the waiting removals and shows their lines; returns whether the removal after them (a
// waiting one that has no line here) is done.
bool ShowSettledRemovals() {
  uint16_t Count;
  const uint16_t Done = _settleremovals(&Count);
  for (uint16_t i = 0; i < WaitingLinesCount; i++) {
    struct stat Stat = {};
    Stat.st_size = pWaitingLines[i].Size;
    ShowRemovalLine(pWaitingLines[i].aName, i < Count && (Done & (1u << i)) != 0, &Stat);
  }
  const bool IsNextDone = Count > WaitingLinesCount && (Done & (1u << WaitingLinesCount)) != 0;
  WaitingLinesCount = 0;
  return IsNextDone;
}

void ShowAllSettledRemovals() { ShowSettledRemovals(); }

void IteratedDelFxn(char* pName, char* pNameInDir, struct stat* pStatBuf) {
  if (!IsRegularFile(pStatBuf)) return;
  errno = 0;
  int16_t Res = _unlinklater(pName);
  if (Res > 0) {
    ShowSettledRemovals();
    Res = _unlinklater(pName);
  }
  if (Res == 0 && WaitingLinesCount < WaitingLinesRoom && strlen(pNameInDir) < sizeof pWaitingLines[0].aName) {
    strcpy(pWaitingLines[WaitingLinesCount].aName, pNameInDir);
    pWaitingLines[WaitingLinesCount++].Size = pStatBuf->st_size;
    return;
  }
  // A failure, shown after the lines before it; or a removal with no room for its line, settled
  // at once with them.
  const bool IsDone = ShowSettledRemovals() && Res == 0;
  ShowRemovalLine(pNameInDir, IsDone, pStatBuf);
}

void del(char* pPath) {
  if (pPath == nullptr) {
    ReportError(kFilesNotSpecified);
    return;
  }
  pWaitingLines = static_cast<tWaitingLine*>(malloc(kWaitingLinesMax * sizeof(tWaitingLine)));
  WaitingLinesRoom = pWaitingLines != nullptr ? kWaitingLinesMax : 0;
  IterateFiles(pPath, IteratedDelFxn, ShowAllSettledRemovals);
  free(pWaitingLines);
  pWaitingLines = nullptr;
  WaitingLinesRoom = 0;
}

// The destination as the files' names are appended to it: a heap block of kPathBufSize bytes
// while COPY runs.
char* pCopyDstPath;
int16_t IsDirCopyDstPath;

void IteratedCopyFxn(char* pName, char* pNameInDir, struct stat* pStatBuf) {
  if (!IsRegularFile(pStatBuf)) return;
  PrintName(pNameInDir);
  // The destination argument is at most a command line long, so it and a name always fit.
  char aDst[kPathBufSize];
  strcpy(aDst, pCopyDstPath);
  if (IsDirCopyDstPath) strcat(aDst, pNameInDir);
  errno = 0;
  ReportFileResult(fcpy(pName, aDst, nullptr, kCopyBufSize) == 0, pStatBuf);
}

void copy(char* pPath, char* pDstPath) {
  if (pPath == nullptr) {
    ReportError(kFilesNotSpecified);
    return;
  }
  char aDot[] = ".";
  if (pDstPath == nullptr) pDstPath = aDot;
  errno = 0;
  IsDirCopyDstPath = IsItDir(pDstPath);
  pCopyDstPath = IsDirCopyDstPath < 0 ? nullptr : static_cast<char*>(malloc(kPathBufSize));
  if (pCopyDstPath == nullptr) {
    // What the destination names is not known, or the heap has no room for it: nothing is copied.
    FilesFound = 0;
    FilesFoundSize = 0;
    ReportError(kError);
    PrintFileOperationStatistics();
    return;
  }
  strcpy(pCopyDstPath, pDstPath);
  if (IsDirCopyDstPath && !EndsWithColonOrBackslash(pCopyDstPath)) strcat(pCopyDstPath, "\\");
  IterateFiles(pPath, IteratedCopyFxn);
  free(pCopyDstPath);
  pCopyDstPath = nullptr;
}

enum tAttribAction : int16_t { a_NONE = 0, a_SET = 1, a_RESET = 2 };

int16_t AttribSetNeeded;

tAttribAction ParseAttribAction(const char* pAction) {
  if (strcmp(pAction, "+R") == 0 || strcmp(pAction, "+r") == 0) return a_SET;
  if (strcmp(pAction, "-R") == 0 || strcmp(pAction, "-r") == 0) return a_RESET;
  return a_NONE;
}

void IteratedAttribFxn(char* pName, char* pNameInDir, struct stat* pStatBuf) {
  if (!IsRegularFile(pStatBuf)) return;
  PrintName(pNameInDir);
  if (AttribSetNeeded)
    pStatBuf->st_mode &= static_cast<uint16_t>(~mt_S_IWUSR);
  else
    pStatBuf->st_mode |= mt_S_IWUSR;
  errno = 0;
  ReportFileResult(chmod(pName, static_cast<int16_t>(pStatBuf->st_mode)) == 0, pStatBuf);
}

void attrib(char* pAction, char* pPath) {
  if (pAction == nullptr) {
    ReportError("Action not specified, must be either +R or -R\n");
    return;
  }
  tAttribAction Action = ParseAttribAction(pAction);
  if (Action == a_NONE) {
    ReportError("Wrong action specified, must be either +R or -R\n");
    return;
  }
  if (pPath == nullptr) {
    ReportError(kFilesNotSpecified);
    return;
  }
  AttribSetNeeded = Action == a_SET ? 1 : 0;
  IterateFiles(pPath, IteratedAttribFxn);
}

void IteratedTypeFxn(char* pName, char* pNameInDir, struct stat* pStatBuf) {
  if (!IsRegularFile(pStatBuf)) return;
  FILE* pFile = fopen(pName, "rb");
  if (pFile == nullptr) {
    // passed over on the screen, as a file that vanished would be; the session has failed
    NoteFailure();
    return;
  }
  PrintName(pNameInDir);
  printInsertingCR("\n");
  errno = 0;
  TypeShowFile(pFile);
  if (errno != 0) ReportError("\nError\n");
  fclose(pFile);
  printInsertingCR("\n");
  CountFile(pStatBuf);
}

void type(char* pPath) {
  if (pPath == nullptr) {
    ReportError(kFilesNotSpecified);
    return;
  }
  IterateFiles(pPath, IteratedTypeFxn);
}

// ---- TIME, MEM, HELP ------------------------------------------------------------------------

void _time() {
  time_t Now = time(nullptr);
  const struct tm* pTime = gmtime(&Now);
  printf("YYYY-MM-DD HH:MM:SS\n%4u-%02u-%02u %02u:%02u:%02u\n", pTime->tm_year + 1900, pTime->tm_mon + 1,
         pTime->tm_mday, pTime->tm_hour, pTime->tm_min, pTime->tm_sec);
}

// The 16-bit size is widened because %lu takes a 32-bit argument.
void mem() { printf("Free heap memory (64KB max): %lu bytes\n", static_cast<uint32_t>(GetFreeHeapSize())); }

// The first command whose name the text begins with, or cmd_COUNT.
int16_t FindCommandByPrefix(const char* pText) {
  for (int16_t i = 0; i < cmd_COUNT; ++i) {
    uint16_t Len = strlen(aCommands[i]);
    // The first hit wins, so a name that begins another one, such as CO beside COPY, would have to
    // stand after it in the table.
    if (Len != 0 && strncmp(pText, aCommands[i], Len) == 0) return i;
  }
  return cmd_COUNT;
}

void help(const char* pCommand) {
  if (pCommand == nullptr) {
    printf("Available commands:\n");
    for (int16_t i = 0; i < cmd_COUNT; ++i) printf("%s\n", aCommands[i]);
    return;
  }
  int16_t Cmd = FindCommandByPrefix(pCommand);
  if (Cmd == cmd_COUNT) {
    ReportError(kUnknownCommand);
  } else {
    char aText[kHelpTextSize];
    platform_CopyCodeText(aText, aCommandsHelp[Cmd], kHelpTextSize);
    printf("%s\n", aText);
  }
}

}  // namespace

// Finds the size by trial, freeing each block at once so that every trial meets the same heap. If
// the largest block is 5000 bytes, the doubling succeeds 13 times, up to 4096, and fails at 8192.
// The second loop then tries the lower bits from the top and keeps those that still fit: 4096 +
// 512 + 256 + 128 + 8 = 5000.
uint16_t GetFreeHeapSize() {
  uint16_t Size = 1;
  int16_t Count = 0;
  for (;;) {
    void* p = malloc(Size);
    if (p == nullptr) break;
    free(p);
    ++Count;
    // After 32768 the shift wraps to 0, so if a block that large was given, the loop ends only
    // when malloc(0) returns null.
    Size = static_cast<uint16_t>(Size << 1);
  }
  if (Count == 0) return 0;
  uint16_t Result = static_cast<uint16_t>(1u << (Count - 1));
  for (int16_t Bit = static_cast<int16_t>(Count - 2); Bit >= 0; --Bit) {
    uint16_t Trial = static_cast<uint16_t>(Result | (1u << Bit));
    void* p = malloc(Trial);
    if (p != nullptr) {
      free(p);
      Result = Trial;
    }
  }
  return Result;
}

int16_t ParseAndProcessCmd(char* pCmdLine) {
  char* apToken[3] = {nullptr, nullptr, nullptr};
  int16_t ArgCnt = 0;

  strupr(pCmdLine);
  apToken[0] = strtok(pCmdLine, " \t");

  // The name is compared from the first column of the line, so a leading blank is an unknown
  // command, and any word that begins with a name selects it.
  int16_t Cmd = FindCommandByPrefix(pCmdLine);
  if (Cmd == cmd_COUNT && apToken[0] != nullptr && strlen(apToken[0]) == 2 && apToken[0][1] == ':') Cmd = cmd_DISK;
  if (Cmd == cmd_COUNT) {
    ReportError(kUnknownCommand);
    return 0;
  }

  while (ArgCnt < 2) {
    char* pArg = strtok(nullptr, " \t");
    if (pArg == nullptr) break;
    apToken[++ArgCnt] = pArg;
  }
  // A word the command would not use is refused with the whole line: taken alone, the words
  // before it could do what the user did not mean (COPY A B DIR would overwrite B).
  if (aCommandArgs[Cmd] != kAnyArgs && (ArgCnt > aCommandArgs[Cmd] || strtok(nullptr, " \t") != nullptr)) {
    ReportError(kTooManyArguments);
    return 0;
  }

  switch (Cmd) {
    case cmd_DIR: dir(apToken[1]); break;
    case cmd_COPY: copy(apToken[1], apToken[2]); break;
    case cmd_DEL: del(apToken[1]); break;
    case cmd_ATTRIB: attrib(apToken[1], apToken[2]); break;
    case cmd_TYPE: type(apToken[1]); break;
    case cmd_DISK: cdisk(static_cast<int16_t>(static_cast<signed char>(apToken[0][0]) - 'A')); break;
    case cmd_CD: cd(apToken[1]); break;
    case cmd_MD: md(apToken[1]); break;
    case cmd_RD: rd(apToken[1]); break;
    case cmd_PWD: pwd(); break;
    case cmd_TIME: _time(); break;
    case cmd_MEM: mem(); break;
    case cmd_HELP: help(apToken[1]); break;
    case cmd_EXIT: return 1;
  }
  return 0;
}

namespace {

// A change the disk refused stays in the caches; the user must know it is not on the disk.
void ReportFailedWriteBack() { ReportError("Disk write error\n"); }

void RunLineEditor() {
  uint16_t Len = 0;
  aCmdLine[0] = '\0';
  for (;;) {
    int16_t Key = getch();
    if (Key == 8) {
      if (Len != 0) {
        aCmdLine[--Len] = '\0';
        printf("\b \b");
      }
    } else if (Key == 13) {
      printInsertingCR("\n");
      stdio_NoticeChangedMedia();
      if (ParseAndProcessCmd(aCmdLine)) return;
      if (stdio_IsFATFSInit && !stdio_FlushFATFS()) ReportFailedWriteBack();
      Len = 0;
      aCmdLine[0] = '\0';
    } else {
      if (Len < kCmdLineSize - 1 && Key != 0) {
        aCmdLine[Len++] = static_cast<char>(Key);
        aCmdLine[Len] = '\0';
      }
      printf("%c", Key);
    }
  }
}

}  // namespace

int16_t ShellShutdown() {
  if (stdio_IsFATFSInit && !stdio_DoneFATFS()) ReportFailedWriteBack();
  return SessionStatus;
}

int16_t main() {
  aCmdLine[0] = '\0';
  SessionStatus = 0;
  stdio_InitFATFS();
  printf("Korvane. Type HELP or EXIT...\n");
  RunLineEditor();
  return ShellShutdown();
}

}  // namespace korvane
