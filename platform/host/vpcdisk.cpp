// The virtual PC's disks: int 13h over image files, devices or memory, with the faults that
// tests inject. Floppies are drives 00h and 01h, hard disks 80h to 83h.
//
// An image file is reached through a shared mapping of it: a sector transfer is then a copy
// instead of a system call. The mapping is the file's own pages in the kernel's cache, the same
// pages that read and write use, so a write is in the file the moment the call returns, other
// programs see it at once, and we see theirs; fsync (function 0Dh of int 21h, detaching, exit)
// puts the written pages on the disk as it did for pwrite. A sector lies within one page, so a
// page that cannot be read (an I/O error, the file cut short under us) or given room (a full
// disk) fails the whole sector before any of it moves: SIGBUS, which the copy catches and reports
// as the read error or write fault that pread or pwrite would have. (Only the page where a cut
// falls cannot tell: its lost sectors read as zeros and take writes the file never gets.) Files
// and devices that cannot be mapped are served with pread and pwrite.
//
// One image, one writer. An image file is locked while it is attached (flock: exclusive when it
// may be written, shared when read only), so a second program of ours is refused it. Other
// programs take no lock (mtools does not on an image file), so the drive also keeps the file's
// stamp (size, modification and change times): taken when attached and, after writes of our own,
// at the next key wait, the moment the user may turn to another program. Then the modification
// time is set to the clock's full precision: the kernel stamps writes only at its clock's tick,
// and a write of another program within the same tick as ours would leave the stamp as it was;
// against a time between two ticks, every later write shows. The change line (function 16h) of
// floppies and hard disks alike compares the stamp and reports a file changed behind us as a
// changed medium, once; and the first write after a key wait finds such a change too, and is
// refused as written to a changed medium (06h) before anything is written over it. (A device
// node's stamp does not follow writes to it: there, the lock is all.)
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stdio/int13h.h"
#include "vpcint.h"

