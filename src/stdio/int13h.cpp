// BIOS disk services over int 13h. Every transfer moves one sector through a 512-byte window in
// a 1024-byte stack area, placed so that it never crosses a 64 KB physical boundary (the DMA
// controller of the PC cannot), and is tried five times with a reset after each failure; a
// changed medium (status 06h) is reported at once, since retrying would read the new disk.
//
// CHS positions are those of the medium as the drive reads it: a hard disk's come from the
// drive's own parameters (function 08h), whatever the boot sector says (formatters write guesses
// there). A floppy's come from its volume: the standard format that the volume fills, else its
// boot sector's geometry; the medium must confirm it before anything but sector 0 is moved. It
// does when that geometry is the drive's own, or a standard format's that the drive can take (no
// more sectors per track or heads than function 08h reports), or one of no standard format (DMF's
// 21 sectors a track) on no more heads than the drive's, and the medium has the last
// sector of its first track and, unless the geometry is the drive's own, not the sector after
// it, neither there nor on the next cylinder. A medium that does not confirm its volume's
// geometry is read by the drive's own geometry where the medium has that one's last sector (but
// for a volume of no standard format, with a longer track than the drive's, that the drive's
// tracks could not hold), and never written: a write there could land anywhere but where the
// volume meant it. Otherwise no sector but 0 is moved.
// What a drive answered to the extensions check and to function 08h, and what its medium
// confirmed, is kept until a reset or a changed medium, or the next drive test; what a medium
// did not confirm, until the transfer it refused.
#include "stdio/int13h.h"

#include "conio/int86x.h"

