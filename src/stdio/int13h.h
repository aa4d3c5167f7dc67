// BIOS disk services: 512-byte sectors between memory and the BIOS drives through int 13h. The
// system uses BIOS_ReadSectorLBA / BIOS_WriteSectorLBA (LBA extensions when the drive has them,
// else CHS by the medium the caller's volume lies on, or by function 08h), with five attempts per
// transfer and a
// reset after each failure, through a bounce window that never crosses a 64 KB boundary, and
// BIOS_IsDrivePresent for the drive test. Only ior_OK, ior_ERR_IO and ior_ERR_MEDIA_CHANGED
// come out of here.
#ifndef KORVANE_STDIO_INT13H_H
#define KORVANE_STDIO_INT13H_H

#include <cstdint>

#include "platform.h"
#include "stdio/diskgeom.h"
#include "types.h"

namespace korvane {

// A buffer as the BIOS sees it: segment and offset.
struct tFarPtr {
  uint16_t Offset;
  tSegment Segment;
};

// The far address of a near data pointer. The non-const form lets a read target be a buffer not
// yet written without the compiler taking it for a read of uninitialised memory.
inline tFarPtr FarPtr(const void* p) { return tFarPtr{FP_OFF(p), FP_SEG(p)}; }
inline tFarPtr FarPtr(void* p) { return FarPtr(static_cast<const void*>(p)); }

enum tBIOSDriveType : int16_t {
  bdt_NO_DRIVE = 0,
  bdt_REMOVABLE_NO_CHANGE_CTRL = 1,
  bdt_REMOVABLE_WITH_CHANGE_CTRL = 2,
  bdt_HARD_DRIVE = 3,
};

enum tBIOSMediaChange : int16_t { bmc_NOT_CHANGED = 0, bmc_CHANGED = 1, bmc_DONT_KNOW = 2 };

// The disk address packet of functions 42h and 43h, named by DS:SI. On the PC it is the BIOS's
// 16-byte layout; on the host the segment of the buffer is pointer wide, which the virtual BIOS
// reads from this same declaration.
struct __attribute__((packed)) tInt13hExtRWPacket {
  uint8_t SizeOfThisPacket;  // 16
  uint8_t Reserved;          // 0
  uint16_t BlocksCount;      // sectors to transfer; the BIOS puts back how many it moved
  struct __attribute__((packed)) {
    uint16_t Offset;
    tSegment Segment;
  } pDataBuffer;
  uint32_t LoLBA;
  uint32_t HiLBA;  // always 0
};
static_assert(sizeof(tSegment) != 2 || sizeof(tInt13hExtRWPacket) == 16, "the BIOS reads 16 bytes");
static_assert(__builtin_offsetof(tInt13hExtRWPacket, BlocksCount) == 2, "packet layout");
static_assert(__builtin_offsetof(tInt13hExtRWPacket, pDataBuffer) == 4, "packet layout");

// ---- geometry (pure) ----------------------------------------------------------------------------
uint8_t BIOS_UnpackSector(uint16_t PackedCylSec);
uint16_t BIOS_UnpackCylinder(uint16_t PackedCylSec);
// Cylinder bits above bit 9 are dropped.
uint16_t BIOS_PackCylSec(uint16_t Cylinder, uint8_t Sector);
// With zero sectors per track or zero heads there is no position: cylinder, head and sector 0.
void BIOS_LBA2CHS(const tDiskGeometry* pGeometry, uint32_t LBA, uint16_t* pCylinder, uint8_t* pHead, uint8_t* pSector);
uint32_t BIOS_CHS2LBA(const tDiskGeometry* pGeometry, uint16_t Cylinder, uint8_t Head, uint8_t Sector);
int16_t BIOS_IsFloppyDisk(uint8_t Drive);
int16_t BIOS_IsHardDisk(uint8_t Drive);

// ---- drive services -----------------------------------------------------------------------------
int16_t BIOS_ResetFloppyDisk(uint8_t Drive);
int16_t BIOS_ResetHardDisk(uint8_t Drive);
int16_t BIOS_ResetDisk(uint8_t Drive);
int16_t BIOS_GetDriveParameters(uint8_t Drive, uint8_t* pMaxHead, uint16_t* pMaxPackedCylSec);
tBIOSDriveType BIOS_GetDriveType(uint8_t Drive);
// The drive test: the type that function 15h reports, or, from a BIOS that does not know 15h
// (it fails: DOSBox answers "unknown function"), whether function 08h gives the drive a geometry.
int16_t BIOS_IsDrivePresent(uint8_t Drive);
tBIOSMediaChange BIOS_HasMediaChanged(uint8_t Drive);
int16_t BIOS_IsExtendedRWSupported(uint8_t Drive);

// Forgets what this layer remembers of Drive (its extensions check and function 08h), as a reset
// does, without a call: for a machine whose drive was changed under the running program, which
// only a test's virtual PC does.
void BIOS_ForgetDrive(uint8_t Drive);
// Whether the transfers on Drive go by the extensions: function 41h, asked once per drive and
// again only after a reset, a changed medium or the drive test.
int16_t BIOS_UsesExtensions(uint8_t Drive);
// The geometry that CHS positions on Drive follow for a read (IsWrite 0) or a write, into
// *pGeometry: a hard disk's own (function 08h), never its volume's; a floppy's from the volume
// pVolume describes as its medium confirms it, or for a read the drive's own where the medium
// confirms only that (see int13h.cpp); the drive's own when pVolume is null (no volume known).
// ior_ERR_IO when there is none for the transfer; ior_ERR_MEDIA_CHANGED when the medium was
// changed.
tIORes BIOS_GetCHSGeometry(const tDiskGeometry* pVolume, uint8_t Drive, int16_t IsWrite, tDiskGeometry* pGeometry);

// ---- transfers ----------------------------------------------------------------------------------
// One BIOS call each, retried: five attempts, a reset after every failure, status 06h returned at
// once as ior_ERR_MEDIA_CHANGED.
tIORes BIOS_ReadSector(uint8_t Drive, uint8_t Head, uint16_t PackedCylSec, uint8_t SectorCount, tFarPtr pBuf);
tIORes BIOS_WriteSector(uint8_t Drive, uint8_t Head, uint16_t PackedCylSec, uint8_t SectorCount, tFarPtr pBuf);
tIORes BIOS_ExtendedReadSector(uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf);
tIORes BIOS_ExtendedWriteSector(uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf);
// SectorCount consecutive sectors from LBA (absolute on the drive), one BIOS call per sector
// through the bounce window. pVolume (may be null) is the record of the volume the transfer is
// for, by which the CHS path finds its geometry (BIOS_GetCHSGeometry). A position that CHS
// cannot express (cylinder above 1023, head above 255, sector above 63, or no geometry for an LBA
// other than 0) fails with ior_ERR_IO without reaching the disk.
tIORes BIOS_ReadSectorLBA(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf);
tIORes BIOS_WriteSectorLBA(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                           tFarPtr pBuf);

// The same, moving whole runs straight between the drive and pBuf: one BIOS call per run of up
// to 127 sectors by the extensions, or per run to the end of a track by CHS, a run never reaching
// across a 64 KB physical boundary of pBuf; the sector that would straddle one, and a transfer of
// one sector, go through the bounce window as above. A failure stops the transfer; the runs
// before it are done.
tIORes BIOS_ReadSectorRun(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf);
tIORes BIOS_WriteSectorRun(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                           tFarPtr pBuf);

// The place inside a buffer of 2 x BufSize bytes from which BufSize bytes can be transferred
// without crossing a 64 KB physical boundary. Used by the transfers; declared for its tests.
tFarPtr AlignBuf(tFarPtr pBuf, uint16_t BufSize);

}  // namespace korvane

#endif