namespace korvane {

// Weak: a program without the BIOS layer (the virtual PC's own tests) has nothing to forget.
void BIOS_ForgetDrive(uint8_t Drive) __attribute__((weak));

namespace {

const uint32_t kSectorSize = 512;

struct tVDrive {
  bool IsAttached = false;
  bool IsAbsent = false;
  bool IsExtMissing = false;
  bool IsReadOnly = false;
  bool IsMediaChanged = false;
  bool IsWritten = false;   // written since attached or last synced
  int Fd = -1;              // -1: the image is Memory
  uint8_t* pMap = nullptr;  // the whole file, mapped; null: read and written with pread/pwrite
  size_t MapSize = 0;
  std::vector<uint8_t> Memory;
  uint32_t Sectors = 0;
  uint16_t Cylinders = 0;  // the medium's geometry, by which CHS positions are served
  uint16_t Heads = 0;
  uint16_t SectorsPerTrack = 0;
  uint16_t DriveCylinders = 0;  // the drive's, which function 08h reports
  uint16_t DriveHeads = 0;
  uint16_t DriveSectorsPerTrack = 0;
  uint8_t FloppyType = 0;  // BL of function 08h
  std::string Path;        // of an image file, for the note that another program changed it
  bool HasStamp = false;   // a regular file, whose stamp follows every write to it
  bool IsWrittenSinceStamp = false;
  bool IsStampToCheckBeforeWrite = false;  // since the last key wait, nothing was written yet
  struct stat Stamp {};
  std::vector<tVpcDiskFault> Faults;
  tVpcDiskCounters Counters{};
};

tVDrive Drives[6];
bool aIsFunctionMissing[256];  // int 13h functions this BIOS does not have

// A drive that is changed (attached, detached, given or deprived of a function) is another
// drive to the BIOS layer of the program running on this machine, which remembers answers of
// its drives between resets; a real PC changes no drive under a running program.
void ForgetInBIOSLayer(uint8_t Drive) {
  if (BIOS_ForgetDrive != nullptr) BIOS_ForgetDrive(Drive);
}

uint8_t DriveNumberOf(const tVDrive& d) {
  uint8_t Index = uint8_t(&d - Drives);
  return Index < 2 ? Index : uint8_t(0x80 + Index - 2);
}

tVDrive* DriveOf(uint8_t Drive) {
  if (Drive <= 1) return &Drives[Drive];
  if (Drive >= 0x80 && Drive <= 0x83) return &Drives[2 + (Drive - 0x80)];
  return nullptr;
}

bool IsFloppy(uint8_t Drive) { return Drive < 0x80; }

struct tFloppyFormat {
  uint32_t Size;
  uint16_t Cylinders, Heads, SectorsPerTrack;
  uint8_t Type;
};
const tFloppyFormat kFloppyFormats[] = {
    {163840, 40, 1, 8, 1}, {184320, 40, 1, 9, 1},   {327680, 40, 2, 8, 1},   {368640, 40, 2, 9, 1},
    {737280, 80, 2, 9, 3}, {1228800, 80, 2, 15, 2}, {1474560, 80, 2, 18, 4}, {2949120, 80, 2, 36, 6},
};

// ---- the mapping ----
// A copy into or out of a mapping runs with a jump target armed; the SIGBUS handler jumps back to
// it when the fault came during such a copy and otherwise hands the signal to whoever had it
// before.
sigjmp_buf MapCopyJump;
volatile sig_atomic_t IsCopyingWithMap = 0;
struct sigaction PreviousBusAction;
bool IsBusHandlerInstalled = false;

void OnBusError(int Sig, siginfo_t* pInfo, void* pContext) {
  if (IsCopyingWithMap) {
    IsCopyingWithMap = 0;
    siglongjmp(MapCopyJump, 1);
  }
  // not ours: returning re-runs the faulting access under the previous action
  sigaction(SIGBUS, &PreviousBusAction, nullptr);
  IsBusHandlerInstalled = false;
  (void)Sig, (void)pInfo, (void)pContext;
}

bool InstallBusHandler() {
  if (IsBusHandlerInstalled) return true;
  struct sigaction a = {};
  a.sa_sigaction = OnBusError;
  // SA_NODEFER: the handler leaves by a jump that keeps the signal mask, which must then not
  // hold SIGBUS back, or the next bad page would kill the process
  a.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&a.sa_mask);
  if (sigaction(SIGBUS, &a, &PreviousBusAction) != 0) return false;
  IsBusHandlerInstalled = true;
  return true;
}

// Takes SIGBUS back when another handler replaced ours, chaining to that one instead.
void CheckBusHandler() {
  if (!IsBusHandlerInstalled) return;
  struct sigaction Now;
  if (sigaction(SIGBUS, nullptr, &Now) != 0) return;
  if ((Now.sa_flags & SA_SIGINFO) != 0 && Now.sa_sigaction == OnBusError) return;
  IsBusHandlerInstalled = false;
  InstallBusHandler();
}

// memcpy where one side is the mapping; false when a page of it could not be read or given
// room on the disk.
bool GuardedCopy(void* pDst, const void* pSrc, size_t Bytes) {
  if (sigsetjmp(MapCopyJump, 0) != 0) return false;
  IsCopyingWithMap = 1;
  std::memcpy(pDst, pSrc, Bytes);
  IsCopyingWithMap = 0;
  return true;
}

// Maps regular files and block devices, for writing unless the drive is write-protected; the
// drive is served by pread/pwrite when that fails.
void MapImage(tVDrive& d, const struct stat& St, uint64_t Size) {
  if (!S_ISREG(St.st_mode) && !S_ISBLK(St.st_mode)) return;
  if (Size > SIZE_MAX || !InstallBusHandler()) return;
  int Prot = d.IsReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  void* p = mmap(nullptr, size_t(Size), Prot, MAP_SHARED, d.Fd, 0);
  if (p == MAP_FAILED) return;
  d.pMap = static_cast<uint8_t*>(p);
  d.MapSize = size_t(Size);
}

// Whether the bytes are served by the mapping: only while our SIGBUS handler guards the copy.
bool IsMapped(const tVDrive& d, size_t Pos, size_t Bytes) {
  return d.pMap != nullptr && IsBusHandlerInstalled && Pos <= d.MapSize && Bytes <= d.MapSize - Pos;
}

// ---- the stamp ----
bool IsSameStamp(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void TakeStamp(tVDrive& d) {
  d.IsWrittenSinceStamp = false;
  if (!d.HasStamp || fstat(d.Fd, &d.Stamp) != 0) d.HasStamp = false;
}

// After writes of our own: the modification time set between two ticks of the kernel's clock (see
// above), then the stamp. Setting the time needs the file's owner; without it the stamp is taken
// as the writes left it.
void StampOwnWrites(tVDrive& d) {
  struct timespec aTimes[2] = {{0, UTIME_OMIT}, {0, 0}};
  if (clock_gettime(CLOCK_REALTIME, &aTimes[1]) == 0) futimens(d.Fd, aTimes);
  TakeStamp(d);
}

void SetGeometry(tVDrive& d, uint8_t Drive, uint64_t Size);

// Whether another program changed the image since the stamp; the drive then takes the file as it
// is now, its size too, as a new medium.
bool IsChangedBehind(tVDrive& d, uint8_t Drive) {
  if (!d.HasStamp) return false;
  if (d.IsWrittenSinceStamp) StampOwnWrites(d);
  struct stat Now;
  if (fstat(d.Fd, &Now) != 0 || IsSameStamp(Now, d.Stamp)) return false;
  d.Stamp = Now;
  uint64_t Size = uint64_t(Now.st_size) / kSectorSize * kSectorSize;
  if (Now.st_size != off_t(d.MapSize) && d.pMap != nullptr) {
    munmap(d.pMap, d.MapSize);
    d.pMap = nullptr;
    d.MapSize = 0;
    if (Size != 0) MapImage(d, Now, Size);
  }
  SetGeometry(d, Drive, Size);
  ForgetInBIOSLayer(Drive);
  // the user is told why the current directory went back to the root; a terminal in raw mode
  // needs the carriage return
  std::fprintf(stderr, "%s: %s was changed by another program; it is read again%s", program_invocation_short_name,
               d.Path.c_str(), isatty(2) == 1 ? "\r\n" : "\n");
  return true;
}

void CloseImage(tVDrive& d) {
  if (d.pMap != nullptr) munmap(d.pMap, d.MapSize);
  d.pMap = nullptr;
  d.MapSize = 0;
  if (d.Fd >= 0) close(d.Fd);  // and with it the lock
  d.Fd = -1;
  d.Memory.clear();
  d.IsAttached = false;
  d.HasStamp = false;
}

bool ReadImage(tVDrive& d, uint32_t LBA, uint32_t Count, uint8_t* pDst) {
  size_t Bytes = size_t(Count) * kSectorSize;
  size_t Pos = size_t(LBA) * kSectorSize;
  if (d.Fd < 0) {
    std::memcpy(pDst, d.Memory.data() + Pos, Bytes);
    return true;
  }
  if (IsMapped(d, Pos, Bytes)) return GuardedCopy(pDst, d.pMap + Pos, Bytes);
  while (Bytes > 0) {
    ssize_t n = pread(d.Fd, pDst, Bytes, off_t(Pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pDst += n, Pos += size_t(n), Bytes -= size_t(n);
  }
  return true;
}

bool WriteImage(tVDrive& d, uint32_t LBA, uint32_t Count, const uint8_t* pSrc) {
  size_t Bytes = size_t(Count) * kSectorSize;
  size_t Pos = size_t(LBA) * kSectorSize;
  if (d.Fd < 0) {
    std::memcpy(d.Memory.data() + Pos, pSrc, Bytes);
    return true;
  }
  if (IsMapped(d, Pos, Bytes)) return GuardedCopy(d.pMap + Pos, pSrc, Bytes);
  while (Bytes > 0) {
    ssize_t n = pwrite(d.Fd, pSrc, Bytes, off_t(Pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pSrc += n, Pos += size_t(n), Bytes -= size_t(n);
  }
  return true;
}

// The sector count and geometry that a floppy image's own boot sector gives (sectors per track
// 1 to 63, heads 1 to 255); false when it gives none.
bool GeometryFromBPB(tVDrive& d, uint32_t* pTotal, uint16_t* pSpt, uint16_t* pHeads) {
  uint8_t Boot[kSectorSize] = {};
  if (d.Sectors == 0 || !ReadImage(d, 0, 1, Boot)) return false;
  uint32_t Total = uint32_t(Boot[19] | (Boot[20] << 8));
  if (Total == 0) Total = uint32_t(Boot[32] | (Boot[33] << 8) | (Boot[34] << 16)) | (uint32_t(Boot[35]) << 24);
  uint16_t s = uint16_t(Boot[24] | (Boot[25] << 8));
  uint16_t h = uint16_t(Boot[26] | (Boot[27] << 8));
  if (s < 1 || s > 63 || h < 1 || h > 255) return false;
  *pTotal = Total, *pSpt = s, *pHeads = h;
  return true;
}

// The standard format whose medium holds a volume of Total sectors: the format's own count, or up
// to one cylinder of the volume's boot sector geometry fewer (mkfs.fat's 180K floppies have 352
// sectors of 16 per track on two heads); null when it fills none.
const tFloppyFormat* FormatFilledBy(uint32_t Total, uint16_t Spt, uint16_t Heads) {
  for (const tFloppyFormat& f : kFloppyFormats) {
    uint32_t Sectors = f.Size / kSectorSize;
    if (Total != 0 && Total <= Sectors && Sectors - Total < uint32_t(Spt * Heads)) return &f;
  }
  return nullptr;
}

uint16_t CylindersOf(uint32_t Sectors, uint16_t Heads, uint16_t Spt) {
  uint32_t Cyl = (Sectors + uint32_t(Heads * Spt) - 1) / uint32_t(Heads * Spt);
  return uint16_t(Cyl > 1024 ? 1024 : (Cyl == 0 ? 1 : Cyl));
}

// An image of a standard floppy size is a medium of that format, as far as the size tells, in a
// drive of that format's type; function 08h reports the drive (the biggest format of its type, as
// a PC's BIOS does: a 160K medium sits in a 360K drive). A real drive finds a 160K floppy's
// sectors at 8 per track on one side, even when mkfs.fat wrote 16 sectors and two heads into the
// BPB, so a system that trusts such a BPB fails here as it would on a PC. An image bigger than
// the volume of its boot sector, where that volume fills a smaller standard format, holds that
// format's medium in the bigger drive (a 720K floppy in a 1.44M drive): its sectors are served by
// that format's geometry. An image of no standard size is no real floppy: drive and medium take
// its BPB's geometry.
void SetGeometry(tVDrive& d, uint8_t Drive, uint64_t Size) {
  d.Sectors = uint32_t(Size / kSectorSize);
  if (!IsFloppy(Drive)) {
    d.Heads = d.DriveHeads = 16;
    d.SectorsPerTrack = d.DriveSectorsPerTrack = 63;
    d.Cylinders = d.DriveCylinders = CylindersOf(d.Sectors, 16, 63);
    d.FloppyType = 0;
    return;
  }
  uint16_t Spt = 18, Heads = 2;
  d.FloppyType = 4;  // an image of no standard size answers as a 1.44M drive
  uint32_t Total = 0;
  uint16_t BpbSpt = 0, BpbHeads = 0;
  bool HasBPB = GeometryFromBPB(d, &Total, &BpbSpt, &BpbHeads);
  const tFloppyFormat* pDriveFormat = nullptr;
  for (const tFloppyFormat& f : kFloppyFormats)
    if (f.Size == Size) pDriveFormat = &f;
  if (pDriveFormat == nullptr) {
    if (HasBPB) Spt = BpbSpt, Heads = BpbHeads;
    d.Heads = d.DriveHeads = Heads;
    d.SectorsPerTrack = d.DriveSectorsPerTrack = Spt;
    d.Cylinders = d.DriveCylinders = CylindersOf(d.Sectors, Heads, Spt);
    return;
  }
  // the drive is of the biggest format of its type (a 160K floppy sits in a 360K drive)
  d.FloppyType = pDriveFormat->Type;
  for (const tFloppyFormat& f : kFloppyFormats) {
    if (f.Type != d.FloppyType) continue;
    d.DriveHeads = f.Heads;
    d.DriveSectorsPerTrack = f.SectorsPerTrack;
    d.DriveCylinders = f.Cylinders;
  }
  const tFloppyFormat* pMedium = HasBPB ? FormatFilledBy(Total, BpbSpt, BpbHeads) : nullptr;
  if (pMedium == nullptr || pMedium->Size >= Size) pMedium = pDriveFormat;
  d.Heads = pMedium->Heads;
  d.SectorsPerTrack = pMedium->SectorsPerTrack;
  d.Cylinders = pMedium->Cylinders;
}

tVpcAttach CheckSize(uint64_t Size) {
  if (Size == 0 || Size % kSectorSize != 0 || Size / kSectorSize > 0xFFFFFFFFull) return va_BAD_SIZE;
  return va_OK;
}

// The fault rules that fire on this call, consumed; the status of the first, or 0.
uint8_t FireFaults(tVDrive& d, uint8_t Function, bool IsTransfer, uint32_t LBA, uint32_t Count) {
  uint8_t Status = 0;
  for (size_t i = 0; i < d.Faults.size();) {
    tVpcDiskFault& f = d.Faults[i];
    bool FnMatches = f.Function == Function || (f.Function == VPC_ANY_TRANSFER && IsTransfer);
    bool LbaMatches = f.LBA == VPC_ANY_LBA || (IsTransfer && f.LBA >= LBA && f.LBA - LBA < Count);
    if (FnMatches && LbaMatches) {
      if (f.Skip > 0) {
        --f.Skip;
      } else {
        if (Status == 0) Status = f.Status;
        if (f.Count != VPC_FOREVER && --f.Count == 0) {
          d.Faults.erase(d.Faults.begin() + long(i));
          continue;
        }
      }
    }
    ++i;
  }
  return Status;
}

// Whether Count sectors from the linear address Buffer reach across a 64 KB physical boundary,
// which the PC's DMA controller cannot cross (a BIOS answers 09h).
bool CrossesDmaBoundary(uintptr_t Buffer, uint32_t Count) {
  return Count != 0 && (Buffer >> 16) != ((Buffer + uintptr_t(Count) * kSectorSize - 1) >> 16);
}

// Moves Count sectors at LBA to or from the host buffer, with every check a BIOS makes.
// Returns the status (0 = done).
uint8_t Transfer(tVDrive& d, bool IsWrite, uint32_t LBA, uint32_t Count, uint8_t* pBuf, uintptr_t Buffer) {
  if (Count == 0) return 0x01;
  if (CrossesDmaBoundary(Buffer, Count)) return 0x09;
  if (LBA >= d.Sectors || Count > d.Sectors - LBA) return 0x04;
  if (IsWrite && d.IsReadOnly) return 0x03;
  if (IsWrite && d.IsStampToCheckBeforeWrite) {
    d.IsStampToCheckBeforeWrite = false;
    if (IsChangedBehind(d, DriveNumberOf(d))) return 0x06;
  }
  bool Ok = IsWrite ? WriteImage(d, LBA, Count, pBuf) : ReadImage(d, LBA, Count, pBuf);
  if (!Ok) return IsWrite ? 0xCC : 0x10;  // write fault, uncorrectable read error
  if (IsWrite) d.IsWritten = d.IsWrittenSinceStamp = true;
  (IsWrite ? d.Counters.SectorsWritten : d.Counters.SectorsRead) += Count;
  ++d.Counters.Transfers;
  return 0;
}

// Functions 02h/03h: CH/CL/DH name the first sector with this drive's geometry.
void ChsTransfer(tVDrive& d, REGS& r, SREGS& s, tVpcCall& Call, bool IsWrite) {
  uint16_t Cyl = uint16_t(r.h.ch | ((r.h.cl & 0xC0) << 2));
  uint16_t Sec = r.h.cl & 0x3F;
  uint16_t Head = r.h.dh;
  uint32_t Count = r.h.al;
  Call.Buffer = s.es * 16 + r.x.bx;
  // A call stays on one track: its sectors run from Sec to the track's last at most.
  bool Valid = Sec >= 1 && Sec <= d.SectorsPerTrack && Head < d.Heads && Cyl < d.Cylinders &&
               Count <= uint32_t(d.SectorsPerTrack - Sec + 1);
  uint32_t LBA = (uint32_t(Cyl) * d.Heads + Head) * d.SectorsPerTrack + Sec - 1;
  Call.LBA = Valid ? LBA : 0;
  Call.Count = uint16_t(Count);
  uint8_t Status = d.IsMediaChanged ? 0x06 : FireFaults(d, r.h.ah, true, LBA, Count);
  d.IsMediaChanged = false;
  if (Status == 0) Status = Valid ? Transfer(d, IsWrite, LBA, Count, vpc_HostAddress(s.es, r.x.bx), Call.Buffer) : 0x04;
  if (Status != 0) {
    r.h.al = 0;
    vpc_FailWith(r, Status);
    return;
  }
  r.h.ah = 0;
}

// Functions 42h/43h: DS:SI names the disk address packet.
void ExtTransfer(tVDrive& d, REGS& r, SREGS& s, tVpcCall& Call, bool IsWrite) {
  if (IsFloppy(uint8_t(r.h.dl)) || d.IsExtMissing) return vpc_FailWith(r, 0x01);
  auto* p = reinterpret_cast<tInt13hExtRWPacket*>(vpc_HostAddress(s.ds, r.x.si));
  if (p->SizeOfThisPacket < 16) return vpc_FailWith(r, 0x01);
  uint32_t LBA = p->LoLBA;
  uint32_t Count = p->BlocksCount;
  Call.LBA = LBA;
  Call.Count = uint16_t(Count);
  Call.Buffer = p->pDataBuffer.Segment * 16 + p->pDataBuffer.Offset;
  uint8_t Status = d.IsMediaChanged ? 0x06 : FireFaults(d, r.h.ah, true, LBA, Count);
  d.IsMediaChanged = false;
  if (Status == 0 && p->HiLBA != 0) Status = 0x04;
  if (Status == 0)
    Status =
        Transfer(d, IsWrite, LBA, Count, vpc_HostAddress(p->pDataBuffer.Segment, p->pDataBuffer.Offset), Call.Buffer);
  if (Status != 0) {
    p->BlocksCount = 0;
    return vpc_FailWith(r, Status);
  }
  r.h.ah = 0;
}

// Function 08h: the drive's geometry (a floppy drive's type), whatever the medium in it.
void GetParameters(tVDrive& d, uint8_t Drive, REGS& r) {
  uint16_t MaxCyl = uint16_t(d.DriveCylinders - 1);
  r.h.ch = uint8_t(MaxCyl & 0xFF);
  r.h.cl = uint8_t(((MaxCyl >> 2) & 0xC0) | (d.DriveSectorsPerTrack & 0x3F));
  r.h.dh = uint8_t(d.DriveHeads - 1);
  uint8_t n = 0;
  for (uint8_t i = 0; i < 6; ++i) {
    bool SameKind = (i < 2) == IsFloppy(Drive);
    if (SameKind && Drives[i].IsAttached && !Drives[i].IsAbsent) ++n;
  }
  r.h.dl = n;
  if (IsFloppy(Drive)) r.h.bl = d.FloppyType;
  r.h.ah = 0;
  r.h.al = 0;
}

}  // namespace

void vpc_ReclaimBusHandler() { CheckBusHandler(); }

void vpc_ForgetDrivesInBIOSLayer() {
  for (uint8_t Drive : {0x00, 0x01, 0x02, 0x03, 0x80, 0x81, 0x82, 0x83}) ForgetInBIOSLayer(Drive);
}

void vpc_Int13(REGS& r, SREGS& s, tVpcCall& Call) {
  uint8_t Drive = r.h.dl;
  uint8_t Function = r.h.ah;
  tVDrive* pd = DriveOf(Drive);
  bool Present = pd != nullptr && pd->IsAttached && !pd->IsAbsent;
  if (pd != nullptr) ++pd->Counters.Calls;
  if (aIsFunctionMissing[Function]) return vpc_FailWith(r, 0x01);
  if (Function == 0x15) {
    if (!Present) {
      r.h.ah = 0;
      return;
    }
    if (IsFloppy(Drive)) {
      r.h.ah = 2;
    } else {
      r.h.ah = 3;
      r.x.cx = uint16_t(pd->Sectors >> 16);
      r.x.dx = uint16_t(pd->Sectors & 0xFFFF);
    }
    return;
  }
  if (!Present) return vpc_FailWith(r, 0xAA);
  tVDrive& d = *pd;
  bool IsTransfer = Function == 0x02 || Function == 0x03 || Function == 0x42 || Function == 0x43;
  if (!IsTransfer) {
    uint8_t Status = FireFaults(d, Function, false, 0, 0);
    if (Status != 0) return vpc_FailWith(r, Status);
  }
  switch (Function) {
    case 0x00: r.h.ah = 0; return;
    case 0x02: return ChsTransfer(d, r, s, Call, false);
    case 0x03: return ChsTransfer(d, r, s, Call, true);
    case 0x08: return GetParameters(d, Drive, r);
    case 0x16:
      // A changed medium is reported on a hard disk as on a floppy: korvane asks both before a
      // command line, and a change left for the next transfer would fail that line's command
      // instead of being read again before it.
      if (IsChangedBehind(d, Drive) || d.IsMediaChanged) {
        d.IsMediaChanged = false;
        return vpc_FailWith(r, 0x06);
      }
      if (!IsFloppy(Drive)) return vpc_FailWith(r, 0x01);
      r.h.ah = 0;
      return;
    case 0x41:
      if (IsFloppy(Drive) || d.IsExtMissing || r.x.bx != 0x55AA) return vpc_FailWith(r, 0x01);
      r.x.bx = 0xAA55;
      r.h.ah = 0x21;
      r.x.cx = 0x0001;  // the extended read/write functions
      return;
    case 0x42: return ExtTransfer(d, r, s, Call, false);
    case 0x43: return ExtTransfer(d, r, s, Call, true);
    default: return vpc_FailWith(r, 0x01);
  }
}

tVpcAttach vpc_AttachImage(uint8_t Drive, const char* pPath, bool ReadOnly) {
  tVDrive* pd = DriveOf(Drive);
  if (pd == nullptr) return va_BAD_DRIVE;
  int Fd = -1;
  bool IsReadOnly = ReadOnly;
  if (!ReadOnly) Fd = open(pPath, O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    Fd = open(pPath, O_RDONLY | O_CLOEXEC);
    IsReadOnly = true;
  }
  if (Fd < 0) return va_CANNOT_OPEN;
  struct stat St;
  if (fstat(Fd, &St) != 0 || S_ISDIR(St.st_mode)) {
    close(Fd);
    return va_CANNOT_OPEN;
  }
  off_t End = lseek(Fd, 0, SEEK_END);
  if (End < 0 || CheckSize(uint64_t(End)) != va_OK) {
    close(Fd);
    return va_BAD_SIZE;
  }
  tVDrive& d = *pd;
  CloseImage(d);  // first: the image it held may be this one, whose lock it holds
  ForgetInBIOSLayer(Drive);
  if (flock(Fd, (IsReadOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(Fd);
    return va_LOCKED;
  }
  d.Fd = Fd;
  d.IsAttached = true;
  d.IsReadOnly = IsReadOnly;
  d.HasStamp = S_ISREG(St.st_mode);
  d.Path = pPath;
  TakeStamp(d);
  MapImage(d, St, uint64_t(End));
  SetGeometry(d, Drive, uint64_t(End));
  return va_OK;
}

tVpcAttach vpc_AttachMemory(uint8_t Drive, const void* pData, size_t Size, bool ReadOnly) {
  tVDrive* pd = DriveOf(Drive);
  if (pd == nullptr) return va_BAD_DRIVE;
  if (CheckSize(Size) != va_OK) return va_BAD_SIZE;
  tVDrive& d = *pd;
  CloseImage(d);
  ForgetInBIOSLayer(Drive);
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  d.Memory.assign(p, p + Size);
  d.IsAttached = true;
  d.IsReadOnly = ReadOnly;
  SetGeometry(d, Drive, Size);
  return va_OK;
}

std::vector<uint8_t> vpc_ImageBytes(uint8_t Drive) {
  tVDrive* pd = DriveOf(Drive);
  std::vector<uint8_t> Bytes;
  if (pd == nullptr || !pd->IsAttached) return Bytes;
  if (pd->Fd < 0) return pd->Memory;
  Bytes.resize(size_t(pd->Sectors) * kSectorSize);
  if (!Bytes.empty() && !ReadImage(*pd, 0, pd->Sectors, Bytes.data())) Bytes.clear();
  return Bytes;
}

void vpc_DetachImage(uint8_t Drive) {
  tVDrive* pd = DriveOf(Drive);
  if (pd == nullptr) return;
  if (pd->Fd >= 0 && pd->IsWritten) fsync(pd->Fd);
  CloseImage(*pd);
  ForgetInBIOSLayer(Drive);
  *pd = tVDrive{};
}

void vpc_DetachAll() {
  for (uint8_t Drive : {0x00, 0x01, 0x80, 0x81, 0x82, 0x83}) vpc_DetachImage(Drive);
}

bool vpc_IsAttached(uint8_t Drive) {
  tVDrive* pd = DriveOf(Drive);
  return pd != nullptr && pd->IsAttached;
}

int vpc_DriveByName(const char* pName) {
  static const struct {
    const char* Name;
    int Drive;
  } kNames[] = {{"fd0", 0x00}, {"fd1", 0x01}, {"hd0", 0x80}, {"hd1", 0x81}, {"hd2", 0x82}, {"hd3", 0x83}};
  if (pName == nullptr || std::strlen(pName) != 3) return -1;
  char Lower[4];
  for (int i = 0; i < 4; ++i) Lower[i] = char(pName[i] >= 'A' && pName[i] <= 'Z' ? pName[i] + 32 : pName[i]);
  for (const auto& n : kNames)
    if (std::strcmp(n.Name, Lower) == 0) return n.Drive;
  return -1;
}

bool vpc_IsStandardFloppySize(uint64_t Size) {
  for (const tFloppyFormat& f : kFloppyFormats)
    if (f.Size == Size) return true;
  return false;
}

bool vpc_MediumGeometry(uint8_t Drive, uint16_t* pSectorsPerTrack, uint16_t* pHeads) {
  tVDrive* p = DriveOf(Drive);
  if (p == nullptr || !p->IsAttached) return false;
  *pSectorsPerTrack = p->SectorsPerTrack;
  *pHeads = p->Heads;
  return true;
}

bool vpc_AttachFromEnvironment(std::string* pFailed) {
  static const struct {
    const char* Var;
    uint8_t Drive;
  } kVars[] = {{"KORVANE_FD0", 0x00}, {"KORVANE_FD1", 0x01}, {"KORVANE_HD0", 0x80},
               {"KORVANE_HD1", 0x81}, {"KORVANE_HD2", 0x82}, {"KORVANE_HD3", 0x83}};
  for (const auto& v : kVars) {
    const char* pPath = std::getenv(v.Var);
    if (pPath == nullptr || *pPath == 0 || vpc_IsAttached(v.Drive)) continue;
    if (vpc_AttachImage(v.Drive, pPath) != va_OK) {
      if (pFailed) *pFailed = std::string(v.Var) + "=" + pPath;
      return false;
    }
  }
  return true;
}

void vpc_AddDiskFault(uint8_t Drive, const tVpcDiskFault& Fault) {
  if (tVDrive* pd = DriveOf(Drive)) pd->Faults.push_back(Fault);
  // the answers the BIOS layer keeps: the extensions check and the drive's parameters
  if (Fault.Function == 0x41 || Fault.Function == 0x08) ForgetInBIOSLayer(Drive);
}

void vpc_FailNextTransfers(uint8_t Drive, uint16_t Count, uint8_t Status) {
  tVpcDiskFault f;
  f.Count = Count;
  f.Status = Status;
  vpc_AddDiskFault(Drive, f);
}

void vpc_ClearDiskFaults(uint8_t Drive) {
  if (tVDrive* pd = DriveOf(Drive)) pd->Faults.clear();
}

void vpc_SignalMediaChange(uint8_t Drive) {
  if (tVDrive* pd = DriveOf(Drive)) pd->IsMediaChanged = true;
}

void vpc_SetExtensionsMissing(uint8_t Drive, bool Missing) {
  if (tVDrive* pd = DriveOf(Drive)) pd->IsExtMissing = Missing;
  ForgetInBIOSLayer(Drive);
}

void vpc_SetFunctionMissing(uint8_t Function, bool Missing) {
  aIsFunctionMissing[Function] = Missing;
  vpc_ForgetDrivesInBIOSLayer();
}

void vpc_SetDriveAbsent(uint8_t Drive, bool Absent) {
  if (tVDrive* pd = DriveOf(Drive)) pd->IsAbsent = Absent;
  ForgetInBIOSLayer(Drive);
}

tVpcDiskCounters vpc_DiskCounters(uint8_t Drive) {
  tVDrive* pd = DriveOf(Drive);
  return pd ? pd->Counters : tVpcDiskCounters{};
}

void vpc_ClearDiskCounters() {
  for (tVDrive& d : Drives) d.Counters = tVpcDiskCounters{};
}

void vpc_ResetDisks() {
  vpc_DetachAll();
  for (bool& b : aIsFunctionMissing) b = false;
  vpc_ForgetDrivesInBIOSLayer();
}

void vpc_NoteKeyWait() {
  for (tVDrive& d : Drives) {
    if (!d.IsAttached || !d.HasStamp) continue;
    if (d.IsWrittenSinceStamp) StampOwnWrites(d);
    d.IsStampToCheckBeforeWrite = true;
  }
}

void vpc_SyncImages() {
  for (tVDrive& d : Drives) {
    if (d.Fd >= 0 && d.IsWritten) fsync(d.Fd);
    d.IsWritten = false;
  }
}

}  // namespace korvane
