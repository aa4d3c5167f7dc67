// The boot sector installer (see bootable.h). Every step prints its line, so that a user sees
// where it stopped; nothing is written before the disk's sector was read, altered and found to
// claim the same file-system type as the image.
#include "bootable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "conio/int86x.h"

namespace korvane {

namespace {

const uint16_t kSectorSize = 512;
const uint16_t kTypeSize = 8;  // the file-system type text

// Where a boot sector's BIOS parameter block ends and its type text lies. A FAT32 boot sector has
// neither a 16-bit FAT size nor a fixed root (the words at 22 and 17 are zero); its BPB runs
// from byte 11 to 89, with the type text at 82. A FAT12/16 BPB runs from 11 to 61, with the type
// text at 54. The written sector takes the image's jump and OEM name (0 to 10) and everything
// from the end of the BPB on; the BPB is the disk's: on FAT32 all of it, since it holds the root
// cluster, the FSInfo and backup boot sector numbers; on FAT12/16 all but the volume label
// (43 to 53), which comes with the image, as it always has for these disks.
struct tLayout {
  uint16_t BPBEnd, TypeOffset, LabelFromImage;  // LabelFromImage: 0 where the disk keeps its own
};
const uint16_t kLabelSize = 11;
const tLayout kFAT1xLayout = {62, 54, 43}, kFAT32Layout = {90, 82, 0};
const uint16_t kBPBStart = 11;

uint16_t Le16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

const tLayout& LayoutOf(const uint8_t* pSector) {
  return (Le16At(pSector + 17) == 0 && Le16At(pSector + 22) == 0) ? kFAT32Layout : kFAT1xLayout;
}

const uint8_t kFnReset = 0x00, kFnRead = 0x02, kFnWrite = 0x03;

// The usage line draws the Enter key at its end: '<', a horizontal line and a lower right corner,
// as the bytes of code page 437, or as their UTF-8 glyphs for a terminal (the glyphs the virtual
// PC's screen draws for the same bytes).
const char kUsage[] = "Usage: BOOTABLE.EXE <boot_sector_file> <target_disk:> <";
const char kEnterKey437[] = "\xC4\xD9";
const char kEnterKeyUtf8[] = "\xE2\x94\x80\xE2\x94\x98";

// Exit codes beside a run-time failure's error number.
const int kExitFailed = 1;  // a step failed: the disk was not changed
const int kExitUsage = 2;   // a wrong command line

struct tRun {
  int OutFd;
  int Error;  // errno of the run-time failure that ended the run, 0 while there is none
};

// Reports a run-time input/output failure on standard error; its number is the exit code.
int RuntimeError(tRun& r, const char* pWhat, int Error) {
  r.Error = (Error != 0) ? Error : EIO;
  const std::string Text = std::string("bootable: ") + pWhat + ": " + std::strerror(r.Error) + "\n";
  [[maybe_unused]] const ssize_t Ignored = write(STDERR_FILENO, Text.data(), Text.size());
  return r.Error;
}

bool WriteAll(int Fd, const char* p, size_t Size) {
  while (Size > 0) {
    const ssize_t n = write(Fd, p, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}

// One message line. False (with the run's error set) when standard output cannot take it.
bool Say(tRun& r, const std::string& Line) {
  const std::string Bytes = Line + "\n";
  if (WriteAll(r.OutFd, Bytes.data(), Bytes.size())) return true;
  RuntimeError(r, "writing to standard output", errno);
  return false;
}

enum tDiskOpRes { dor_OK, dor_FAILED, dor_RUNTIME_ERROR };

void LoadSectorRegs(REGS& Regs, SREGS& SegRegs, uint8_t* pSector) {
  Regs.x.bx = FP_OFF(pSector);
  SegRegs.es = FP_SEG(pSector);
}

// Reads or writes cylinder 0, head 0, sector 1 of Drive: two attempts at most, the second after
// a reset of the disk system.
tDiskOpRes DiskOperation(tRun& r, uint8_t Function, uint8_t Drive, uint8_t* pSector) {
  int16_t Attempts = 0;
  for (;;) {
    REGS Regs{};
    SREGS SegRegs{};
    Regs.h.ah = Function;
    Regs.h.al = 1;  // sectors
    Regs.h.ch = 0;  // cylinder
    Regs.h.cl = 1;  // sector
    Regs.h.dh = 0;  // head
    Regs.h.dl = Drive;
    LoadSectorRegs(Regs, SegRegs, pSector);
    int86x(0x13, &Regs, &Regs, &SegRegs);
    ++Attempts;
    if (Regs.x.cflag == 0) return dor_OK;

    if (!Say(r, "  An error occured. Error code: " + std::to_string(Regs.h.ah))) return dor_RUNTIME_ERROR;
    if (Attempts >= 2) return dor_FAILED;
    if (!Say(r, "    trying again...")) return dor_RUNTIME_ERROR;
    // The reset takes the registers as the failed call left them; its outcome does not matter,
    // the second attempt tells.
    Regs.h.ah = kFnReset;
    Regs.h.dl = 0;
    LoadSectorRegs(Regs, SegRegs, pSector);
    int86x(0x13, &Regs, &Regs, &SegRegs);
  }
}

// "A:" or "B:" in either case gives the BIOS drive number; anything else -1.
int TargetDrive(const char* pArg) {
  std::string Target(pArg);
  for (char& c : Target) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (Target != "A:" && Target != "B:") return -1;
  return Target[0] - 'A';
}

enum tLoadRes { lr_OK, lr_CANNOT_OPEN, lr_SHORT, lr_RUNTIME_ERROR };

// Reads at most one sector of the image into pImage (already zeroed); a shorter file leaves
// the rest zero.
tLoadRes LoadImage(tRun& r, const char* pPath, uint8_t* pImage) {
  const int Fd = open(pPath, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return lr_CANNOT_OPEN;
  struct stat St;
  if (fstat(Fd, &St) != 0) {
    const int e = errno;
    close(Fd);
    RuntimeError(r, "reading the size of the boot sector file", e);
    return lr_RUNTIME_ERROR;
  }
  // A directory is no file of bytes to read from.
  if (S_ISDIR(St.st_mode)) {
    close(Fd);
    return lr_CANNOT_OPEN;
  }
  const size_t Wanted = (St.st_size > kSectorSize) ? kSectorSize : static_cast<size_t>(St.st_size);
  size_t Got = 0;
  while (Got < Wanted) {
    const ssize_t n = read(Fd, pImage + Got, Wanted - Got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(Fd);
      RuntimeError(r, "reading the boot sector file", e);
      return lr_RUNTIME_ERROR;
    }
    if (n == 0) break;
    Got += static_cast<size_t>(n);
  }
  if (close(Fd) != 0) {
    RuntimeError(r, "closing the boot sector file", errno);
    return lr_RUNTIME_ERROR;
  }
  return (Got < Wanted) ? lr_SHORT : lr_OK;
}

std::string TypeText(const uint8_t* pSector) {
  return std::string(reinterpret_cast<const char*>(pSector + LayoutOf(pSector).TypeOffset), kTypeSize);
}

// The image fits the disk when both lay their BPB out alike and name the same type there.
bool IsSameType(const uint8_t* pImage, const uint8_t* pDisk) {
  const tLayout& Layout = LayoutOf(pDisk);
  return &LayoutOf(pImage) == &Layout &&
         std::memcmp(pImage + Layout.TypeOffset, pDisk + Layout.TypeOffset, kTypeSize) == 0;
}

// The steps in order; returns false when the run stopped, with r.Error set if the run time
// failed.
bool Install(tRun& r, const char* pImagePath, uint8_t Drive) {
  uint8_t aImage[kSectorSize];
  // The BIOS moves the disk's sector by DMA, which cannot cross a 64 KB boundary; a buffer
  // aligned to its size never does.
  alignas(kSectorSize) uint8_t aDisk[kSectorSize];
  std::memset(aImage, 0, sizeof aImage);

  if (!Say(r, "Loading a boot sector file...")) return false;
  switch (LoadImage(r, pImagePath, aImage)) {
    case lr_CANNOT_OPEN: Say(r, "  Couldn't open a file."); return false;
    case lr_SHORT: Say(r, "  An error occured."); return false;
    case lr_RUNTIME_ERROR: return false;
    case lr_OK: break;
  }
  if (!Say(r, "  OK.")) return false;

  if (!Say(r, "Reading original boot sector...")) return false;
  switch (DiskOperation(r, kFnRead, Drive, aDisk)) {
    case dor_FAILED: Say(r, "  Failed."); return false;
    case dor_RUNTIME_ERROR: return false;
    case dor_OK: break;
  }
  if (!Say(r, "  OK.")) return false;

  if (!Say(r, "Altering original boot sector...")) return false;
  if (!IsSameType(aImage, aDisk)) {
    if (Say(r, "  FAT types don't match.") && Say(r, "    Original FAT type: " + TypeText(aDisk)) &&
        Say(r, "    New      FAT type: " + TypeText(aImage))) {
      Say(r, "  Failed.");
    }
    return false;
  }
  const tLayout& Layout = LayoutOf(aDisk);
  std::memcpy(aDisk, aImage, kBPBStart);
  if (Layout.LabelFromImage != 0) {
    std::memcpy(aDisk + Layout.LabelFromImage, aImage + Layout.LabelFromImage, kLabelSize);
  }
  std::memcpy(aDisk + Layout.BPBEnd, aImage + Layout.BPBEnd, kSectorSize - Layout.BPBEnd);
  if (!Say(r, "  OK.")) return false;

  if (!Say(r, "Writing changed boot sector...")) return false;
  switch (DiskOperation(r, kFnWrite, Drive, aDisk)) {
    case dor_FAILED: Say(r, "  Failed."); return false;
    case dor_RUNTIME_ERROR: return false;
    case dor_OK: break;
  }
  return Say(r, "  OK.");
}

// A run-time failure's number wins over the outcome of the steps.
int ExitCode(const tRun& r, int Outcome) { return r.Error != 0 ? r.Error : Outcome; }

}  // namespace

int bootable_Main(int argc, const char* const* argv, int OutFd, tPrepareDriveFxn pPrepareDrive) {
  tRun r{OutFd, 0};
  if (argc != 3) {
    Say(r, std::string(kUsage) + (OutFd >= 0 && isatty(OutFd) == 1 ? kEnterKeyUtf8 : kEnterKey437));
    return ExitCode(r, kExitUsage);
  }
  const int Drive = TargetDrive(argv[2]);
  if (Drive < 0) {
    Say(r, "Invalid target disk. It must be either A: or B:.");
    return ExitCode(r, kExitUsage);
  }
  if (pPrepareDrive != nullptr) pPrepareDrive(static_cast<uint8_t>(Drive));
  const bool IsInstalled = Install(r, argv[1], static_cast<uint8_t>(Drive));
  return ExitCode(r, IsInstalled ? 0 : kExitFailed);
}

}  // namespace korvane
