// BIOS disk services against the virtual PC: what reaches int 13h (the call record) and what
// comes back, for retries, media change, the choice between LBA and CHS, the bounce window and
// multi-sector transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/images/patterndisk.h"
#include "vpc.h"
#include "stdio/int13h.h"

namespace korvane {
namespace {

using kvtest::HoldsSector;
using kvtest::HoldsSectors;
using kvtest::PatternByte;
using kvtest::PatternImage;

const uint8_t kFd0 = 0x00, kHd0 = 0x80;

tDiskGeometry Geometry(uint16_t SectorsPerTrack, uint16_t Heads) {
  tDiskGeometry b{};
  b.SectorsPerTrack = SectorsPerTrack;
  b.HeadsPerCylinder = Heads;
  return b;
}

// The AH of every int 13h call recorded, in order.
std::vector<int> DiskFunctions() {
  std::vector<int> v;
  for (const tVpcCall& c : vpc_Calls())
    if (c.IntNo == 0x13) v.push_back(c.In.h.ah);
  return v;
}

// The sector each transfer named, in order.
std::vector<uint32_t> TransferredLBAs() {
  std::vector<uint32_t> v;
  for (const tVpcCall& c : vpc_Calls()) {
    int f = c.In.h.ah;
    if (c.IntNo == 0x13 && (f == 2 || f == 3 || f == 0x42 || f == 0x43)) v.push_back(c.LBA);
  }
  return v;
}

class Int13h : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc_Reset();
    ASSERT_EQ(vpc_AttachMemory(kFd0, PatternImage(2880).data(), 2880 * 512), va_OK);  // 1.44M
    ASSERT_EQ(vpc_AttachMemory(kHd0, PatternImage(20000).data(), 20000 * 512), va_OK);
    vpc_ClearCalls();
  }
  void TearDown() override { vpc_Reset(); }
  uint8_t aBuf[4 * 512];
};

TEST(Int13hGeometry, PackingAndConversions) {
  EXPECT_EQ(BIOS_PackCylSec(1023, 63), 0xFFFF);
  EXPECT_EQ(BIOS_PackCylSec(256, 1), 0x0041);
  EXPECT_EQ(BIOS_PackCylSec(1024, 5), BIOS_PackCylSec(0, 5));
  EXPECT_EQ(BIOS_UnpackCylinder(0x0041), 256);
  EXPECT_EQ(BIOS_UnpackSector(0x0041), 1);
  EXPECT_EQ(BIOS_UnpackCylinder(0xFFFF), 1023);
  EXPECT_EQ(BIOS_UnpackSector(0xFFFF), 63);

  tDiskGeometry b = Geometry(18, 2);
  struct {
    uint32_t Lba;
    uint16_t Cyl;
    uint8_t Head, Sec;
  } const kCases[] = {{0, 0, 0, 1}, {17, 0, 0, 18}, {18, 0, 1, 1}, {36, 1, 0, 1}, {2879, 79, 1, 18}};
  for (const auto& c : kCases) {
    uint16_t Cyl;
    uint8_t Head, Sec;
    BIOS_LBA2CHS(&b, c.Lba, &Cyl, &Head, &Sec);
    EXPECT_EQ(Cyl, c.Cyl) << c.Lba;
    EXPECT_EQ(Head, c.Head) << c.Lba;
    EXPECT_EQ(Sec, c.Sec) << c.Lba;
    EXPECT_EQ(BIOS_CHS2LBA(&b, c.Cyl, c.Head, c.Sec), c.Lba);
  }
  EXPECT_EQ(BIOS_IsFloppyDisk(0x7F), 1);
  EXPECT_EQ(BIOS_IsFloppyDisk(0x80), 0);
  EXPECT_EQ(BIOS_IsHardDisk(0x80), 1);
  EXPECT_EQ(BIOS_IsHardDisk(0x01), 0);
}

TEST(Int13hGeometry, AlignBufKeepsTheWindowInsideOne64KBPage) {
  struct {
    tLinear In, Out;
  } const kCases[] = {
      {0x1FE00, 0x1FE00},  // ends exactly at the boundary: stays
      {0x1FE01, 0x20000},  // one byte over: moves to the boundary
      {0x1FFFF, 0x20000}, {0x20000, 0x20000}, {0x12345, 0x12345},
  };
  for (const auto& c : kCases) {
    tFarPtr p{uint16_t(c.In & 0xF), tSegment(c.In >> 4)};
    tFarPtr w = AlignBuf(p, 512);
    EXPECT_EQ(tLinear(w.Segment) * 16 + w.Offset, c.Out) << std::hex << c.In;
    EXPECT_LT(w.Offset, 16);
  }
}

TEST_F(Int13h, HardDiskReadsByLBAThroughTheExtensions) {
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 12345, 2, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSector(aBuf, 12345));
  EXPECT_TRUE(HoldsSector(aBuf + 512, 12346));
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x42, 0x42}));
  for (const tVpcCall& c : vpc_Calls()) {
    if (c.In.h.ah != 0x42) continue;
    // one sector per call, never the caller's buffer, never across a 64 KB boundary
    EXPECT_EQ(c.Count, 1);
    EXPECT_NE(c.Buffer, reinterpret_cast<uintptr_t>(aBuf));
    EXPECT_NE(c.Buffer, reinterpret_cast<uintptr_t>(aBuf + 512));
    EXPECT_EQ(c.Buffer >> 16, (c.Buffer + 511) >> 16);
  }
}

