// Whole-run transfers against the virtual PC: how a run is cut into BIOS calls (127 sectors by
// the extensions, the end of a track by CHS, a 64 KB boundary of the buffer, whose straddling
// sector goes through the bounce window), that the data lands where it belongs, and where a
// failure stops the run.
#include <gtest/gtest.h>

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

struct Call {
  int Function;
  uint32_t LBA = 0, Count = 0;
  uintptr_t Buffer = 0;
  bool operator==(const Call& o) const { return Function == o.Function && LBA == o.LBA && Count == o.Count; }
};

// The transfers recorded, in order.
std::vector<Call> Transfers() {
  std::vector<Call> v;
  for (const tVpcCall& c : vpc_Calls()) {
    int f = c.In.h.ah;
    if (c.IntNo == 0x13 && (f == 2 || f == 3 || f == 0x42 || f == 0x43)) v.push_back({f, c.LBA, c.Count, c.Buffer});
  }
  return v;
}

tDiskGeometry Floppy144() {
  tDiskGeometry b{};
  b.SectorsPerTrack = 18;
  b.HeadsPerCylinder = 2;
  b.SectorsCount = 2880;
  return b;
}

class Int13Run : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc_Reset();
    ASSERT_EQ(vpc_AttachMemory(kFd0, PatternImage(2880).data(), 2880 * 512), va_OK);
    ASSERT_EQ(vpc_AttachMemory(kHd0, PatternImage(20000).data(), 20000 * 512), va_OK);
    BIOS_ResetDisk(kFd0);
    BIOS_ResetDisk(kHd0);
    // the floppy's medium confirms its volume's geometry once (function 08h and a read of the
    // last sector of track 0); the runs below are counted after that
    tDiskGeometry Fd = Floppy144();
    uint8_t aSector[512];
    ASSERT_EQ(BIOS_ReadSectorLBA(&Fd, kFd0, 1, 1, FarPtr(aSector)), ior_OK);
    // A buffer of 255 sectors whose 65th sector starts at a 64 KB boundary.
    Area.resize(4 * 0x10000);
    uintptr_t Base = reinterpret_cast<uintptr_t>(Area.data());
    uintptr_t Boundary = (Base + 0xFFFF) & ~uintptr_t(0xFFFF);
    if (Boundary - Base < 64 * 512) Boundary += 0x10000;
    pAcross = Area.data() + (Boundary - Base) - 64 * 512;
    vpc_ClearCalls();
  }
  void TearDown() override { vpc_Reset(); }
  std::vector<uint8_t> Area;
  uint8_t* pAcross = nullptr;  // 64 sectors, then a 64 KB boundary
};

// How runs are cut, each case read into a buffer that starts at a 64 KB boundary.
TEST_F(Int13Run, ReadRunsAreCutAtTheLimitsOfACall) {
  tDiskGeometry Fd = Floppy144();
  struct {
    const char* What;
    uint8_t Drive;
    uint32_t LBA;
    uint8_t Count;
    std::vector<Call> Calls;
  } const kCases[] = {
      // 127 sectors is a call's limit; the next sector ends at the next 64 KB boundary
      {"by the extensions, 127 at most", kHd0, 1000, 200, {{0x42, 1000, 127}, {0x42, 1127, 1}, {0x42, 1128, 72}}},
      {"by the extensions, one call", kHd0, 5, 64, {{0x42, 5, 64}}},
      {"by CHS, to the track's end", kFd0, 10, 30, {{0x02, 10, 8}, {0x02, 18, 18}, {0x02, 36, 4}}},
      {"by CHS, a whole track", kFd0, 36, 18, {{0x02, 36, 18}}},
  };
  for (const auto& c : kCases) {
    vpc_ClearCalls();
    uint8_t* p = pAcross + 64 * 512;
    std::memset(p, 0xEE, size_t(c.Count) * 512 + 512);
    ASSERT_EQ(BIOS_ReadSectorRun(c.Drive == kFd0 ? &Fd : nullptr, c.Drive, c.LBA, c.Count, FarPtr(p)), ior_OK)
        << c.What;
    EXPECT_TRUE(HoldsSectors(p, c.LBA, c.Count)) << c.What;
    EXPECT_EQ(p[c.Count * 512], 0xEE) << c.What;
    std::vector<Call> Got = Transfers();
    EXPECT_EQ(Got, c.Calls) << c.What;
    for (const Call& t : Got) EXPECT_EQ(t.Buffer, reinterpret_cast<uintptr_t>(p) + (t.LBA - c.LBA) * 512) << c.What;
  }
}

