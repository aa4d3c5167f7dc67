// The host start-up: options and environment to virtual drives, then a hosted start of the
// system. The end of keyboard input shuts the system down exactly as EXIT does.
#include "hoststart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conio/int86x.h"
#include "startup/startup.h"
#include "stdlib/stdlib.h"

namespace korvane {

namespace {

const char* const kEnvNames[kHostDrives] = {"KORVANE_FD0", "KORVANE_FD1", "KORVANE_HD0",
                                            "KORVANE_HD1", "KORVANE_HD2", "KORVANE_HD3"};
const char* const kOptions[kHostDrives] = {"--fd0", "--fd1", "--hd0", "--hd1", "--hd2", "--hd3"};

// The size of an image file or device (whose stat size is 0).
bool FileSize(const std::string& Path, uint64_t* pSize) {
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  off_t End = lseek(Fd, 0, SEEK_END);
  close(Fd);
  if (End < 0) return false;
  *pSize = uint64_t(End);
  return true;
}

// The next drive in [First, Last] that nothing names yet, or -1.
int NextFree(const tHostOptions& o, int First, int Last) {
  for (int i = First; i <= Last; ++i)
    if (o.aDrives[i].empty()) return i;
  return -1;
}

bool ParseBoot(const char* p, uint16_t* pHint) {
  char c = p[0];
  if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (c < 'A' || c > 'Z' || p[1] != ':' || p[2] != 0) return false;
  *pHint = uint16_t(c - 'A');
  return true;
}

// The drive index that a --fd0 ... --hd3 option names, or -1.
int DriveOption(const std::string& a) {
  for (int i = 0; i < kHostDrives; ++i)
    if (a == kOptions[i]) return i;
  return -1;
}

// An option word, which after --fd0 ... --hd3 means that the image was left out (an image whose
// name starts with "--" is given as ./--NAME).
bool IsOptionWord(const std::string& a) {
  return DriveOption(a) >= 0 || a == "--boot" || a == "--clock" || a == "--help" || a == "--";
}

// Two drives over one file would each keep their own FAT and directory caches of the same
// sectors, and the later write-back would overwrite the other's changes: refused. Files that
// cannot be examined are left to the attach, which reports them.
bool FindSharedImage(const tHostOptions& o, std::string* pError) {
  struct stat aStat[kHostDrives];
  bool aKnown[kHostDrives] = {};
  for (int i = 0; i < kHostDrives; ++i) {
    aKnown[i] = !o.aDrives[i].empty() && stat(o.aDrives[i].c_str(), &aStat[i]) == 0;
    for (int j = 0; aKnown[i] && j < i; ++j) {
      if (!aKnown[j]) continue;
      bool IsSame = S_ISBLK(aStat[i].st_mode) && S_ISBLK(aStat[j].st_mode)
                        ? aStat[i].st_rdev == aStat[j].st_rdev
                        : aStat[i].st_dev == aStat[j].st_dev && aStat[i].st_ino == aStat[j].st_ino;
      if (IsSame) {
        *pError = "korvane: image " + o.aDrives[i] + " is given for two drives, " + (kOptions[j] + 2) + " and " +
                  (kOptions[i] + 2);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

uint8_t HostDriveNumber(int Index) { return Index < 2 ? uint8_t(Index) : uint8_t(0x80 + Index - 2); }

const char* HostUsage() {
  return "Usage: korvane [--fd0 IMAGE] [--fd1 IMAGE] [--hd0 IMAGE] ... [--hd3 IMAGE]\n"
         "               [--boot X:] [--clock \"YYYY-MM-DD HH:MM:SS\"] [IMAGE ...]\n"
         "       korvane --help | --version\n"
         "Runs the korvane shell over disk images (or devices) on a virtual PC.\n"
         "  --fd0 --fd1          floppy drives A: and B: (BIOS 00h, 01h)\n"
         "  --hd0 ... --hd3      hard disks (BIOS 80h..83h): a partition table, or one\n"
         "                       volume from sector 0 (a disk formatted whole)\n"
         "  --boot X:            the drive the shell starts on (one the session has)\n"
         "  --clock MOMENT       freeze the real-time clock at that moment\n"
         "  --help               show this text\n"
         "  --version            show the version\n"
         "  IMAGE                a standard floppy size goes to the next free floppy drive,\n"
         "                       any other size to the next free hard disk\n"
         "Drives no option names are taken from KORVANE_FD0, KORVANE_FD1, KORVANE_HD0 ...\n"
         "KORVANE_HD3. Keys come from standard input; at its end the shell exits as after EXIT.\n"
         "Exit status: 0 when every command line succeeded, 1 when any reported an error,\n"
         "2 for a wrong option or an image that cannot be used.\n";
}

bool ParseHostOptions(int argc, char** argv, tHostOptions* pOptions, std::string* pError) {
  tHostOptions o;
  std::vector<std::string> Positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool HasValue = i + 1 < argc;
    if (a == "--help") {
      o.IsHelp = true;
    } else if (DriveOption(a) >= 0) {
      if (!HasValue || IsOptionWord(argv[i + 1])) return *pError = "korvane: option " + a + " needs an image", false;
      int Index = DriveOption(a);
      if (!o.aDrives[Index].empty()) return *pError = "korvane: option " + a + " given twice", false;
      o.aDrives[Index] = argv[++i];
      if (o.aDrives[Index].empty()) return *pError = "korvane: option " + a + " needs an image", false;
    } else if (a == "--boot") {
      if (!HasValue || !ParseBoot(argv[i + 1], &o.BootDiskHint))
        return *pError = "korvane: option --boot needs a drive such as C:", false;
      ++i;
    } else if (a == "--clock") {
      if (!HasValue || !vpc_ParseClock(argv[i + 1], &o.Clock))
        return *pError = "korvane: option --clock needs \"YYYY-MM-DD HH:MM:SS\"", false;
      o.HasClock = true;
      ++i;
    } else if (a == "--") {
      for (++i; i < argc; ++i) Positional.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return *pError = "korvane: unknown option " + a, false;
    } else {
      Positional.push_back(a);
    }
  }
  // --help starts nothing, so it opens no image either
  if (o.IsHelp) return *pOptions = o, true;
  for (const std::string& Path : Positional) {
    uint64_t Size;
    if (Path.empty() || !FileSize(Path, &Size)) return *pError = "korvane: cannot open image " + Path, false;
    bool IsFloppy = vpc_IsStandardFloppySize(Size);
    int Index = IsFloppy ? NextFree(o, 0, 1) : NextFree(o, 2, 5);
    if (Index < 0)
      return *pError =
                 std::string("korvane: no free ") + (IsFloppy ? "floppy drive" : "hard disk") + " for image " + Path,
             false;
    o.aDrives[Index] = Path;
  }
  for (int i = 0; i < kHostDrives; ++i) {
    const char* pEnv = std::getenv(kEnvNames[i]);
    if (o.aDrives[i].empty() && pEnv != nullptr) o.aDrives[i] = pEnv;
  }
  if (FindSharedImage(o, pError)) return false;
  *pOptions = o;
  return true;
}

namespace {

// With KORVANE_VPC_STATS set, the sector counts of every drive go to standard error at exit
// (for benchmarks: exact where time is noisy).
void PrintStats() {
  if (std::getenv("KORVANE_VPC_STATS") == nullptr) return;
  for (int i = 0; i < kHostDrives; ++i) {
    uint8_t Drive = HostDriveNumber(i);
    if (!vpc_IsAttached(Drive)) continue;
    tVpcDiskCounters c = vpc_DiskCounters(Drive);
    std::fprintf(stderr, "korvane: drive %02Xh: %u sectors read, %u written, %u calls, %u transfers\n", Drive,
                 c.SectorsRead, c.SectorsWritten, c.Calls, c.Transfers);
  }
}

// An image given as the other kind of drive than its size says is attached as asked, with a
// warning: a floppy's image read as a hard disk, or a hard disk's as a floppy, rarely works.
void WarnOfWrongKind(int Index, const std::string& Path) {
  uint64_t Size = 0;
  if (!FileSize(Path, &Size) || Size == 0) return;
  const bool IsFloppyDrive = Index < 2, IsFloppySize = vpc_IsStandardFloppySize(Size);
  if (IsFloppyDrive == IsFloppySize) return;
  if (IsFloppyDrive)
    std::fprintf(stderr,
                 "korvane: warning: %s is not the size of a floppy disk but is given as floppy drive %c: (%s); "
                 "a hard disk's image goes to --hd0 ... --hd3\n",
                 Path.c_str(), 'A' + Index, kOptions[Index]);
  else
    std::fprintf(stderr,
                 "korvane: warning: %s has the size of a floppy disk but is given as a hard disk (%s); "
                 "a floppy's image goes to --fd0 or --fd1\n",
                 Path.c_str(), kOptions[Index]);
}

// One DOS service through the virtual PC, as a hosted start on a PC calls it.
void CallDOS(uint16_t AX) {
  REGS r = {};
  SREGS s = {};
  r.x.ax = AX;
  int86x(0x21, &r, &r, &s);
}

// The end of a hosted start: the exit handlers, then DOS's terminate with the session's status.
[[noreturn]] void Finish(int16_t Status) {
  _atexitIterator();
  PrintStats();
  CallDOS(static_cast<uint16_t>(0x4C00 | (Status & 0xFF)));
  // reached only when a test's interceptor answered the terminate itself
  vpc_Shutdown();
  std::exit(Status & 0xFF);
}

}  // namespace

void HostShutdown() { Finish(ShellShutdown()); }

void SetUpHostSession(const tHostOptions& o) {
  vpc_SetScreenCapture(false);
  vpc_SetScreenEcho(true);
  vpc_UseStandardInput(true);
  vpc_SetEndOfInputHook(HostShutdown);
  IsLoadedByBootsector = 0;
  FATBootDiskHint = o.BootDiskHint;
}

int RunHost(int argc, char** argv, tSessionCheckFxn pCheckSession) {
  // with nothing to say it on when standard error is the one that cannot be made valid
  if (!vpc_OpenClosedStandardStreams()) return 2;
  tHostOptions o;
  std::string Error;
  if (!ParseHostOptions(argc, argv, &o, &Error)) {
    std::fprintf(stderr, "%s\n", Error.c_str());
    return 2;
  }
  if (o.IsHelp) {
    std::fputs(HostUsage(), stdout);
    return 0;
  }
  for (int i = 0; i < kHostDrives; ++i) {
    if (o.aDrives[i].empty()) continue;
    tVpcAttach Res = vpc_AttachImage(HostDriveNumber(i), o.aDrives[i].c_str());
    if (Res != va_OK) {
      const char* pWhy = "";
      if (Res == va_LOCKED) pWhy = " (in use: another program holds its lock, another korvane perhaps)";
      if (Res == va_BAD_SIZE) {
        uint64_t Size = 1;
        bool IsKnown = FileSize(o.aDrives[i], &Size);
        if (IsKnown && Size == 0)
          pWhy = " (empty)";
        else if (IsKnown && Size % 512 == 0)
          pWhy = " (larger than 2 TiB, more sectors than 32-bit sector numbers reach)";
        else
          pWhy = " (not a whole number of 512-byte sectors)";
      }
      std::fprintf(stderr, "korvane: cannot open image %s%s\n", o.aDrives[i].c_str(), pWhy);
      vpc_DetachAll();
      return 2;
    }
    WarnOfWrongKind(i, o.aDrives[i]);
  }
  if (o.HasClock) vpc_FreezeClock(o.Clock);
  // a reader that goes away must not stop the shell between two disk writes
  std::signal(SIGPIPE, SIG_IGN);
  // a hosted start asks DOS to write back its buffers before the shell touches the disks
  CallDOS(0x0D00);
  vpc_SetRecording(false);
  SetUpHostSession(o);
  if (pCheckSession != nullptr && !pCheckSession(o)) {
    vpc_DetachAll();
    return 2;
  }
  Finish(main());
}

}  // namespace korvane