TEST_F(Int13h, ThreeSectorsFromLBA100GoToConsecutiveSlices) {
  std::memset(aBuf, 0xEE, sizeof aBuf);
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 100, 3, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSector(aBuf, 100));
  EXPECT_TRUE(HoldsSector(aBuf + 512, 101));
  EXPECT_TRUE(HoldsSector(aBuf + 1024, 102));
  EXPECT_EQ(aBuf[1536], 0xEE);
  EXPECT_EQ(TransferredLBAs(), (std::vector<uint32_t>{100, 101, 102}));
}

TEST_F(Int13h, AFailureAtLBA101KeepsLBA100AndStops) {
  tVpcDiskFault f;
  f.LBA = 101;
  f.Count = VPC_FOREVER;
  f.Status = 0x10;
  vpc_AddDiskFault(kHd0, f);
  std::memset(aBuf, 0xEE, sizeof aBuf);
  EXPECT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 100, 3, FarPtr(aBuf)), ior_ERR_IO);
  EXPECT_TRUE(HoldsSector(aBuf, 100));
  EXPECT_EQ(aBuf[1024], 0xEE);  // LBA 102 never read
  EXPECT_EQ(TransferredLBAs(), (std::vector<uint32_t>{100, 101, 101, 101, 101, 101}));
}

TEST_F(Int13h, FifthAttemptSucceedsAfterFourResets) {
  vpc_FailNextTransfers(kHd0, 4, 0x20);
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 7, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSector(aBuf, 7));
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x42, 0, 0x42, 0, 0x42, 0, 0x42, 0, 0x42}));
}

TEST_F(Int13h, FiveFailuresGiveIOErrorAfterFiveResets) {
  struct {
    uint8_t Drive;
    int Transfer;
  } const kCases[] = {{kHd0, 0x42}, {kFd0, 0x02}};
  for (const auto& c : kCases) {
    vpc_ClearCalls();
    vpc_FailNextTransfers(c.Drive, 5, 0x20);
    EXPECT_EQ(BIOS_ReadSectorLBA(nullptr, c.Drive, 7, 1, FarPtr(aBuf)), ior_ERR_IO);
    std::vector<int> f = DiskFunctions();
    std::vector<int> Tail(f.end() - 10, f.end());
    std::vector<int> Expected;
    for (int i = 0; i < 5; ++i) Expected.insert(Expected.end(), {c.Transfer, 0});
    EXPECT_EQ(Tail, Expected) << int(c.Drive);
    for (const tVpcCall& call : vpc_Calls()) {
      if (call.In.h.ah == 0) {
        EXPECT_EQ(call.In.h.dl, c.Drive);
      }
    }
  }
}

TEST_F(Int13h, MediumChangedReturnsAtOnceWithoutReset) {
  for (uint8_t Drive : {kFd0, kHd0}) {
    vpc_ClearCalls();
    vpc_SignalMediaChange(Drive);
    EXPECT_EQ(BIOS_ReadSectorLBA(nullptr, Drive, 3, 2, FarPtr(aBuf)), ior_ERR_MEDIA_CHANGED);
    EXPECT_EQ(vpc_CountCalls(0x13, 0x00), 0u) << int(Drive);
    EXPECT_EQ(TransferredLBAs().size(), 1u) << int(Drive);
  }
}

// The first transfer asks the drive's geometry (08h) and reads the last sector of track 0, which
// the medium of the volume's geometry has; the second asks neither again.
TEST_F(Int13h, FloppyNeverAsksForExtensionsAndUsesItsBPBGeometry) {
  tDiskGeometry b = Geometry(18, 2);
  ASSERT_EQ(BIOS_ReadSectorLBA(&b, kFd0, 36, 1, FarPtr(aBuf)), ior_OK);
  ASSERT_EQ(BIOS_ReadSectorLBA(&b, kFd0, 37, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSector(aBuf, 37));
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x08, 0x02, 0x02, 0x02}));
  EXPECT_EQ(vpc_Calls()[1].In.x.cx, BIOS_PackCylSec(0, 18));
  EXPECT_EQ(vpc_Calls()[1].In.h.dh, 0);
  const tVpcCall& c = vpc_Calls().back();
  EXPECT_EQ(c.In.x.cx, BIOS_PackCylSec(1, 2));  // 37 = cylinder 1, head 0, sector 2
  EXPECT_EQ(c.In.h.dh, 0);
  EXPECT_EQ(c.In.h.al, 1);
  EXPECT_EQ(c.In.h.dl, kFd0);
}

// 41h answers that each must be read as "no extensions". The CHS positions then come from the
// drive's own geometry (08h), never from the BPB's (here 32 sectors and 8 heads, as mkfs.fat
// writes them into a partition's boot sector).
TEST_F(Int13h, HardDiskFallsBackToCHSWhenTheExtensionsCheckSaysNo) {
  struct {
    const char* What;
    uint16_t Carry, Bx, Cx;
  } const kAnswers[] = {{"carry set", 1, 0xAA55, 1}, {"BX not AA55h", 0, 0x55AA, 1}, {"CX bit 0 clear", 0, 0xAA55, 6}};
  for (const auto& a : kAnswers) {
    vpc_ClearCalls();
    vpc_SetInterceptor([&](int16_t IntNo, REGS& r, SREGS&) {
      if (IntNo != 0x13 || r.h.ah != 0x41) return false;
      r.x.bx = a.Bx;
      r.x.cx = a.Cx;
      r.x.cflag = a.Carry;
      return true;
    });
    tDiskGeometry b = Geometry(32, 8);
    ASSERT_EQ(BIOS_ReadSectorLBA(&b, kHd0, 5000, 1, FarPtr(aBuf)), ior_OK) << a.What;
    EXPECT_TRUE(HoldsSector(aBuf, 5000)) << a.What;
    EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x08, 0x02})) << a.What;
    EXPECT_EQ(vpc_Calls().back().In.x.cx, BIOS_PackCylSec(4, 24)) << a.What;  // by 63 and 16
    EXPECT_EQ(vpc_Calls().back().In.h.dh, 15) << a.What;
  }
}

