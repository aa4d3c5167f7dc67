// Images made by mkfs.fat and filled by mcopy, read back sector by sector through int 13h of the
// virtual PC: the file's bytes come out by CHS (floppy, and a hard disk without extensions) and
// by LBA (hard disk), with the chain followed through the FAT.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/programs/process.h"
#include "support/programs/tempdir.h"
#include "vpc.h"
#include "stdio/fat/fat.h"
#include "stdio/int13h.h"

namespace korvane {
namespace {

std::vector<uint8_t> Pattern(size_t Size) {
  std::vector<uint8_t> v(Size);
  uint32_t x = 12345;
  for (uint8_t& b : v) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  return v;
}

// Reads a file of the root directory through int 13h: boot sector, FAT, root, data. Geometry
// for the CHS path is the volume's record, filled from its BPB, when UseBPB, else the drive's (08h).
bool ReadFile(uint8_t Drive, bool UseBPB, const char* Name83, std::vector<uint8_t>* pOut) {
  uint8_t Sector[512];
  if (BIOS_ReadSectorLBA(nullptr, Drive, 0, 1, FarPtr(Sector)) != ior_OK) return false;
  tFATBPB Bpb;
  std::memcpy(&Bpb, Sector + 11, sizeof Bpb);
  const tFATBPB1& b = Bpb.BPB1;
  uint32_t RootStart = b.ReservedSectorsCount + uint32_t(b.NumberOfFATs) * b.SectorsPerFAT1x;
  uint32_t RootSectors = (uint32_t(b.RootEntriesCount) * 32 + 511) / 512;
  uint32_t DataStart = RootStart + RootSectors;
  uint32_t Total = b.TotalSectorsCount16 ? b.TotalSectorsCount16 : b.TotalSectorsCount32;
  const tDiskGeometry Volume{b.SectorsPerTrack, b.HeadsPerCylinder, Total};
  const tDiskGeometry* pGeo = UseBPB ? &Volume : nullptr;
  uint32_t Clusters = (Total - DataStart) / b.SectorsPerCluster;
  bool Is12 = Clusters < 4085;

  std::vector<uint8_t> Fat(size_t(b.SectorsPerFAT1x) * 512);
  if (BIOS_ReadSectorLBA(pGeo, Drive, b.ReservedSectorsCount,
                         uint8_t(b.SectorsPerFAT1x > 255 ? 255 : b.SectorsPerFAT1x), FarPtr(Fat.data())) != ior_OK)
    return false;
  for (uint32_t s = 255; s < b.SectorsPerFAT1x; ++s)
    if (BIOS_ReadSectorLBA(pGeo, Drive, b.ReservedSectorsCount + s, 1, FarPtr(&Fat[s * 512])) != ior_OK) return false;
  std::vector<uint8_t> Root(RootSectors * 512);
  if (BIOS_ReadSectorLBA(pGeo, Drive, RootStart, uint8_t(RootSectors), FarPtr(Root.data())) != ior_OK) return false;
  for (size_t e = 0; e + 32 <= Root.size(); e += 32) {
    if (std::memcmp(&Root[e], Name83, 11) != 0) continue;
    uint32_t Cluster = Root[e + 26] | (Root[e + 27] << 8);
    uint32_t Size = Root[e + 28] | (Root[e + 29] << 8) | (Root[e + 30] << 16) | (uint32_t(Root[e + 31]) << 24);
    std::vector<uint8_t> Data;
    std::vector<uint8_t> ClusterBuf(size_t(b.SectorsPerCluster) * 512);
    for (uint32_t Steps = 0; Data.size() < Size && Steps <= Clusters; ++Steps) {
      if (Cluster < 2 || Cluster >= Clusters + 2) return false;
      uint32_t Lba = DataStart + (Cluster - 2) * b.SectorsPerCluster;
      if (BIOS_ReadSectorLBA(pGeo, Drive, Lba, b.SectorsPerCluster, FarPtr(ClusterBuf.data())) != ior_OK) return false;
      Data.insert(Data.end(), ClusterBuf.begin(), ClusterBuf.end());
      if (Is12) {
        uint32_t v = Fat[Cluster * 3 / 2] | (Fat[Cluster * 3 / 2 + 1] << 8);
        Cluster = Cluster & 1 ? v >> 4 : v & 0xFFF;
      } else {
        Cluster = Fat[Cluster * 2] | (Fat[Cluster * 2 + 1] << 8);
      }
    }
    if (Data.size() < Size) return false;
    Data.resize(Size);
    *pOut = Data;
    return true;
  }
  return false;
}

class Int13hMkfs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kvtest::HaveTool("mkfs.fat") || !kvtest::HaveTool("mcopy"))
      GTEST_SKIP() << "needs mkfs.fat (dosfstools) and mcopy (mtools)";
    vpc_Reset();
  }
  void TearDown() override { vpc_Reset(); }

  // An image of Kib KiB made by mkfs.fat with DATA.BIN of Size bytes copied in.
  std::string MakeImage(const char* Extra, unsigned Kib, size_t Size) {
    std::string Img = Dir.File("disk.img"), Src = Dir.File("data.bin");
    std::remove(Img.c_str());
    Data = Pattern(Size);
    FILE* f = std::fopen(Src.c_str(), "wb");
    std::fwrite(Data.data(), 1, Data.size(), f);
    std::fclose(f);
    std::string Cmd = "mkfs.fat " + std::string(Extra) + " -C " + Img + " " + std::to_string(Kib) +
                      " >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + Img + " " + Src + " ::DATA.BIN";
    EXPECT_EQ(kvtest::RunShell(Cmd).ExitCode, 0) << Cmd;
    return Img;
  }

  kvtest::ScratchDir Dir;
  std::vector<uint8_t> Data;
};

TEST_F(Int13hMkfs, FloppyFileReadByCHS) {
  std::string Img = MakeImage("", 1440, 23456);
  ASSERT_EQ(vpc_AttachImage(0x00, Img.c_str()), va_OK);
  std::vector<uint8_t> Got;
  ASSERT_TRUE(ReadFile(0x00, true, "DATA    BIN", &Got));
  EXPECT_EQ(Got, Data);
  EXPECT_EQ(vpc_CountCalls(0x13, 0x41), 0u);
  EXPECT_GT(vpc_CountCalls(0x13, 0x02), 40u);
  EXPECT_EQ(vpc_CountCalls(0x13, 0x42), 0u);
}

TEST_F(Int13hMkfs, HardDiskFileReadByLBAAndByCHS) {
  std::string Img = MakeImage("-F 16", 20 * 1024, 300000);
  ASSERT_EQ(vpc_AttachImage(0x80, Img.c_str()), va_OK);
  std::vector<uint8_t> Got;
  ASSERT_TRUE(ReadFile(0x80, false, "DATA    BIN", &Got));
  EXPECT_EQ(Got, Data);
  EXPECT_EQ(vpc_CountCalls(0x13, 0x02), 0u);
  EXPECT_GT(vpc_CountCalls(0x13, 0x42), 586u);  // 300000 bytes are 586 sectors

  vpc_ClearCalls();
  vpc_SetExtensionsMissing(0x80, true);
  Got.clear();
  ASSERT_TRUE(ReadFile(0x80, false, "DATA    BIN", &Got));
  EXPECT_EQ(Got, Data);
  EXPECT_EQ(vpc_CountCalls(0x13, 0x42), 0u);
  EXPECT_GT(vpc_CountCalls(0x13, 0x08), 0u);
  EXPECT_GT(vpc_CountCalls(0x13, 0x02), 586u);
}

}  // namespace
}  // namespace korvane
