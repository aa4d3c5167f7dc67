/*
 * Sets up a volume on an in-memory drive, starts the engine over it and gives tests two views of
 * the result. Open, WriteFile, ReadFile and List go through the engine, while the image helpers go
 * straight to the drive's sectors, using the geometry in Spec. Start or StartFromFile has to come
 * first, and engine writes need a Flush before the image is sure to show them.
 */
#include "support/engine/engine_fixture.h"

#include <cstring>

using namespace korvane;

namespace kvtest {

void EngineFixture::Start(const VolumeShape& s, bool OnHardDisk) {
  Spec = s;
  // The drive number is set before the first Media() call, because Media() picks the drive by it.
  if (OnHardDisk) {
    BIOSDrive = 0x80;
    VolumeStart = 63;
    DiskNo = 2;
    uint8_t Type = TypeOf(s) == ft_FAT12 ? 0x01 : TypeOf(s) == ft_FAT16 ? 0x06 : 0x0C;
    Media().Resize(63 + s.TotalSectors);
    WritePartitionTable(Media(), 0, {{0x80, Type, 63, s.TotalSectors}});
  } else {
    BIOSDrive = 0;
    VolumeStart = 0;
    DiskNo = 0;
    Media().Resize(s.TotalSectors);
  }
  WriteVolume(Media(), VolumeStart, s);
  // The engine is started last, when the partition table and volume are already on the drive.
  Disks.Init(DiskNo);
}

// Spec is not filled from the file, so helpers that compute sectors or FAT entries need it set
// separately.
bool EngineFixture::StartFromFile(const std::string& Path) {
  BIOSDrive = 0;
  VolumeStart = 0;
  DiskNo = 0;
  if (!Media().LoadFile(Path)) return false;
  Disks.Init(DiskNo);
  return true;
}

// With RootEntries 0 this is the first sector of cluster 2, not of a fixed root directory.
uint32_t EngineFixture::RootLBA() const {
  return VolumeStart + Spec.ReservedSectors + Spec.NumberOfFATs * Spec.SectorsPerFAT;
}

uint32_t EngineFixture::EndMark() const {
  tFATType Type = TypeOf(Spec);
  return Type == ft_FAT12 ? 0xFFFu : Type == ft_FAT16 ? 0xFFFFu : 0x0FFFFFFFu;
}

// Data starts at cluster 2, so ClusterNo must be at least 2. On a floppy of FAT12Cluster1 the root
// is sector 5, cluster 2 is sector 6 and cluster 5 is sector 9.
uint32_t EngineFixture::ClusterLBA(uint32_t ClusterNo) const {
  uint32_t RootSectors = (Spec.RootEntries * 32u + 511) / 512;
  return RootLBA() + RootSectors + (ClusterNo - 2) * Spec.SectorsPerCluster;
}

tFATDirectoryEntry EngineFixture::ImageEntry(uint32_t LBA, int Index) {
  tFATDirectoryEntry e;
  Sector s = Media().Read(LBA);
  std::memcpy(&e, s.data() + 32 * Index, 32);
  return e;
}

void EngineFixture::PutImageEntry(uint32_t LBA, int Index, const char* Name11, uint8_t Attribute, uint32_t FirstCluster,
                                  uint32_t Size) {
  tFATDirectoryEntry e;
  std::memset(&e, 0, sizeof e);
  // Copies exactly 11 bytes, so Name11 must be the padded on-disk form without a dot.
  std::memcpy(e.Name, Name11, 11);
  e.Attribute = Attribute;
  e.FirstClusterHiWord = static_cast<uint16_t>(FirstCluster >> 16);
  e.FirstClusterLoWord = static_cast<uint16_t>(FirstCluster);
  e.Size = Size;
  e.LastWriteDate = 0x21;
  std::memcpy(Media().At(LBA) + 32 * Index, &e, 32);
}

tFATFile* EngineFixture::Open(const char* pPath, const char* pMode, tIORes* pRes) {
  // The record is allocated on its own so that its address holds when OpenFiles grows. If the open
  // fails, it is freed on return.
  auto p = std::make_unique<tFATFile>();
  std::memset(p.get(), 0, sizeof(tFATFile));
  tFATFile* pFile = p.get();
  tIORes Res = FAT_fopen(&Disks.FS, pFile, pPath, pMode);
  if (pRes) *pRes = Res;
  if (Res != ior_OK) return nullptr;
  OpenFiles.push_back(std::move(p));
  return pFile;
}

tIORes EngineFixture::Close(tFATFile* pFile) {
  // The record is released only after the engine has closed the file, and even when closing fails;
  // pFile is invalid afterwards.
  tIORes Res = FAT_fclose(&Disks.FS, pFile);
  for (size_t i = 0; i < OpenFiles.size(); i++)
    if (OpenFiles[i].get() == pFile) OpenFiles.erase(OpenFiles.begin() + i);
  return Res;
}

tIORes EngineFixture::WriteFile(const char* pPath, const std::string& Data) {
  tIORes Res;
  tFATFile* pFile = Open(pPath, "w", &Res);
  if (!pFile) return Res;
  size_t Done = 0;
  while (Done < Data.size()) {
    // Item counts are 16-bit, so large data goes in pieces: 100000 bytes become 40000, 40000 and
    // 20000. Empty data only opens and closes the file.
    uint16_t Chunk = static_cast<uint16_t>(std::min<size_t>(Data.size() - Done, 40000));
    if (WriteItems(&Disks.FS, &Res, Data.data() + Done, 1, Chunk, pFile) != Chunk) {
      Close(pFile);
      // Reports the result of the write, not that of the Close.
      return Res;
    }
    Done += Chunk;
  }
  return Close(pFile);
}

std::string EngineFixture::ReadFile(const char* pPath, tIORes* pRes) {
  tIORes Res;
  tFATFile* pFile = Open(pPath, "r", &Res);
  std::string Data;
  if (pFile) {
    char aBuf[1000];
    uint16_t Got;
    while ((Got = ReadItems(&Disks.FS, &Res, aBuf, 1, sizeof aBuf, pFile)) != 0) Data.append(aBuf, Got);
    // Only a count of 0 ends the loop, and the result of that last read is kept over the one from
    // Close. Data read before an error is still returned.
    tIORes ReadRes = Res;
    Close(pFile);
    Res = ReadRes;
  }
  if (pRes) *pRes = Res;
  return Data;
}

std::vector<std::string> EngineFixture::List(const char* pPath, tIORes* pRes) {
  std::vector<std::string> Names;
  tReadDirState Dir;
  tIORes Res;
  // Once the directory has opened, only a result other than ior_OK ends the loop, so *pRes then
  // holds the code that ended the listing.
  Res = FAT_opendir(&Disks.FS, pPath, &Dir);
  if (Res == ior_OK) {
    tFATDirectoryEntry e;
    while ((Res = FAT_readdir(&Disks.FS, &Dir, &e)) == ior_OK) Names.push_back(Name83(e));
  }
  if (pRes) *pRes = Res;
  return Names;
}

uint16_t ReadItems(tFATFS* pFATFS, tIORes* pRes, void* ptr, uint16_t size, uint16_t n, tFATFile* pFile) {
  uint16_t Count;
  *pRes = FAT_fread(pFATFS, ptr, size, n, pFile, &Count);
  return Count;
}

uint16_t WriteItems(tFATFS* pFATFS, tIORes* pRes, const void* ptr, uint16_t size, uint16_t n, tFATFile* pFile) {
  uint16_t Count;
  *pRes = FAT_fwrite(pFATFS, ptr, size, n, pFile, &Count);
  return Count;
}

// The 402 FAT entries need 603 bytes, hence two sectors per FAT, with entry 341 split between
// them.
VolumeShape FAT12Cluster1() { return {1 + 2 * 2 + 1 + 400, 1, 1, 2, 16, 2, 0x1212}; }
VolumeShape FAT16Cluster1() { return SmallFAT16(); }
// 66002 entries of 4 bytes fill 516 sectors, rounded up.
VolumeShape FAT32Cluster1() { return {32 + 2 * 516 + 66000, 1, 32, 2, 0, 516, 0x3232}; }

std::string WidthName(ShapeMaker Make) { return "FAT" + std::to_string(FATBitsOf(Make())); }

std::string Pattern(size_t n, uint8_t Seed) {
  std::string s(n, 0);
  // i * 7 repeats every 256 bytes, so the sector term is what tells sectors apart: with Seed 1,
  // byte 0 is 1 and byte 512 is 14. The pattern repeats after 256 sectors.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + (i >> 9) * 13 + Seed) & 0xFF);
  return s;
}

std::string Name83(const tFATDirectoryEntry& e) {
  char aBuf[13];
  // Dot entries skip the 8.3 conversion and are cut at the first padding space.
  if (e.Name[0] == '.') {
    std::string s(reinterpret_cast<const char*>(e.Name), 8);
    return s.substr(0, s.find(' '));
  }
  return DirEntryNameToASCIIZ(&e, aBuf);
}

}  // namespace kvtest