TEST_F(Int13h, CHSWithoutBPBTakesTheGeometryFromFunction08h) {
  vpc_SetExtensionsMissing(kHd0, true);
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 5000, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSector(aBuf, 5000));
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x08, 0x02}));
  const tVpcCall& c = vpc_Calls().back();  // 5000 = (4 x 16 + 15) x 63 + 23
  EXPECT_EQ(c.In.x.cx, BIOS_PackCylSec(4, 24));
  EXPECT_EQ(c.In.h.dh, 15);
}

TEST_F(Int13h, FailedFunction08hStopsBeforeAnyTransfer) {
  vpc_SetExtensionsMissing(kHd0, true);
  tVpcDiskFault f;
  f.Function = 0x08;
  f.Status = 0x01;
  vpc_AddDiskFault(kHd0, f);
  EXPECT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 5, 1, FarPtr(aBuf)), ior_ERR_IO);
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x08}));
}

// A floppy volume that fills a standard format (its sector count, or up to one cylinder of its
// BPB's geometry fewer, as mkfs.fat rounds them) is read by that format's geometry; any other
// keeps its BPB's.
TEST_F(Int13h, FloppyOfAStandardFormatIsReadByThatFormatsGeometry) {
  struct {
    const char* What;
    uint32_t ImageSectors, VolumeSectors;
    uint16_t BpbSpt, BpbHeads;
    uint16_t Spt, Heads;  // the geometry the positions must follow
  } const kCases[] = {
      {"mkfs.fat 160K", 320, 320, 16, 2, 8, 1},
      {"mkfs.fat 180K", 360, 352, 16, 2, 9, 1},
      {"mkfs.fat 320K", 640, 640, 16, 2, 8, 2},
      {"1.44M as it should be", 2880, 2880, 18, 2, 18, 2},
      {"1.2M with a wrong BPB", 2400, 2400, 18, 2, 15, 2},
      {"DMF, no standard size", 3360, 3360, 21, 2, 21, 2},
      {"a cylinder short of 360K", 720, 702, 9, 2, 9, 2},
  };
  for (const auto& c : kCases) {
    // the virtual PC takes a floppy image of no standard size by its boot sector's geometry
    std::vector<uint8_t> Img = PatternImage(c.ImageSectors);
    Img[24] = uint8_t(c.BpbSpt), Img[25] = 0, Img[26] = uint8_t(c.BpbHeads), Img[27] = 0;
    ASSERT_EQ(vpc_AttachMemory(kFd0, Img.data(), Img.size()), va_OK);
    tDiskGeometry b = Geometry(c.BpbSpt, c.BpbHeads);
    b.SectorsCount = c.VolumeSectors;
    vpc_ClearCalls();
    uint32_t Lba = c.VolumeSectors - 1;
    ASSERT_EQ(BIOS_ReadSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), ior_OK) << c.What;
    EXPECT_TRUE(HoldsSector(aBuf, Lba)) << c.What;
    const tVpcCall& Call = vpc_Calls().back();
    uint32_t t = Lba / c.Spt;
    EXPECT_EQ(Call.In.x.cx, BIOS_PackCylSec(uint16_t(t / c.Heads), uint8_t(Lba % c.Spt + 1))) << c.What;
    EXPECT_EQ(Call.In.h.dh, t % c.Heads) << c.What;
  }
}

// Reads that fail for a while (a bad moment of the drive) fail the transfer that asked the medium
// then; once the drive works again, the next transfer asks again and the medium confirms its
// format: the floppy is read and written as before the failures, not held back by them.
TEST_F(Int13h, FloppyWhoseReadsFailedForAWhileIsWrittenOnceTheyWorkAgain) {
  std::vector<uint8_t> Img = PatternImage(320);  // 160K: 8 sectors on one side, in a 360K drive
  Img[19] = uint8_t(320 & 0xFF), Img[20] = uint8_t(320 >> 8), Img[24] = 16, Img[26] = 2;
  ASSERT_EQ(vpc_AttachMemory(kFd0, Img.data(), Img.size()), va_OK);
  tDiskGeometry b = Geometry(16, 2);
  b.SectorsCount = 320;
  for (uint16_t Failing : {1, 5, 12}) {
    const uint32_t Lba = 40u + Failing;
    BIOS_ResetDisk(kFd0);
    vpc_FailNextTransfers(kFd0, Failing, 0x10);
    EXPECT_EQ(BIOS_ReadSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), Failing < 5 ? ior_OK : ior_ERR_IO) << Failing;
    vpc_ClearDiskFaults(kFd0);
    ASSERT_EQ(BIOS_ReadSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), ior_OK) << Failing;
    EXPECT_TRUE(HoldsSector(aBuf, Lba)) << Failing;
    std::memset(aBuf, 0x3C, 512);
    EXPECT_EQ(BIOS_WriteSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), ior_OK) << Failing;
    EXPECT_EQ(vpc_ImageBytes(kFd0)[Lba * 512], 0x3C) << Failing;
  }
}