// A buffer across a 64 KB boundary: the sectors before it go straight, the one that would
// straddle it through the bounce window, the rest straight again.
TEST_F(Int13Run, TheSectorAcrossA64KBBoundaryGoesThroughTheBounceWindow) {
  tDiskGeometry Fd = Floppy144();
  uint8_t* p = pAcross + 32 * 512 + 256;  // sector 32 of the run straddles the boundary
  for (uint8_t Drive : {kHd0, kFd0}) {
    vpc_ClearCalls();
    std::memset(p, 0xEE, 40 * 512);
    ASSERT_EQ(BIOS_ReadSectorRun(Drive == kFd0 ? &Fd : nullptr, Drive, 54, 40, FarPtr(p)), ior_OK);
    EXPECT_TRUE(HoldsSectors(p, 54, 40)) << int(Drive);
    for (const Call& t : Transfers()) {
      EXPECT_EQ(t.Buffer >> 16, (t.Buffer + t.Count * 512 - 1) >> 16) << int(Drive) << " at " << t.LBA;
      bool IsBounced = t.Buffer != reinterpret_cast<uintptr_t>(p) + (t.LBA - 54) * 512;
      EXPECT_EQ(IsBounced, t.LBA == 54 + 31) << int(Drive) << " at " << t.LBA;
    }
  }
  vpc_ClearCalls();
  ASSERT_EQ(BIOS_ReadSectorRun(nullptr, kHd0, 54, 40, FarPtr(p)), ior_OK);
  EXPECT_EQ(Transfers(), (std::vector<Call>{{0x42, 54, 31}, {0x42, 85, 1}, {0x42, 86, 8}}));
}

TEST_F(Int13Run, WriteRunsReachTheImageWhole) {
  tDiskGeometry Fd = Floppy144();
  for (uint8_t Drive : {kHd0, kFd0}) {
    uint8_t* p = pAcross + 10 * 512;
    for (uint32_t s = 0; s < 60; ++s)
      for (uint32_t i = 0; i < 512; ++i) p[s * 512 + i] = PatternByte(3000 + s, i);
    ASSERT_EQ(BIOS_WriteSectorRun(Drive == kFd0 ? &Fd : nullptr, Drive, 100, 60, FarPtr(p)), ior_OK);
    std::vector<uint8_t> Image = vpc_ImageBytes(Drive);
    EXPECT_TRUE(HoldsSectors(Image.data() + 100 * 512, 3000, 60)) << int(Drive);
    EXPECT_TRUE(HoldsSectors(Image.data() + 99 * 512, 99, 1)) << int(Drive);
    EXPECT_TRUE(HoldsSectors(Image.data() + 160 * 512, 160, 1)) << int(Drive);
  }
}

// A failure in a later call of a run returns its outcome; the sectors of the calls before it
// are in place and nothing after the failing call is transferred.
TEST_F(Int13Run, AFailureStopsTheRunAfterTheCallsBeforeIt) {
  tVpcDiskFault f;
  f.LBA = 1130;
  f.Count = VPC_FOREVER;
  f.Status = 0x10;
  vpc_AddDiskFault(kHd0, f);
  uint8_t* p = pAcross + 64 * 512;
  std::memset(p, 0xEE, 255 * 512);
  EXPECT_EQ(BIOS_ReadSectorRun(nullptr, kHd0, 1000, 255, FarPtr(p)), ior_ERR_IO);
  EXPECT_TRUE(HoldsSectors(p, 1000, 128));
  std::vector<Call> Got = Transfers();
  ASSERT_EQ(Got.size(), 7u) << "two runs, then five attempts at the third";
  EXPECT_EQ(Got[0], (Call{0x42, 1000, 127}));
  EXPECT_EQ(Got[1], (Call{0x42, 1127, 1}));
  for (size_t i = 2; i < Got.size(); ++i) EXPECT_EQ(Got[i], (Call{0x42, 1128, 127}));
}

}  // namespace
}  // namespace korvane
