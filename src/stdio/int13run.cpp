// Whole-run transfers: consecutive sectors moved straight between the drive and the caller's
// buffer, in as few BIOS calls as the BIOS takes. A call moves at most 127 sectors by the
// extensions (what every BIOS of the extensions accepts), never past the end of a track by CHS,
// and never into memory across a 64 KB physical boundary (the PC's DMA controller cannot cross
// one); a sector that would straddle such a boundary goes through the bounce window of
// BIOS_ReadSectorLBA / BIOS_WriteSectorLBA instead. A single sector always takes that path.
#include "stdio/int13h.h"

namespace korvane {

namespace {

const uint16_t kSectorSize = 512;
const uint8_t kMaxExtendedSectors = 127;

tLinear LinearOf(tFarPtr p) { return static_cast<tLinear>(p.Segment) * 16 + p.Offset; }

tFarPtr Normalised(tLinear a) { return tFarPtr{static_cast<uint16_t>(a & 15), static_cast<tSegment>(a >> 4)}; }

// The geometry of the CHS path, the same as for single sectors (BIOS_GetCHSGeometry); ior_ERR_IO
// when there is none a run could be placed by.
tIORes RunGeometry(const tDiskGeometry* pVolume, uint8_t Drive, bool IsWrite, tDiskGeometry* pGeometry) {
  tIORes Res = BIOS_GetCHSGeometry(pVolume, Drive, IsWrite, pGeometry);
  if (Res != ior_OK) return Res;
  uint16_t Spt = pGeometry->SectorsPerTrack, Heads = pGeometry->HeadsPerCylinder;
  bool IsPlaceable = Spt >= 1 && Spt <= 63 && Heads >= 1 && Heads <= 256;
  return IsPlaceable ? ior_OK : ior_ERR_IO;
}

// Whole sectors that fit between Buffer and the next 64 KB physical boundary.
uint16_t SectorsBeforeBoundary(tFarPtr pBuf) {
  uint32_t InPage = static_cast<uint32_t>(LinearOf(pBuf) & 0xFFFF);
  return static_cast<uint16_t>((0x10000u - InPage) / kSectorSize);
}

tIORes SectorRun(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount, tFarPtr pBuf,
                 bool IsWrite) {
  bool IsExtended = BIOS_UsesExtensions(Drive) != 0;
  tDiskGeometry Geometry{};
  if (!IsExtended) {
    tIORes Res = RunGeometry(pVolume, Drive, IsWrite, &Geometry);
    if (Res != ior_OK) return Res;
  }
  uint16_t SectorsPerTrack = Geometry.SectorsPerTrack, Heads = Geometry.HeadsPerCylinder;
  while (SectorCount > 0) {
    uint8_t Count = SectorCount;
    uint16_t Cylinder = 0;
    uint8_t Head = 0, Sector = 1;
    if (IsExtended) {
      if (Count > kMaxExtendedSectors) Count = kMaxExtendedSectors;
    } else {
      BIOS_LBA2CHS(&Geometry, LBA, &Cylinder, &Head, &Sector);
      if (LBA / SectorsPerTrack / Heads > 1023) return ior_ERR_IO;
      uint8_t ToTrackEnd = static_cast<uint8_t>(SectorsPerTrack - Sector + 1);
      if (Count > ToTrackEnd) Count = ToTrackEnd;
    }
    uint16_t Fit = SectorsBeforeBoundary(pBuf);
    tIORes Res;
    if (Fit == 0) {
      Count = 1;
      Res = IsWrite ? BIOS_WriteSectorLBA(pVolume, Drive, LBA, 1, pBuf)
                    : BIOS_ReadSectorLBA(pVolume, Drive, LBA, 1, pBuf);
    } else {
      if (Count > Fit) Count = static_cast<uint8_t>(Fit);
      if (IsExtended)
        Res = IsWrite ? BIOS_ExtendedWriteSector(Drive, LBA, Count, pBuf)
                      : BIOS_ExtendedReadSector(Drive, LBA, Count, pBuf);
      else
        Res = IsWrite ? BIOS_WriteSector(Drive, Head, BIOS_PackCylSec(Cylinder, Sector), Count, pBuf)
                      : BIOS_ReadSector(Drive, Head, BIOS_PackCylSec(Cylinder, Sector), Count, pBuf);
    }
    if (Res != ior_OK) return Res;
    LBA += Count;
    SectorCount = static_cast<uint8_t>(SectorCount - Count);
    pBuf = Normalised(LinearOf(pBuf) + static_cast<tLinear>(Count) * kSectorSize);
  }
  return ior_OK;
}

}  // namespace

tIORes BIOS_ReadSectorRun(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                          tFarPtr pBuf) {
  if (SectorCount <= 1) return BIOS_ReadSectorLBA(pVolume, Drive, LBA, SectorCount, pBuf);
  return SectorRun(pVolume, Drive, LBA, SectorCount, pBuf, false);
}

tIORes BIOS_WriteSectorRun(const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t SectorCount,
                           tFarPtr pBuf) {
  if (SectorCount <= 1) return BIOS_WriteSectorLBA(pVolume, Drive, LBA, SectorCount, pBuf);
  return SectorRun(pVolume, Drive, LBA, SectorCount, pBuf, true);
}

}  // namespace korvane