// A medium that has more sectors per track than its volume's standard format (a 720K volume
// written onto a medium formatted at 18 sectors, or an emulator that serves a 1.44M image by its
// size, whatever volume it holds) has sector 10 of track 0: the volume's sectors are not where
// 9 per track would put them. It is read by the drive's own geometry and never written.
TEST_F(Int13h, MediumWithMoreSectorsPerTrackThanItsVolumesFormatIsNeverWritten) {
  std::vector<uint8_t> Img = PatternImage(2880);
  Img[19] = uint8_t(1440 & 0xFF), Img[20] = uint8_t(1440 >> 8), Img[24] = 9, Img[26] = 2;
  ASSERT_EQ(vpc_AttachMemory(kFd0, Img.data(), Img.size()), va_OK);  // served as a 720K medium
  vpc_SetInterceptor([](int16_t IntNo, REGS& r, SREGS&) {
    if (IntNo != 0x13 || r.h.ah != 0x02 || r.x.cx != BIOS_PackCylSec(0, 10) || r.h.dh != 0) return false;
    r.x.cflag = 0;  // this medium has an 18-sector track
    r.h.ah = 0;
    return true;
  });
  tDiskGeometry b = Geometry(9, 2);
  b.SectorsCount = 1440;
  vpc_ClearCalls();
  EXPECT_EQ(BIOS_WriteSectorLBA(&b, kFd0, 200, 1, FarPtr(aBuf)), ior_ERR_IO);
  EXPECT_EQ(vpc_CountCalls(0x13, 0x03), 0u);
  ASSERT_EQ(BIOS_ReadSectorLBA(&b, kFd0, 200, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_EQ(vpc_Calls().back().In.x.cx, BIOS_PackCylSec(5, 3));  // 200 by 18 sectors and 2 heads
  EXPECT_EQ(vpc_Calls().back().In.h.dh, 1);
  vpc_SetInterceptor(nullptr);
}

// A DMF floppy (21 sectors a track, 80 cylinders, 2 heads: no standard size) in a 1.44M drive,
// whose function 08h says 18 sectors, and in a 2.88M drive, which says 36, as a PC and QEMU serve
// it: the medium has the 21st sector of its first track and not a 22nd, so it confirms its
// volume's own geometry, and is read and written by it. Read by the drive's geometry, sectors past
// the 18th of a track would be other ones of the medium's; by 36, none past the first track is
// there at all.
TEST_F(Int13h, MediumOfNoStandardFormatConfirmsItsVolumesGeometry) {
  for (uint8_t DriveSpt : {18, 36}) {
    std::vector<uint8_t> Img = PatternImage(3360);
    Img[19] = uint8_t(3360 & 0xFF), Img[20] = uint8_t(3360 >> 8), Img[24] = 21, Img[25] = 0, Img[26] = 2, Img[27] = 0;
    ASSERT_EQ(vpc_AttachMemory(kFd0, Img.data(), Img.size()), va_OK);  // a medium of 21 sectors a track
    static uint8_t s_DriveSpt;
    s_DriveSpt = DriveSpt;
    vpc_SetInterceptor([](int16_t IntNo, REGS& r, SREGS&) {
      if (IntNo != 0x13 || r.h.dl != kFd0 || r.h.ah != 0x08) return false;
      r.x.cflag = 0;  // a 1.44M or 2.88M drive
      r.h.ah = 0, r.h.bl = s_DriveSpt == 18 ? 4 : 5, r.h.ch = 79, r.h.cl = s_DriveSpt, r.h.dh = 1, r.h.dl = 1;
      return true;
    });
    tDiskGeometry b = Geometry(21, 2);
    b.SectorsCount = 3360;
    vpc_ClearCalls();
    const uint32_t Lba = 200;
    std::memset(aBuf, 0, 512);
    ASSERT_EQ(BIOS_ReadSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), ior_OK) << int(DriveSpt);
    EXPECT_TRUE(HoldsSector(aBuf, Lba)) << int(DriveSpt);
    EXPECT_EQ(vpc_Calls().back().In.x.cx, BIOS_PackCylSec(4, 12)) << int(DriveSpt);  // by 21 sectors, 2 heads
    EXPECT_EQ(vpc_Calls().back().In.h.dh, 1) << int(DriveSpt);
    std::memset(aBuf, 0x5A, 512);
    EXPECT_EQ(BIOS_WriteSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), ior_OK) << int(DriveSpt);
    std::vector<uint8_t> After = vpc_ImageBytes(kFd0);
    EXPECT_EQ(After[Lba * 512], 0x5A) << int(DriveSpt);
    EXPECT_EQ(std::memcmp(After.data(), Img.data(), Lba * 512), 0) << int(DriveSpt);
    vpc_SetInterceptor(nullptr);
  }
  // A BIOS that takes no sector number past its drive's 18 (SeaBIOS) hides the medium's longer
  // track: the volume is then read by no geometry at all, rather than by the drive's 18 sectors,
  // which would put its sectors elsewhere.
  std::vector<uint8_t> Img = PatternImage(3360);
  Img[19] = uint8_t(3360 & 0xFF), Img[20] = uint8_t(3360 >> 8), Img[24] = 21, Img[25] = 0, Img[26] = 2, Img[27] = 0;
  ASSERT_EQ(vpc_AttachMemory(kFd0, Img.data(), Img.size()), va_OK);
  vpc_SetInterceptor([](int16_t IntNo, REGS& r, SREGS&) {
    if (IntNo != 0x13 || r.h.dl != kFd0) return false;
    if (r.h.ah == 0x08) {
      r.x.cflag = 0;
      r.h.ah = 0, r.h.bl = 4, r.h.ch = 79, r.h.cl = 18, r.h.dh = 1, r.h.dl = 1;
      return true;
    }
    if ((r.h.ah == 0x02 || r.h.ah == 0x03) && (r.h.cl & 63) > 18) {
      r.x.cflag = 1;  // "bad parameter"
      r.h.ah = 0x01;
      return true;
    }
    return false;
  });
  tDiskGeometry b = Geometry(21, 2);
  b.SectorsCount = 3360;
  for (uint32_t Lba : {20u, 200u}) {
    std::memset(aBuf, 0, 512);
    tIORes Read = BIOS_ReadSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf));
    EXPECT_EQ(Read, ior_ERR_IO) << Lba;
    std::memset(aBuf, 0x5A, 512);
    EXPECT_EQ(BIOS_WriteSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), ior_ERR_IO) << Lba;
  }
  EXPECT_EQ(vpc_ImageBytes(kFd0), Img);
  vpc_SetInterceptor(nullptr);
}

