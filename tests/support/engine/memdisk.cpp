/*
 * Serves sector transfers to the FAT engine from sparse maps in memory. Init makes its set the
 * active one and passes FAT_Init the static callbacks, which reach the drives, the clock and the
 * message list through pActive, so Init or Activate must run before a callback fires. Both
 * transfer callbacks end in DoTransfer, which logs the request, then checks drive, pending media
 * change, faults and bounds in that order, and copies data last.
 */
#include "support/engine/memdisk.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kvtest {

using namespace korvane;

Sector MemDrive::Read(uint32_t LBA) const {
  // A lookup that inserts nothing: reading an empty area leaves the map sparse.
  auto it = Sectors.find(LBA);
  if (it != Sectors.end()) return it->second;
  Sector s{};
  return s;
}

void MemDrive::Write(uint32_t LBA, const void* pData) { std::memcpy(At(LBA), pData, 512); }

uint8_t* MemDrive::At(uint32_t LBA) {
  // std::map does not move its elements, so the pointer stays valid while other sectors are added;
  // LoadFile's clear() ends its life.
  auto it = Sectors.find(LBA);
  if (it == Sectors.end()) it = Sectors.emplace(LBA, Sector{}).first;
  return it->second.data();
}

std::vector<uint8_t> MemDrive::Bytes(uint32_t LBA, uint32_t Count) const {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < Count; i++) {
    Sector s = Read(LBA + i);
    v.insert(v.end(), s.begin(), s.end());
  }
  return v;
}

bool MemDrive::LoadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) return false;
  Sectors.clear();
  Sector s{};
  uint32_t LBA = 0;
  // A partial last sector fails the read and is dropped: a file of 1000 bytes loads as one sector.
  while (f.read(reinterpret_cast<char*>(s.data()), 512)) {
    for (uint8_t b : s) {
      if (b != 0) {
        Sectors[LBA] = s;
        break;
      }
    }
    LBA++;
  }
  Resize(LBA);
  return true;
}

bool MemDrive::SaveFile(const std::string& Path, uint32_t First, uint32_t Count) const {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  // Comparing with the difference keeps First + Count from overflowing: on 2880 sectors the
  // default Count gives End = 2880. First must not exceed SectorsCount.
  uint32_t End = Count > SectorsCount - First ? SectorsCount : First + Count;
  for (uint32_t LBA = First; LBA < End; LBA++) {
    Sector s = Read(LBA);
    f.write(reinterpret_cast<const char*>(s.data()), 512);
  }
  return static_cast<bool>(f);
}

static MemDiskSet* pActive = nullptr;

static int16_t DoesDriveExist(tFATFS*, uint8_t Drive) {
  auto it = pActive->Drives.find(Drive);
  return it != pActive->Drives.end() && it->second.Present;
}

static tIORes ReadSectors(tFATFS*, const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t Count,
                          void* pBuf) {
  return pActive->DoTransfer(false, pVolume, Drive, LBA, Count, pBuf);
}

static tIORes WriteSectors(tFATFS*, const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t Count,
                           void* pBuf) {
  return pActive->DoTransfer(true, pVolume, Drive, LBA, Count, pBuf);
}

static void GetDateAndTime(tFATFS*, uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay, uint16_t* pHour,
                           uint16_t* pMinute, uint16_t* pSecond) {
  *pYear = 2024;
  *pMonth = 5;
  *pDay = 17;
  *pHour = 12;
  *pMinute = 34;
  *pSecond = 56;
}

static int16_t IsFloppyTooLongUnaccessed(tFATFS*, int32_t LastTime, int32_t* pNewTime) {
  if (pNewTime) *pNewTime = pActive->Now;
  // With Now at 1000, a LastTime of 998 counts as idle and 999 does not.
  return pActive->Now - LastTime >= 2;
}

static void MessageLog(tFATFS*, const char* pFormat, ...) {
  char aBuf[256];
  va_list ap;
  va_start(ap, pFormat);
  // Messages longer than 255 characters are cut to fit the buffer.
  vsnprintf(aBuf, sizeof aBuf, pFormat, ap);
  va_end(ap);
  pActive->Messages.push_back(aBuf);
}

void MemDiskSet::Activate() { pActive = this; }

int16_t MemDiskSet::Init(int16_t FATBootDiskHint) {
  Activate();
  return FAT_Init(&FS, DoesDriveExist, ReadSectors, WriteSectors, GetDateAndTime, IsFloppyTooLongUnaccessed, MessageLog,
                  FATBootDiskHint);
}

tIORes MemDiskSet::DoTransfer(bool IsWrite, const tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA, uint8_t Count,
                              void* pBuf) {
  // Logged before any check, so refused and failed transfers are counted too.
  Transfers.push_back({IsWrite, Drive, LBA, Count, pVolume != nullptr, pVolume ? *pVolume : tDiskGeometry{}});
  auto it = Drives.find(Drive);
  if (it == Drives.end() || !it->second.Present) return ior_ERR_IO;
  MemDrive& d = it->second;
  // One-shot: the next read of the drive clears the flag and moves no data. Writes pass and leave
  // it pending.
  if (!IsWrite && MediaChangePending[Drive]) {
    MediaChangePending[Drive] = false;
    return ior_ERR_MEDIA_CHANGED;
  }
  for (Fault& f : Faults) {
    // A fault hits when its sector lies in the request: LBA 10 with Count 4 covers 10 to 13. The
    // whole request then fails without copying. Times of 0 is used up, a negative one never runs
    // out.
    if (f.Drive != Drive || f.OnWrite != IsWrite || f.Times == 0 || f.LBA < LBA || f.LBA >= LBA + Count) continue;
    if (f.Times > 0) f.Times--;
    return f.Res;
  }
  // Written without LBA + Count, which could wrap: with 100 sectors, LBA 98 leaves room for 2, so
  // Count 3 fails.
  if (LBA >= d.SectorsCount || Count > d.SectorsCount - LBA) return ior_ERR_IO;
  uint8_t* p = static_cast<uint8_t*>(pBuf);
  for (uint8_t i = 0; i < Count; i++) {
    if (IsWrite)
      d.Write(LBA + i, p + 512 * i);
    else
      std::memcpy(p + 512 * i, d.Read(LBA + i).data(), 512);
  }
  return ior_OK;
}

size_t MemDiskSet::CountTransfers(bool IsWrite, uint8_t Drive) const {
  size_t n = 0;
  for (const Transfer& t : Transfers)
    if (t.IsWrite == IsWrite && (Drive == 0xFF || t.Drive == Drive)) n++;
  return n;
}

size_t MemDiskSet::CountTouching(bool IsWrite, uint8_t Drive, uint32_t LBA) const {
  size_t n = 0;
  for (const Transfer& t : Transfers)
    if (t.IsWrite == IsWrite && t.Drive == Drive && LBA >= t.LBA && LBA < t.LBA + t.Count) n++;
  return n;
}

}  // namespace kvtest