namespace korvane {

namespace {

const uint16_t kSectorSize = 512;
const int16_t kAttempts = 5;
const uint8_t kStatusMediaChanged = 0x06;

void ClearRegs(REGS* pRegs, SREGS* pSegs) {
  *pRegs = REGS{};
  pSegs->es = pSegs->ds = DataSegment();
  pSegs->cs = pSegs->ss = 0;
}

// One int 13h call on Drive with AH = Function; the rest of the registers as filled by the caller.
void CallDisk(REGS* pRegs, SREGS* pSegs) { int86x(0x13, pRegs, pRegs, pSegs); }

tLinear LinearOf(tFarPtr p) { return static_cast<tLinear>(p.Segment) * 16 + p.Offset; }

tFarPtr Normalised(tLinear a) { return tFarPtr{static_cast<uint16_t>(a & 15), static_cast<tSegment>(a >> 4)}; }

// What this layer remembers of a drive: the answers of the extensions check and of function 08h.
// (The bytes go together and the words after them: the eight memos take no padding.)
struct tDriveMemo {
  uint8_t IsExtKnown;
  uint8_t HasExt;
  uint8_t IsGeometryKnown;
  uint8_t SectorsPerTrack;
  // a floppy's medium: the volume geometry it was asked to confirm, and what it gave
  uint8_t MediumState;  // tMediumState
  uint8_t MediumSectorsPerTrack;
  uint16_t Heads;
  uint16_t AskedSectorsPerTrack;
  uint16_t AskedHeads;
  uint16_t MediumHeads;
};

// What a floppy's medium gave for its volume's geometry.
enum tMediumState : uint8_t { ms_UNKNOWN, ms_CONFIRMED, ms_READ_ONLY, ms_NONE };

// Floppies 00h to 03h and hard disks 80h to 83h, the drives the system looks for; any other
// drive is asked every time.
tDriveMemo aDriveMemos[8];

tDriveMemo* MemoOf(uint8_t Drive) {
  if (Drive <= 0x03) return &aDriveMemos[Drive];
  if (Drive >= 0x80 && Drive <= 0x83) return &aDriveMemos[4 + (Drive - 0x80)];
  return nullptr;
}

void ForgetDrive(uint8_t Drive) {
  if (tDriveMemo* p = MemoOf(Drive)) *p = tDriveMemo{};
}

// What the transfers do after a failed attempt.
enum tResetKind : int16_t { rk_ANY_DISK, rk_HARD_DISK };

// The retry loop shared by the four transfers: pLoad fills the registers of one attempt.
template <typename tLoad>
tIORes Retried(uint8_t Drive, tResetKind Reset, tLoad Load) {
  for (int16_t Attempt = 0; Attempt < kAttempts; ++Attempt) {
    REGS r;
    SREGS s;
    ClearRegs(&r, &s);
    Load(&r, &s);
    CallDisk(&r, &s);
    if (r.x.cflag == 0) return ior_OK;
    if (r.h.ah == kStatusMediaChanged) {
      ForgetDrive(Drive);
      return ior_ERR_MEDIA_CHANGED;
    }
    if (Reset == rk_HARD_DISK)
      BIOS_ResetHardDisk(Drive);
    else
      BIOS_ResetDisk(Drive);
  }
  return ior_ERR_IO;
}

tIORes ChsTransfer(uint8_t Function, uint8_t Drive, uint8_t Head, uint16_t PackedCylSec, uint8_t SectorCount,
                   tFarPtr pBuf) {
  return Retried(Drive, rk_ANY_DISK, [&](REGS* r, SREGS* s) {
    r->h.ah = Function;
    r->h.al = SectorCount;
    r->x.cx = PackedCylSec;
    r->h.dh = Head;
    r->h.dl = Drive;
    r->x.bx = pBuf.Offset;
    s->es = pBuf.Segment;
  });
}

tIORes ExtTransfer(uint8_t Function, uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf) {
  tInt13hExtRWPacket Packet;
  return Retried(Drive, rk_HARD_DISK, [&](REGS* r, SREGS* s) {
    // filled for every attempt: a failed call leaves in BlocksCount how many sectors it moved,
    // and a retry with that count could move nothing and still succeed
    Packet.SizeOfThisPacket = 16;
    Packet.Reserved = 0;
    Packet.BlocksCount = SectorCount;
    Packet.pDataBuffer.Offset = pBuf.Offset;
    Packet.pDataBuffer.Segment = pBuf.Segment;
    Packet.LoLBA = LBA;
    Packet.HiLBA = 0;
    r->h.ah = Function;
    r->h.dl = Drive;
    r->x.si = FP_OFF(&Packet);
    s->ds = FP_SEG(&Packet);
  });
}

bool HasExtensionsMemo(uint8_t Drive) {
  tDriveMemo* p = MemoOf(Drive);
  if (p != nullptr && p->IsExtKnown) return p->HasExt != 0;
  bool Has = BIOS_IsExtendedRWSupported(Drive) != 0;
  if (p != nullptr) {
    p->IsExtKnown = 1;
    p->HasExt = Has ? 1 : 0;
  }
  return Has;
}

// The drive's geometry from function 08h into pGeometry; false when the drive gives none.
bool DriveGeometry(uint8_t Drive, tDiskGeometry* pGeometry) {
  tDriveMemo* p = MemoOf(Drive);
  *pGeometry = tDiskGeometry{};
  if (p == nullptr || !p->IsGeometryKnown) {
    uint8_t MaxHead;
    uint16_t MaxPackedCylSec;
    if (!BIOS_GetDriveParameters(Drive, &MaxHead, &MaxPackedCylSec)) return false;
    pGeometry->SectorsPerTrack = BIOS_UnpackSector(MaxPackedCylSec);
    pGeometry->HeadsPerCylinder = static_cast<uint16_t>(MaxHead + 1);
    if (p == nullptr) return true;
    p->IsGeometryKnown = 1;
    p->SectorsPerTrack = static_cast<uint8_t>(pGeometry->SectorsPerTrack);
    p->Heads = pGeometry->HeadsPerCylinder;
  }
  pGeometry->SectorsPerTrack = p->SectorsPerTrack;
  pGeometry->HeadsPerCylinder = p->Heads;
  return true;
}

// The standard floppy formats: 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M.
struct tFloppyFormat {
  uint16_t Sectors;
  uint8_t SectorsPerTrack;
  uint8_t Heads;
};
const tFloppyFormat kFloppyFormats[] = {
    {320, 8, 1}, {360, 9, 1}, {640, 8, 2}, {720, 9, 2}, {1440, 9, 2}, {2400, 15, 2}, {2880, 18, 2}, {5760, 36, 2},
};

// A floppy volume lies on a medium of the standard format that it fills: the same number of
// sectors, or up to one cylinder of its own geometry fewer (mkfs.fat gives its 180K floppies 16
// sectors per track and two heads, and 352 sectors, whole such cylinders). That format's
// geometry is how the drive reads the medium; any other volume keeps its own (its boot
// sector's).
const tDiskGeometry* FloppyGeometry(const tDiskGeometry* pVolume, tDiskGeometry* pFormat) {
  uint32_t Total = pVolume->SectorsCount;
  uint32_t Cylinder = static_cast<uint32_t>(pVolume->SectorsPerTrack) * pVolume->HeadsPerCylinder;
  for (const tFloppyFormat& f : kFloppyFormats) {
    if (Total == 0 || Total > f.Sectors) continue;
    if (Total != f.Sectors && f.Sectors - Total >= Cylinder) continue;
    *pFormat = tDiskGeometry{};
    pFormat->SectorsPerTrack = f.SectorsPerTrack;
    pFormat->HeadsPerCylinder = f.Heads;
    return pFormat;
  }
  return pVolume;
}

bool IsStandardGeometry(uint16_t SectorsPerTrack, uint16_t Heads) {
  for (const tFloppyFormat& f : kFloppyFormats)
    if (f.SectorsPerTrack == SectorsPerTrack && f.Heads == Heads) return true;
  return false;
}

// Reads sector SectorsPerTrack of head 0 of Cylinder through Window: a medium with fewer sectors
// per track has none there. Beyond what CHS can name there is none either.
tIORes ReadTrackEnd(uint8_t Drive, uint16_t Cylinder, uint16_t SectorsPerTrack, tFarPtr Window) {
  if (SectorsPerTrack < 1 || SectorsPerTrack > 63) return ior_ERR_IO;
  return BIOS_ReadSector(Drive, 0, BIOS_PackCylSec(Cylinder, static_cast<uint8_t>(SectorsPerTrack)), 1, Window);
}

// What the medium in floppy Drive confirms of the geometry Spt/Heads that its volume asks for
// (see the top of this file), into the medium fields of *pMemo.
tIORes AskMedium(uint8_t Drive, uint16_t Spt, uint16_t Heads, uint32_t VolumeSectors, tFarPtr Window,
                 tDriveMemo* pMemo) {
  uint16_t AskedSpt = Spt, AskedHeads = Heads;
  tDiskGeometry Own;
  bool HasOwn = DriveGeometry(Drive, &Own);
  uint16_t OwnSpt = Own.SectorsPerTrack, OwnHeads = Own.HeadsPerCylinder;
  bool IsOwn = HasOwn && Spt == OwnSpt && Heads == OwnHeads;
  bool Fits = IsStandardGeometry(Spt, Heads) && (!HasOwn || (Spt <= OwnSpt && Heads <= OwnHeads));
  // A geometry of no standard format (DMF's 21 sectors a track, in a 1.44M drive or a 2.88M one)
  // is the medium's own when it has that track's last sector and not the next one; that test
  // needs CHS to name the next. A standard format's longer track than the drive's is another kind
  // of medium, which the drive cannot take.
  bool IsOther = HasOwn && !IsStandardGeometry(Spt, Heads) && Spt < 63 && Heads <= OwnHeads;
  tMediumState State = ms_NONE;
  tIORes Res = ior_ERR_IO;
  if (Heads >= 1 && Heads <= 255 && (IsOwn || Fits || IsOther)) {
    Res = ReadTrackEnd(Drive, 0, Spt, Window);
    if (Res == ior_OK) State = ms_CONFIRMED;
    // A medium with more sectors per track than a smaller format has the next one too (that
    // format's image written onto a bigger format's medium, or an emulator that serves the image
    // by its size): its sectors are not where the format puts them. A failed read says the sector
    // is missing only where the next cylinder's fails too, since a BIOS may answer a bad sector,
    // or a bad moment of the drive, as it answers a missing one; confirming the wrong geometry
    // would write the volume's sectors to other places.
    if (Res == ior_OK && !IsOwn) {
      uint16_t Next = static_cast<uint16_t>(Spt + 1);
      Res = ReadTrackEnd(Drive, 0, Next, Window);
      if (Res != ior_OK && Res != ior_ERR_MEDIA_CHANGED) Res = ReadTrackEnd(Drive, 1, Next, Window);
      if (Res != ior_ERR_MEDIA_CHANGED) State = Res == ior_OK ? ms_NONE : ms_CONFIRMED;
    }
  }
  // The drive's geometry serves a volume that its medium holds in the drive's order (an image
  // written onto a bigger format's medium, cut short, or padded), never one of no standard format
  // with a longer track than the drive's and more sectors than 80 cylinders of the drive's tracks
  // hold: that is a medium of its own format (DMF) whose longer track the BIOS does not reach, and
  // by the drive's geometry its sectors lie elsewhere.
  const uint32_t kCylinders = 80;
  bool IsOwnFormat = IsOther && AskedSpt > OwnSpt && VolumeSectors > kCylinders * OwnSpt * OwnHeads;
  if (State == ms_NONE && Res != ior_ERR_MEDIA_CHANGED && HasOwn && !IsOwn && OwnHeads >= 1 && !IsOwnFormat) {
    Res = ReadTrackEnd(Drive, 0, OwnSpt, Window);
    Spt = OwnSpt, Heads = OwnHeads;
    if (Res == ior_OK) State = ms_READ_ONLY;
  }
  if (Res == ior_ERR_MEDIA_CHANGED) return Res;
  // stored only now: a failed read on the way reset the drive, and the reset forgot the memo
  pMemo->MediumState = State;
  pMemo->AskedSectorsPerTrack = AskedSpt;
  pMemo->AskedHeads = AskedHeads;
  pMemo->MediumSectorsPerTrack = static_cast<uint8_t>(Spt);
  pMemo->MediumHeads = Heads;
  return ior_OK;
}

// The geometry of the CHS path for a transfer (see the top of this file), into *pGeometry;
// ior_ERR_IO when the drive gives none, or none that may be written by.
tIORes ChsGeometry(const tDiskGeometry* pVolume, uint8_t Drive, bool IsWrite, tFarPtr Window,
                   tDiskGeometry* pGeometry) {
  if (pVolume == nullptr || !BIOS_IsFloppyDisk(Drive)) return DriveGeometry(Drive, pGeometry) ? ior_OK : ior_ERR_IO;
  tDiskGeometry Format;
  const tDiskGeometry* pMedium = FloppyGeometry(pVolume, &Format);
  uint16_t Spt = pMedium->SectorsPerTrack, Heads = pMedium->HeadsPerCylinder;
  tDriveMemo Local{};
  tDriveMemo* p = MemoOf(Drive);
  if (p == nullptr) p = &Local;
  if (p->MediumState == ms_UNKNOWN || p->AskedSectorsPerTrack != Spt || p->AskedHeads != Heads) {
    tIORes Res = AskMedium(Drive, Spt, Heads, pVolume->SectorsCount, Window, p);
    if (Res != ior_OK) return Res;
  }
  if (p->MediumState == ms_NONE || (IsWrite && p->MediumState != ms_CONFIRMED)) {
    // A refusal is a failed transfer: the next one asks the medium again, as after a reset. A
    // read that failed on the way (a bad moment of the drive, not the medium's format) then
    // holds the floppy back only once.
    p->MediumState = ms_UNKNOWN;
    return ior_ERR_IO;
  }
  *pGeometry = tDiskGeometry{};
  pGeometry->SectorsPerTrack = p->MediumSectorsPerTrack;
  pGeometry->HeadsPerCylinder = p->MediumHeads;
  return ior_OK;
}

// The CHS position of LBA with the given geometry, computed in 32 bits; false when CHS cannot
// name it (no geometry, or a cylinder, head or sector beyond what the registers hold).
bool ToCHS(const tDiskGeometry* pGeometry, uint32_t LBA, uint32_t* pCyl, uint32_t* pHead, uint32_t* pSec) {
  uint32_t Spt = pGeometry->SectorsPerTrack;
  uint32_t Heads = pGeometry->HeadsPerCylinder;
  if (Spt == 0 || Heads == 0) {
    *pCyl = *pHead = *pSec = 0;
    return false;
  }
  uint32_t t = LBA / Spt;
  *pSec = LBA % Spt + 1;
  *pCyl = t / Heads;
  *pHead = t % Heads;
  return *pCyl <= 1023 && *pHead <= 255 && *pSec <= 63;
}

tIORes SectorsLBA(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf,
                  bool IsWrite) {
  // cleared, so that a read that fails before the BIOS filled the window hands back zeros rather
  // than old stack contents
  uint8_t aArea[2 * kSectorSize] = {};
  tFarPtr Window = AlignBuf(FarPtr(aArea), kSectorSize);
  uint16_t Cylinder = 0;
  uint8_t Head = 0, Sector = 1;

  bool IsExtended = HasExtensionsMemo(Drive);
  tDiskGeometry Geometry{};
  // a floppy's sector 0 alone needs no geometry: it is where every medium has it
  if (!IsExtended && (pVolume == nullptr || !BIOS_IsFloppyDisk(Drive) || LBA != 0 || SectorCount > 1)) {
    tIORes Res = ChsGeometry(pVolume, Drive, IsWrite, Window, &Geometry);
    if (Res != ior_OK) return Res;
  }

  for (uint8_t i = 0; i < SectorCount; ++i) {
    if (IsWrite) movedata(pBuf.Segment, pBuf.Offset, Window.Segment, Window.Offset, kSectorSize);
    tIORes Res;
    if (IsExtended) {
      Res = IsWrite ? BIOS_ExtendedWriteSector(Drive, LBA, 1, Window) : BIOS_ExtendedReadSector(Drive, LBA, 1, Window);
    } else {
      if (LBA != 0) {
        uint32_t c, h, s;
        if (!ToCHS(&Geometry, LBA, &c, &h, &s)) return ior_ERR_IO;
        Cylinder = static_cast<uint16_t>(c);
        Head = static_cast<uint8_t>(h);
        Sector = static_cast<uint8_t>(s);
      }
      uint16_t PackedCylSec = BIOS_PackCylSec(Cylinder, Sector);
      Res = IsWrite ? BIOS_WriteSector(Drive, Head, PackedCylSec, 1, Window)
                    : BIOS_ReadSector(Drive, Head, PackedCylSec, 1, Window);
    }
    if (!IsWrite) movedata(Window.Segment, Window.Offset, pBuf.Segment, pBuf.Offset, kSectorSize);
    if (Res != ior_OK) return Res;
    ++LBA;
    pBuf = Normalised(LinearOf(pBuf) + kSectorSize);
  }
  return ior_OK;
}

}  // namespace

uint8_t BIOS_UnpackSector(uint16_t PackedCylSec) { return static_cast<uint8_t>(PackedCylSec & 0x3F); }

uint16_t BIOS_UnpackCylinder(uint16_t PackedCylSec) {
  return static_cast<uint16_t>((PackedCylSec >> 8) | ((PackedCylSec << 2) & 0x300));
}

uint16_t BIOS_PackCylSec(uint16_t Cylinder, uint8_t Sector) {
  return static_cast<uint16_t>((Cylinder << 8) | ((Cylinder >> 2) & 0xC0) | Sector);
}

void BIOS_LBA2CHS(const tDiskGeometry* pGeometry, uint32_t LBA, uint16_t* pCylinder, uint8_t* pHead, uint8_t* pSector) {
  uint32_t c, h, s;
  ToCHS(pGeometry, LBA, &c, &h, &s);
  *pCylinder = static_cast<uint16_t>(c);
  *pHead = static_cast<uint8_t>(h);
  *pSector = static_cast<uint8_t>(s);
}

uint32_t BIOS_CHS2LBA(const tDiskGeometry* pGeometry, uint16_t Cylinder, uint8_t Head, uint8_t Sector) {
  uint32_t Heads = pGeometry->HeadsPerCylinder;
  uint32_t Spt = pGeometry->SectorsPerTrack;
  return (static_cast<uint32_t>(Cylinder) * Heads + Head) * Spt + Sector - 1;
}

int16_t BIOS_IsFloppyDisk(uint8_t Drive) { return Drive < 0x80 ? 1 : 0; }

int16_t BIOS_IsHardDisk(uint8_t Drive) { return Drive >= 0x80 ? 1 : 0; }

namespace {

int16_t Reset(uint8_t Drive) {
  ForgetDrive(Drive);
  REGS r;
  SREGS s;
  ClearRegs(&r, &s);
  r.h.ah = 0x00;
  r.h.dl = Drive;
  CallDisk(&r, &s);
  return r.x.cflag == 0 ? 1 : 0;
}

}  // namespace

int16_t BIOS_ResetFloppyDisk(uint8_t Drive) { return BIOS_IsFloppyDisk(Drive) ? Reset(Drive) : 0; }

int16_t BIOS_ResetHardDisk(uint8_t Drive) { return BIOS_IsHardDisk(Drive) ? Reset(Drive) : 0; }

int16_t BIOS_ResetDisk(uint8_t Drive) {
  return BIOS_IsFloppyDisk(Drive) ? BIOS_ResetFloppyDisk(Drive) : BIOS_ResetHardDisk(Drive);
}

int16_t BIOS_GetDriveParameters(uint8_t Drive, uint8_t* pMaxHead, uint16_t* pMaxPackedCylSec) {
  REGS r;
  SREGS s;
  ClearRegs(&r, &s);
  r.h.ah = 0x08;
  r.h.dl = Drive;
  r.x.di = 0;
  s.es = 0;
  CallDisk(&r, &s);
  *pMaxHead = r.h.dh;
  *pMaxPackedCylSec = r.x.cx;
  return r.x.cflag == 0 ? 1 : 0;
}

namespace {

// Function 15h; false when the BIOS failed it, else its type code (an unknown one as no drive).
bool AskDriveType(uint8_t Drive, tBIOSDriveType* pType) {
  REGS r;
  SREGS s;
  ClearRegs(&r, &s);
  r.h.ah = 0x15;
  r.h.dl = Drive;
  CallDisk(&r, &s);
  *pType = r.x.cflag != 0 || r.h.ah > bdt_HARD_DRIVE ? bdt_NO_DRIVE : static_cast<tBIOSDriveType>(r.h.ah);
  return r.x.cflag == 0;
}

}  // namespace

tBIOSDriveType BIOS_GetDriveType(uint8_t Drive) {
  tBIOSDriveType Type;
  AskDriveType(Drive, &Type);
  return Type;
}

int16_t BIOS_IsDrivePresent(uint8_t Drive) {
  ForgetDrive(Drive);
  tBIOSDriveType Type;
  if (AskDriveType(Drive, &Type)) return Type != bdt_NO_DRIVE ? 1 : 0;
  uint8_t MaxHead;
  uint16_t MaxPackedCylSec;
  if (!BIOS_GetDriveParameters(Drive, &MaxHead, &MaxPackedCylSec)) return 0;
  return BIOS_UnpackSector(MaxPackedCylSec) != 0 ? 1 : 0;
}

tBIOSMediaChange BIOS_HasMediaChanged(uint8_t Drive) {
  switch (BIOS_GetDriveType(Drive)) {
    case bdt_REMOVABLE_NO_CHANGE_CTRL: return bmc_DONT_KNOW;
    // A hard disk has no change line: a BIOS fails the call (01h), which is no change. The
    // virtual PC reports an image file that another program changed.
    case bdt_HARD_DRIVE:
    case bdt_REMOVABLE_WITH_CHANGE_CTRL: {
      REGS r;
      SREGS s;
      ClearRegs(&r, &s);
      r.h.ah = 0x16;
      r.h.dl = Drive;
      CallDisk(&r, &s);
      return r.h.ah == kStatusMediaChanged ? bmc_CHANGED : bmc_NOT_CHANGED;
    }
    default: return bmc_NOT_CHANGED;
  }
}

int16_t BIOS_IsExtendedRWSupported(uint8_t Drive) {
  if (!BIOS_IsHardDisk(Drive)) return 0;
  REGS r;
  SREGS s;
  ClearRegs(&r, &s);
  r.h.ah = 0x41;
  r.x.bx = 0x55AA;
  r.h.dl = Drive;
  CallDisk(&r, &s);
  return r.x.cflag == 0 && r.x.bx == 0xAA55 && (r.x.cx & 1) != 0 ? 1 : 0;
}

void BIOS_ForgetDrive(uint8_t Drive) { ForgetDrive(Drive); }

int16_t BIOS_UsesExtensions(uint8_t Drive) { return HasExtensionsMemo(Drive) ? 1 : 0; }

tIORes BIOS_GetCHSGeometry(const tDiskGeometry* pVolume, uint8_t Drive, int16_t IsWrite, tDiskGeometry* pGeometry) {
  uint8_t aArea[2 * kSectorSize];
  return ChsGeometry(pVolume, Drive, IsWrite != 0, AlignBuf(FarPtr(aArea), kSectorSize), pGeometry);
}

tIORes BIOS_ReadSector(uint8_t Drive, uint8_t Head, uint16_t PackedCylSec, uint8_t SectorCount, tFarPtr pBuf) {
  return ChsTransfer(0x02, Drive, Head, PackedCylSec, SectorCount, pBuf);
}

tIORes BIOS_WriteSector(uint8_t Drive, uint8_t Head, uint16_t PackedCylSec, uint8_t SectorCount, tFarPtr pBuf) {
  return ChsTransfer(0x03, Drive, Head, PackedCylSec, SectorCount, pBuf);
}

tIORes BIOS_ExtendedReadSector(uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf) {
  return ExtTransfer(0x42, Drive, LBA, SectorCount, pBuf);
}

tIORes BIOS_ExtendedWriteSector(uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf) {
  return ExtTransfer(0x43, Drive, LBA, SectorCount, pBuf);
}

tIORes BIOS_ReadSectorLBA(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                          tFarPtr pBuf) {
  return SectorsLBA(pVolume, Drive, LBA, SectorCount, pBuf, false);
}

tIORes BIOS_WriteSectorLBA(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                           tFarPtr pBuf) {
  return SectorsLBA(pVolume, Drive, LBA, SectorCount, pBuf, true);
}

tFarPtr AlignBuf(tFarPtr pBuf, uint16_t BufSize) {
  tLinear a = LinearOf(pBuf);
  if ((a >> 16) != ((a + BufSize - 1) >> 16)) a = (a + 0x10000) & ~static_cast<tLinear>(0xFFFF);
  return Normalised(a);
}

}  // namespace korvane