// A failed read of the sector after the volume's track end says the medium lacks it only when the
// same sector fails on the next cylinder too: a bad sector there, or reads that fail for a while
// just then, must not confirm a geometry that the medium does not have. A 2200K image (32 sectors,
// 2 heads) whose boot sector says 304 sectors, which the 160K format's 8 sectors on one side would
// fill: by that geometry every sector past the first track is another one of the medium's.
TEST_F(Int13h, AFailedReadPastTheTrackEndConfirmsNoGeometryByItself) {
  struct {
    const char* What;
    tVpcDiskFault Fault;
  } const kCases[] = {
      {"sector 9 of the first track bad",
       [] {
         tVpcDiskFault f;
         f.Function = 0x02, f.LBA = 8, f.Count = VPC_FOREVER, f.Status = 0x10;
         return f;
       }()},
      {"reads failing for a while after the track end's",
       [] {
         tVpcDiskFault f;
         f.Function = 0x02, f.Skip = 1, f.Count = 5, f.Status = 0x10;
         return f;
       }()},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> Img = PatternImage(4400);
    Img[19] = uint8_t(304 & 0xFF), Img[20] = uint8_t(304 >> 8), Img[24] = 32, Img[26] = 2;
    ASSERT_EQ(vpc_AttachMemory(kFd0, Img.data(), Img.size()), va_OK);
    tDiskGeometry b = Geometry(32, 2);
    b.SectorsCount = 304;
    vpc_AddDiskFault(kFd0, c.Fault);
    const uint32_t Lba = 200;
    for (int Try = 0; Try < 3; ++Try) {
      std::memset(aBuf, 0, 512);
      if (BIOS_ReadSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)) == ior_OK) {
        EXPECT_TRUE(HoldsSector(aBuf, Lba)) << c.What;  // read by the medium's own geometry
      }
      std::memset(aBuf, 0x77, 512);
      EXPECT_EQ(BIOS_WriteSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf)), ior_ERR_IO) << c.What;
    }
    EXPECT_EQ(vpc_ImageBytes(kFd0), Img) << c.What;
    vpc_ClearDiskFaults(kFd0);
  }
}

// The extensions check and function 08h are asked once per drive, and again only after a reset
// or a changed medium.
TEST_F(Int13h, DriveAnswersAreKeptUntilAResetOrAMediaChange) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 7 + i, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x42, 0x42, 0x42}));

  vpc_ClearCalls();
  vpc_FailNextTransfers(kHd0, 1, 0x20);
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 7, 1, FarPtr(aBuf)), ior_OK);
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 8, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x42, 0x00, 0x42, 0x41, 0x42}));

  vpc_ClearCalls();
  vpc_SignalMediaChange(kHd0);
  EXPECT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 7, 1, FarPtr(aBuf)), ior_ERR_MEDIA_CHANGED);
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 8, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x42, 0x41, 0x42}));

  // without extensions (another drive to the layer): 41h and 08h once for all the CHS transfers
  vpc_SetExtensionsMissing(kHd0, true);
  vpc_ClearCalls();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 5000 + i, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSector(aBuf, 5002));
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x08, 0x02, 0x02, 0x02}));

  // the drive test starts afresh
  vpc_ClearCalls();
  EXPECT_EQ(BIOS_IsDrivePresent(kHd0), 1);
  ASSERT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 9, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x15, 0x41, 0x08, 0x02}));
}

