// A set of BIOS drives held in memory, served to the engine through its platform callbacks.
// Drives 00h and 01h are floppies, 80h-83h hard disks; each is a sparse array of 512-byte
// sectors (sectors never written read as zeros), so a multi-gigabyte disk costs only what it
// holds. Fault injection: fail reads or writes of a sector (a number of times, or always), report
// a changed medium on the next read, and count every transfer. The clock of the floppy idle
// test is a number of seconds that the test sets (Now); the idle threshold is 2 seconds. Messages
// that the engine logs are kept, formatted, in Messages.
//
// Use: MemDiskSet Disks; Disks.Drive(0x80).Resize(...); write sectors; Disks.Init(hint) runs
// FAT_Init on Disks.FS with the set's callbacks. Only one set is active at a time (the latest to
// call Init or Activate), because the callbacks are plain function pointers.
#ifndef KV_TESTS_SUPPORT_MEMDISK_H
#define KV_TESTS_SUPPORT_MEMDISK_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stdio/fat/fatint.h"

namespace kvtest {

using Sector = std::array<uint8_t, 512>;

struct MemDrive {
  bool Present = false;
  uint32_t SectorsCount = 0;  // transfers at or past the end fail with ior_ERR_IO
  std::map<uint32_t, Sector> Sectors;

  void Resize(uint32_t Count) {
    Present = true;
    SectorsCount = Count;
  }
  Sector Read(uint32_t LBA) const;              // a copy; zeros when never written
  void Write(uint32_t LBA, const void* pData);  // one 512-byte sector
  uint8_t* At(uint32_t LBA);                    // the sector itself, created when absent
  std::vector<uint8_t> Bytes(uint32_t LBA, uint32_t Count) const;
  // Loads a raw image file (sectors of zeros are not stored); false when it cannot be read.
  bool LoadFile(const std::string& Path);
  // Writes sectors First to First + Count - 1 (the whole drive by default) as a raw image file.
  bool SaveFile(const std::string& Path, uint32_t First = 0, uint32_t Count = 0xFFFFFFFFu) const;
};

struct Transfer {
  bool IsWrite;
  uint8_t Drive;
  uint32_t LBA;
  uint8_t Count;
  bool HadGeometry;                 // the engine named the volume the transfer is for
  korvane::tDiskGeometry Geometry;  // its record, as the engine handed it down
};

struct Fault {
  uint8_t Drive;
  uint32_t LBA;
  bool OnWrite;
  korvane::tIORes Res;
  int Times;  // -1: always
};

struct MemDiskSet {
  std::unique_ptr<korvane::tFATFS> pFS{new korvane::tFATFS()};
  korvane::tFATFS& FS = *pFS;
  std::map<uint8_t, MemDrive> Drives;
  std::vector<Fault> Faults;
  std::map<uint8_t, bool> MediaChangePending;
  std::vector<Transfer> Transfers;
  std::vector<std::string> Messages;
  int32_t Now = 1000;  // seconds, as the idle test sees them

  MemDrive& Drive(uint8_t BIOSDrive) { return Drives[BIOSDrive]; }
  void Activate();
  int16_t Init(int16_t FATBootDiskHint = -1);

  void FailRead(uint8_t Drive, uint32_t LBA, korvane::tIORes Res = korvane::ior_ERR_IO, int Times = -1) {
    Faults.push_back({Drive, LBA, false, Res, Times});
  }
  void FailWrite(uint8_t Drive, uint32_t LBA, korvane::tIORes Res = korvane::ior_ERR_IO, int Times = -1) {
    Faults.push_back({Drive, LBA, true, Res, Times});
  }
  void ReportMediaChange(uint8_t Drive) { MediaChangePending[Drive] = true; }

  // Transfers of one direction, optionally of one drive (0xFF: all drives).
  size_t CountTransfers(bool IsWrite, uint8_t Drive = 0xFF) const;
  // Number of transfers that touched absolute sector LBA of Drive.
  size_t CountTouching(bool IsWrite, uint8_t Drive, uint32_t LBA) const;
  void ClearLog() {
    Transfers.clear();
    Messages.clear();
  }

  korvane::tIORes DoTransfer(bool IsWrite, const korvane::tDiskGeometry* pVolume, uint8_t Drive, uint32_t LBA,
                             uint8_t Count, void* pBuf);
};

}  // namespace kvtest

#endif
