// An engine over one small volume in memory, for the tests of directories, paths, files and
// directory operations: the volume is formatted on floppy A: (or as C: on the first hard disk),
// the engine is brought up over it, and the records of the files it opens are kept until they are
// closed, as the C library keeps its streams. Helpers open, write, read and list through the
// engine, and read the image as it is on the disk (after a flush) to check what reached it.
#ifndef KV_TESTS_SUPPORT_ENGINE_FIXTURE_H
#define KV_TESTS_SUPPORT_ENGINE_FIXTURE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/engine/disklayout.h"
#include "support/engine/memdisk.h"

namespace kvtest {

struct EngineFixture {
  MemDiskSet Disks;
  VolumeShape Spec{};
  uint8_t BIOSDrive = 0;
  uint32_t VolumeStart = 0;
  uint8_t DiskNo = 0;  // 0 = A:, 2 = C:
  std::vector<std::unique_ptr<korvane::tFATFile>> OpenFiles;

  korvane::tFATFS& FS() { return Disks.FS; }
  MemDrive& Media() { return Disks.Drive(BIOSDrive); }
  korvane::tLogicDisk& Disk() { return Disks.FS.aLogicDisks[DiskNo]; }

  // Formats the volume and brings the engine up with it as the current drive.
  void Start(const VolumeShape& s, bool OnHardDisk = false);
  // Brings the engine up over a raw volume image (made by mkfs.fat) as floppy A:; false when the
  // file cannot be read. SaveImage writes the (flushed) image back.
  bool StartFromFile(const std::string& Path);
  bool SaveImage(const std::string& Path) { return Flush() && Media().SaveFile(Path); }

  // Absolute sectors of the image.
  uint32_t RootLBA() const;
  uint32_t ClusterLBA(uint32_t ClusterNo) const;
  // Entry Index (0..15) of absolute sector LBA, as the image holds it.
  korvane::tFATDirectoryEntry ImageEntry(uint32_t LBA, int Index);
  // The end-of-chain mark of the volume's FAT type, as the image stores it.
  uint32_t EndMark() const;
  uint32_t ImageFATEntry(uint32_t EntryNo, int Copy = 0) {
    return ReadFATEntry(Media(), VolumeStart, Spec, EntryNo, Copy);
  }
  void SetImageFATEntry(uint32_t EntryNo, uint32_t Value) { WriteFATEntry(Media(), VolumeStart, Spec, EntryNo, Value); }
  // Writes a raw entry into the image (entry Index of absolute sector LBA).
  void PutImageEntry(uint32_t LBA, int Index, const char* Name11, uint8_t Attribute, uint32_t FirstCluster,
                     uint32_t Size);

  // Engine operations. Open keeps the file's record (the engine links it among the open files);
  // Close closes it and lets the record go.
  korvane::tFATFile* Open(const char* pPath, const char* pMode, korvane::tIORes* pRes = nullptr);
  korvane::tIORes Close(korvane::tFATFile* pFile);
  korvane::tIORes WriteFile(const char* pPath, const std::string& Data);
  std::string ReadFile(const char* pPath, korvane::tIORes* pRes = nullptr);
  // Names of a listing ("." and ".." included), or the error of opendir/readdir in *pRes.
  std::vector<std::string> List(const char* pPath, korvane::tIORes* pRes = nullptr);
  bool Flush() { return korvane::FAT_Flush(&Disks.FS) != 0; }
};

// FAT_fread and FAT_fwrite for tests that judge the items moved and the result together: the
// count returned, the result in *pRes.
uint16_t ReadItems(korvane::tFATFS* pFATFS, korvane::tIORes* pRes, void* ptr, uint16_t size, uint16_t n,
                   korvane::tFATFile* pFile);
uint16_t WriteItems(korvane::tFATFS* pFATFS, korvane::tIORes* pRes, const void* ptr, uint16_t size, uint16_t n,
                    korvane::tFATFile* pFile);

// The tests that ask one question of FAT12, FAT16 and FAT32 alike run it on these volumes of
// one-sector clusters (floppy A:; the engine writes no FAT32, so those tests plant their
// directories straight into the image), named by their width.
using ShapeMaker = VolumeShape (*)();
VolumeShape FAT12Cluster1();             // 400 clusters, a FAT of 2 sectors
VolumeShape FAT16Cluster1();             // SmallFAT16
VolumeShape FAT32Cluster1();             // 66000 clusters, just past what FAT16 counts
std::string WidthName(ShapeMaker Make);  // "FAT12", "FAT16" or "FAT32"

// Bytes 0..n-1 of a recognisable pattern (position-dependent, so misplaced sectors show).
std::string Pattern(size_t n, uint8_t Seed = 1);
std::string Name83(const korvane::tFATDirectoryEntry& Entry);

}  // namespace kvtest

#endif