// Runs of sectors are placed by the same geometry and the same remembered extensions check as
// single sectors: a hard disk's own geometry, a small floppy's format.
TEST_F(Int13h, RunsFollowTheSameGeometryAndExtensionsRule) {
  vpc_SetExtensionsMissing(kHd0, true);
  tDiskGeometry Mkfs = Geometry(32, 8);
  alignas(4096) uint8_t aRun[8 * 512];  // aligned: a run that meets a 64 KB boundary is split
  for (int i = 0; i < 2; ++i) ASSERT_EQ(BIOS_ReadSectorRun(&Mkfs, kHd0, 5000, 8, FarPtr(aRun)), ior_OK);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(HoldsSector(aRun + 512 * i, 5000 + i)) << i;
  std::vector<int> f = DiskFunctions();
  EXPECT_EQ(std::count(f.begin(), f.end(), 0x41), 1);
  EXPECT_EQ(std::count(f.begin(), f.end(), 0x08), 1);
  for (const tVpcCall& c : vpc_Calls()) {
    if (c.In.h.ah == 0x02) {
      EXPECT_EQ(c.In.x.cx, BIOS_PackCylSec(4, 24)) << "5000 by 63 sectors and 16 heads";
    }
  }

  std::vector<uint8_t> Small = PatternImage(320);  // 160K, its BPB says 16 sectors and 2 heads
  ASSERT_EQ(vpc_AttachMemory(kFd0, Small.data(), Small.size()), va_OK);
  tDiskGeometry b = Geometry(16, 2);
  b.SectorsCount = 320;
  vpc_ClearCalls();
  ASSERT_EQ(BIOS_ReadSectorRun(&b, kFd0, 20, 8, FarPtr(aRun)), ior_OK);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(HoldsSector(aRun + 512 * i, 20 + i)) << i;
  for (const tVpcCall& c : vpc_Calls()) EXPECT_EQ(c.In.h.dh, 0) << "one side";
}

TEST_F(Int13h, LBA0NeedsNoGeometryButOtherSectorsDo) {
  tDiskGeometry Zero = Geometry(0, 0);
  ASSERT_EQ(BIOS_ReadSectorLBA(&Zero, kFd0, 0, 1, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSector(aBuf, 0));
  EXPECT_EQ(vpc_Calls().back().In.x.cx, 0x0001);
  EXPECT_EQ(vpc_Calls().back().In.h.dh, 0);

  // LBA 0 then 1 in one call: the volume gives no geometry the medium could confirm, so the
  // sectors are read by the drive's own, and nothing is written
  vpc_ClearCalls();
  EXPECT_EQ(BIOS_WriteSectorLBA(&Zero, kFd0, 0, 2, FarPtr(aBuf)), ior_ERR_IO);
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x08, 0x02}));
  ASSERT_EQ(BIOS_ReadSectorLBA(&Zero, kFd0, 0, 2, FarPtr(aBuf)), ior_OK);
  EXPECT_TRUE(HoldsSectors(aBuf, 0, 2));
}

TEST_F(Int13h, PositionsCHSCannotExpressNeverReachTheDisk) {
  vpc_SetExtensionsMissing(kHd0, true);
  // the hard disk's geometry is its own: 63 sectors and 16 heads, so cylinder 1024 and beyond
  tDiskGeometry Any = Geometry(1, 1);
  EXPECT_EQ(BIOS_ReadSectorLBA(&Any, kHd0, 1024u * 16 * 63, 1, FarPtr(aBuf)), ior_ERR_IO);
  EXPECT_EQ(TransferredLBAs().size(), 0u);
  // a floppy volume whose geometry CHS cannot express is read by the drive's own (18 sectors,
  // 2 heads), where its positions end at cylinder 79, and never written
  struct {
    const char* What;
    uint16_t Spt, Heads;
    uint32_t Lba;
  } const kCases[] = {
      {"cylinder 1024", 63, 16, 1024u * 16 * 63},
      {"no sectors per track", 0, 16, 5},
      {"no heads", 63, 0, 5},
      {"sector 64", 100, 2, 70},
      {"head 256", 1, 300, 256},
  };
  for (const auto& c : kCases) {
    vpc_ClearCalls();
    tDiskGeometry b = Geometry(c.Spt, c.Heads);
    EXPECT_EQ(BIOS_WriteSectorLBA(&b, kFd0, c.Lba, 1, FarPtr(aBuf)), ior_ERR_IO) << c.What;
    EXPECT_EQ(vpc_CountCalls(0x13, 0x03), 0u) << c.What;
    tIORes Read = BIOS_ReadSectorLBA(&b, kFd0, c.Lba, 1, FarPtr(aBuf));
    if (c.Lba < 2880) {
      EXPECT_EQ(Read, ior_OK) << c.What;
      EXPECT_TRUE(HoldsSector(aBuf, c.Lba)) << c.What;
    } else {
      EXPECT_EQ(Read, ior_ERR_IO) << c.What;
      // the refused write asked the medium, and so does the read after it
      EXPECT_EQ(TransferredLBAs(), (std::vector<uint32_t>{17, 17})) << c.What << ": only track 0's last sector";
    }
  }
}

