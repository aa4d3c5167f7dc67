// The start-up's rules on made-up memory: the boot marker, the hint from the boot sector's
// DriveNumber byte, and the hint from a DOS environment block read through movedata.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "startup/startup.h"

namespace korvane {
namespace {

TEST(StartupRules, OnlyTheWholeMarkerMeansABootedStart) {
  struct {
    uint16_t SI, DI, BP;
    int16_t Booted;
  } const kCases[] = {
      {0x4B56, 0x524F, 0x4E41, 1}, {0x4B56, 0x524F, 0x0000, 0},  // SI and DI match, BP does not
      {0x0000, 0x524F, 0x4E41, 0}, {0x4B56, 0x0000, 0x4E41, 0}, {0x524F, 0x4B56, 0x4E41, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsBootMarker(c.SI, c.DI, c.BP), c.Booted);
  // the marker spells the bytes "VKORNA" in memory order: 'K','V' is the word 4B56h
  EXPECT_EQ(kBootMarkerSI, uint16_t('K' << 8 | 'V'));
}

TEST(StartupRules, HintFromTheBootDriveNumber) {
  struct {
    uint8_t DriveNumber;
    uint16_t Hint;
  } const kCases[] = {{0x00, 0}, {0x01, 1}, {0x80, 2}, {0x81, 3}, {0x83, 5}, {0x7F, 0x7F}};
  for (const auto& c : kCases) EXPECT_EQ(BootDiskHintFromDriveNumber(c.DriveNumber), c.Hint);
}

// An environment block placed on a paragraph boundary, named by segment with offset 0.
struct tEnvBlock {
  alignas(16) uint8_t aBytes[256];
  explicit tEnvBlock(const std::string& Contents) {
    std::memset(aBytes, 0x55, sizeof aBytes);
    std::memcpy(aBytes, Contents.data(), Contents.size());
  }
  tSegment Seg() const { return FP_SEG(aBytes); }
};

TEST(StartupRules, HintFromTheProgramPathInTheEnvironment) {
  using namespace std::string_literals;
  struct {
    std::string Block;
    uint16_t Hint;
  } const kCases[] = {
      {"PATH=C:\\DOS\0COMSPEC=C:\\COMMAND.COM\0\0\x01\0C:\\KORVANE.EXE\0"s, 2},
      {"X=1\0\0\x01\0c:\\KORVANE.EXE\0"s, 2},  // lower case gives the same drive
      {"X=1\0\0\x01\0a:\\K.EXE\0"s, 0},
      {"A=\0B=\0\0\x01\0D:\\K.EXE\0"s, 3},
      {"\0\0\x01\0B:\\K.EXE\0"s, 1},  // no variables at all: the block starts with the double zero
  };
  for (const auto& c : kCases) {
    tEnvBlock e(c.Block);
    EXPECT_EQ(BootDiskHintFromEnvironment(e.Seg(), sizeof e.aBytes), c.Hint);
  }
}

TEST(StartupRules, EnvironmentWithoutDoubleZeroGivesUnknown) {
  tEnvBlock e("");
  EXPECT_EQ(BootDiskHintFromEnvironment(e.Seg(), sizeof e.aBytes), kBootDiskUnknown);
  // the double zero at the very end leaves no room for the count and the path
  tEnvBlock Late(std::string(250, 'x'));
  Late.aBytes[254] = Late.aBytes[255] = 0;
  EXPECT_EQ(BootDiskHintFromEnvironment(Late.Seg(), sizeof Late.aBytes), kBootDiskUnknown);
}

TEST(StartupRules, InitialValues) {
  EXPECT_EQ(IsLoadedByBootsector, 1);
  EXPECT_EQ(FATBootDiskHint, kBootDiskUnknown);
  EXPECT_EQ(_stklen, 6144);
}

}  // namespace
}  // namespace korvane