// What the medium confirms of its volume's geometry, on images as the virtual PC serves them
// (a standard-size image is a medium of its size's format, or of the smaller standard format that
// its boot sector's volume fills, in a drive of its size's type): the volume's geometry where the
// drive can take it and the medium has the last sector of its first track; else the drive's own
// for reads only, where the medium has that one's last sector; else nothing but sector 0.
TEST_F(Int13h, FloppyMediumConfirmsItsVolumesGeometryOrIsNeverWritten) {
  enum { kWritten, kReadOnly, kNone };
  struct {
    const char* What;
    uint32_t ImageSectors, VolumeSectors;
    uint16_t BpbSpt, BpbHeads;
    int Verdict;
    uint16_t Spt, Heads;  // the geometry the positions must follow
  } const kCases[] = {
      {"720K in a 1.44M drive", 2880, 1440, 9, 2, kWritten, 9, 2},
      {"mkfs.fat 160K in a 1.2M drive", 2400, 320, 16, 2, kWritten, 8, 1},
      {"mkfs.fat 180K in its own drive", 360, 352, 16, 2, kWritten, 9, 1},
      {"1000K in a 1.44M drive", 2880, 2000, 16, 2, kReadOnly, 18, 2},
      {"1.44M cut to 720K", 1440, 2880, 18, 2, kReadOnly, 9, 2},
      {"2.88M in a 1.44M drive", 2880, 5760, 36, 2, kReadOnly, 18, 2},
      {"60000 sectors on a 160K medium", 320, 60000, 16, 2, kNone, 0, 0},
      {"no standard size: the drive is its boot sector's", 2000, 2000, 16, 2, kWritten, 16, 2},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> Img = PatternImage(c.ImageSectors);
    uint16_t Total16 = c.VolumeSectors < 65536 ? uint16_t(c.VolumeSectors) : 0;
    Img[19] = uint8_t(Total16), Img[20] = uint8_t(Total16 >> 8);
    for (int i = 0; i < 4; ++i) Img[32 + i] = Total16 != 0 ? 0 : uint8_t(c.VolumeSectors >> (8 * i));
    Img[24] = uint8_t(c.BpbSpt), Img[25] = 0, Img[26] = uint8_t(c.BpbHeads), Img[27] = 0;
    ASSERT_EQ(vpc_AttachMemory(kFd0, Img.data(), Img.size()), va_OK);
    tDiskGeometry b = Geometry(c.BpbSpt, c.BpbHeads);
    b.SectorsCount = c.VolumeSectors;
    vpc_ClearCalls();
    const uint32_t Lba = 200;
    tIORes Read = BIOS_ReadSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf));
    if (c.Verdict == kNone) {
      EXPECT_EQ(Read, ior_ERR_IO) << c.What;
    } else {
      ASSERT_EQ(Read, ior_OK) << c.What;
      EXPECT_TRUE(HoldsSector(aBuf, Lba)) << c.What;
      const tVpcCall& Call = vpc_Calls().back();
      uint32_t t = Lba / c.Spt;
      EXPECT_EQ(Call.In.x.cx, BIOS_PackCylSec(uint16_t(t / c.Heads), uint8_t(Lba % c.Spt + 1))) << c.What;
      EXPECT_EQ(Call.In.h.dh, t % c.Heads) << c.What;
    }
    std::memset(aBuf, 0x77, 512);
    tIORes Write = BIOS_WriteSectorLBA(&b, kFd0, Lba, 1, FarPtr(aBuf));
    EXPECT_EQ(Write, c.Verdict == kWritten ? ior_OK : ior_ERR_IO) << c.What;
    std::vector<uint8_t> After = vpc_ImageBytes(kFd0);
    EXPECT_EQ(After[Lba * 512] == 0x77, c.Verdict == kWritten) << c.What;
    EXPECT_EQ(std::memcmp(After.data(), Img.data(), Lba * 512), 0) << c.What;
    // the drive's answer is kept (but for the resets after the failed reads of a medium that has
    // none of the sectors asked for), and so is the medium's where it confirmed the volume; one
    // that refused a transfer (the write here) is asked again by the next
    vpc_ClearCalls();
    BIOS_ReadSectorLBA(&b, kFd0, Lba + 1, 1, FarPtr(aBuf));
    EXPECT_EQ(vpc_CountCalls(0x13, 0x08), c.Verdict == kNone ? 1u : 0u) << c.What;
    if (c.Verdict == kWritten) {
      EXPECT_EQ(vpc_CountCalls(0x13, 0x02), 1u) << c.What;
    } else {
      EXPECT_GT(vpc_CountCalls(0x13, 0x02), 1u) << c.What;
    }
  }
}

TEST_F(Int13h, WritesReachTheImageByLBAAndByCHS) {
  for (uint32_t i = 0; i < sizeof aBuf; ++i) aBuf[i] = uint8_t(~i);
  ASSERT_EQ(BIOS_WriteSectorLBA(nullptr, kHd0, 10, 2, FarPtr(aBuf)), ior_OK);
  tDiskGeometry b = Geometry(18, 2);
  ASSERT_EQ(BIOS_WriteSectorLBA(&b, kFd0, 40, 2, FarPtr(aBuf)), ior_OK);
  std::vector<uint8_t> Hd = vpc_ImageBytes(kHd0), Fd = vpc_ImageBytes(kFd0);
  EXPECT_EQ(std::memcmp(Hd.data() + 10 * 512, aBuf, 1024), 0);
  EXPECT_TRUE(HoldsSector(Hd.data() + 12 * 512, 12));
  EXPECT_EQ(std::memcmp(Fd.data() + 40 * 512, aBuf, 1024), 0);
  EXPECT_TRUE(HoldsSector(Fd.data() + 39 * 512, 39));
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41, 0x43, 0x43, 0x08, 0x02, 0x03, 0x03}));
}

TEST_F(Int13h, WriteProtectedImageFailsAfterFiveAttempts) {
  std::vector<uint8_t> Before = PatternImage(2880);
  ASSERT_EQ(vpc_AttachMemory(kFd0, Before.data(), Before.size(), true), va_OK);
  std::memset(aBuf, 0, 512);
  tDiskGeometry b = Geometry(18, 2);
  EXPECT_EQ(BIOS_WriteSectorLBA(&b, kFd0, 1, 1, FarPtr(aBuf)), ior_ERR_IO);
  EXPECT_EQ(vpc_CountCalls(0x13, 0x03), 5u);
  EXPECT_EQ(vpc_ImageBytes(kFd0), Before);
}

TEST_F(Int13h, SectorCountZeroTransfersNothing) {
  EXPECT_EQ(BIOS_ReadSectorLBA(nullptr, kHd0, 1, 0, FarPtr(aBuf)), ior_OK);
  EXPECT_EQ(DiskFunctions(), (std::vector<int>{0x41}));
}

TEST_F(Int13h, DriveTypeAndMediaChange) {
  EXPECT_EQ(BIOS_GetDriveType(kFd0), bdt_REMOVABLE_WITH_CHANGE_CTRL);
  EXPECT_EQ(BIOS_GetDriveType(kHd0), bdt_HARD_DRIVE);
  EXPECT_EQ(BIOS_GetDriveType(0x01), bdt_NO_DRIVE);
  EXPECT_EQ(BIOS_GetDriveType(0x81), bdt_NO_DRIVE);
  vpc_SetDriveAbsent(kHd0, true);
  EXPECT_EQ(BIOS_GetDriveType(kHd0), bdt_NO_DRIVE);

  EXPECT_EQ(BIOS_HasMediaChanged(kFd0), bmc_NOT_CHANGED);
  vpc_SignalMediaChange(kFd0);
  EXPECT_EQ(BIOS_HasMediaChanged(kFd0), bmc_CHANGED);
  EXPECT_EQ(BIOS_HasMediaChanged(kFd0), bmc_NOT_CHANGED);  // the change line was cleared
  vpc_SignalMediaChange(0x80);
  EXPECT_EQ(BIOS_HasMediaChanged(0x80), bmc_NOT_CHANGED);  // made absent above: no drive asked

  // a type code out of range, and a drive without change line
  for (uint8_t Type : {uint8_t(1), uint8_t(7)}) {
    vpc_SetInterceptor([Type](int16_t IntNo, REGS& r, SREGS&) {
      if (IntNo != 0x13 || r.h.ah != 0x15) return false;
      r.h.ah = Type;
      return true;
    });
    EXPECT_EQ(BIOS_GetDriveType(kFd0), Type == 1 ? bdt_REMOVABLE_NO_CHANGE_CTRL : bdt_NO_DRIVE);
    EXPECT_EQ(BIOS_HasMediaChanged(kFd0), Type == 1 ? bmc_DONT_KNOW : bmc_NOT_CHANGED);
  }
}

// The drive test asks 15h, and only a BIOS that fails 15h (DOSBox) is asked 08h instead.
TEST_F(Int13h, DriveTestAsks08hOnlyWhen15hFails) {
  struct {
    uint8_t Drive;
    int16_t Present;
  } const kDrives[] = {{kFd0, 1}, {0x01, 0}, {kHd0, 1}, {0x81, 0}};
  for (bool Lacks15h : {false, true}) {
    vpc_SetFunctionMissing(0x15, Lacks15h);
    for (const auto& d : kDrives) {
      vpc_ClearCalls();
      EXPECT_EQ(BIOS_IsDrivePresent(d.Drive), d.Present) << int(d.Drive) << " " << Lacks15h;
      std::vector<int> Asked = Lacks15h ? std::vector<int>{0x15, 0x08} : std::vector<int>{0x15};
      EXPECT_EQ(DiskFunctions(), Asked) << int(d.Drive);
    }
  }
  // a BIOS whose 08h succeeds but gives no sectors per track names no drive
  vpc_SetInterceptor([](int16_t IntNo, REGS& r, SREGS&) {
    if (IntNo != 0x13 || r.h.ah != 0x08) return false;
    r.x.cx = 0;
    r.h.dh = 0;
    return true;
  });
  EXPECT_EQ(BIOS_IsDrivePresent(kFd0), 0);
}

TEST_F(Int13h, ResetsGoOnlyToTheirKindOfDrive) {
  EXPECT_EQ(BIOS_ResetFloppyDisk(kHd0), 0);
  EXPECT_EQ(BIOS_ResetHardDisk(kFd0), 0);
  EXPECT_EQ(vpc_CountCalls(0x13), 0u);
  EXPECT_EQ(BIOS_ResetDisk(kFd0), 1);
  EXPECT_EQ(BIOS_ResetDisk(kHd0), 1);
  EXPECT_EQ(BIOS_ResetDisk(0x81), 0);
  EXPECT_EQ(vpc_CountCalls(0x13, 0x00), 3u);
}

TEST_F(Int13h, DriveParametersOfAFloppyAndAHardDisk) {
  uint8_t MaxHead = 0;
  uint16_t MaxCylSec = 0;
  ASSERT_EQ(BIOS_GetDriveParameters(kFd0, &MaxHead, &MaxCylSec), 1);
  EXPECT_EQ(MaxHead, 1);
  EXPECT_EQ(BIOS_UnpackCylinder(MaxCylSec), 79);
  EXPECT_EQ(BIOS_UnpackSector(MaxCylSec), 18);
  ASSERT_EQ(BIOS_GetDriveParameters(kHd0, &MaxHead, &MaxCylSec), 1);
  EXPECT_EQ(MaxHead, 15);
  EXPECT_EQ(BIOS_UnpackSector(MaxCylSec), 63);
  EXPECT_EQ(BIOS_UnpackCylinder(MaxCylSec), 19);  // 20000 sectors: 20 cylinders of 1008
  EXPECT_EQ(BIOS_GetDriveParameters(0x81, &MaxHead, &MaxCylSec), 0);
  const tVpcCall& c = vpc_Calls().back();
  EXPECT_EQ(c.In.x.di, 0);
  EXPECT_EQ(c.SegIn.es, 0u);
}

}  // namespace
}  // namespace korvane
