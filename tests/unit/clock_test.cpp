// Reading the real-time clock over int 1Ah: BCD decoding, the five tries of a clock that does
// not answer, and a date that belongs to the time read with it when midnight passes.
#include <gtest/gtest.h>

#include "vpc.h"
#include "time/biostime.h"

namespace korvane {
namespace {

class Clock : public ::testing::Test {
 protected:
  void SetUp() override { vpc_Reset(); }
  void TearDown() override { vpc_Reset(); }
};

TEST_F(Clock, DecodesTheBCDRegisters) {
  vpc_FreezeClock({2005, 12, 31, 23, 58, 9});
  uint16_t y, mo, d, h, mi, s;
  _GetDate(&y, &mo, &d);
  _GetTime(&h, &mi, &s);
  EXPECT_EQ(y, 2005);
  EXPECT_EQ(mo, 12);
  EXPECT_EQ(d, 31);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 58);
  EXPECT_EQ(s, 9);
  ASSERT_EQ(vpc_Calls().size(), 2u);
  EXPECT_EQ(vpc_Calls()[0].In.h.ah, 0x04);
  EXPECT_EQ(vpc_Calls()[0].Out.x.cx, 0x2005);
  EXPECT_EQ(vpc_Calls()[1].In.h.ah, 0x02);
}

// Leaves a pattern on the stack below the caller, where the next call's locals will lie.
__attribute__((noinline)) void DirtyStack() {
  volatile uint8_t aJunk[4096];
  for (size_t i = 0; i < sizeof aJunk; ++i) aJunk[i] = 0xA5;
}

TEST_F(Clock, EveryReadingStartsFromClearedRegisters) {
  vpc_FreezeClock({2005, 12, 31, 23, 58, 9});
  uint16_t a, b, c;
  DirtyStack();
  _GetDate(&a, &b, &c);
  DirtyStack();
  _GetTime(&a, &b, &c);
  ASSERT_EQ(vpc_Calls().size(), 2u);
  for (const tVpcCall& Call : vpc_Calls()) {
    EXPECT_EQ(Call.In.x.bx | Call.In.x.cx | Call.In.x.dx | Call.In.x.si | Call.In.x.di, 0);
    EXPECT_EQ(Call.In.h.al, 0);
    EXPECT_EQ(Call.SegIn.cs | Call.SegIn.ss, 0u);
    EXPECT_EQ(Call.SegIn.es | Call.SegIn.ds, 0u);  // the host's data segment is 0
  }
}

TEST_F(Clock, TriesFiveTimesWhileAXComesBackZero) {
  struct {
    uint16_t Failures;
    size_t Calls;
    uint16_t Year;
  } const kCases[] = {{0, 1, 2024}, {4, 5, 2024}, {5, 5, 0}, {9, 5, 0}};
  for (const auto& c : kCases) {
    vpc_Reset();
    vpc_FreezeClock({2024, 2, 29, 1, 2, 3});
    vpc_FailClockReads(c.Failures);
    uint16_t y = 1, mo = 1, d = 1;
    _GetDate(&y, &mo, &d);
    EXPECT_EQ(vpc_CountCalls(0x1A, 0x04), c.Calls) << c.Failures;
    EXPECT_EQ(y, c.Year) << c.Failures;
    EXPECT_EQ(d, c.Year ? 29 : 0) << c.Failures;
  }
}

TEST_F(Clock, DateAndTimeAgreeWhenMidnightPassesDuringTheReading) {
  // every reading moves the clock on a second: date at 23:59:58, time at 23:59:59, date at
  // midnight; the dates differ, so all three are read again
  vpc_FreezeClock({1999, 12, 31, 23, 59, 58}, 1);
  uint16_t y, mo, d, h, mi, s;
  _GetDateAndTime(&y, &mo, &d, &h, &mi, &s);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(mo, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(mi, 0);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(vpc_CountCalls(0x1A), 6u);
}

TEST_F(Clock, DateAndTimeOfAStillClockTakeThreeReadings) {
  vpc_FreezeClock({2026, 12, 20, 23, 23, 34});
  uint16_t y, mo, d, h, mi, s;
  _GetDateAndTime(&y, &mo, &d, &h, &mi, &s);
  EXPECT_EQ(y, 2026);
  EXPECT_EQ(d, 20);
  EXPECT_EQ(s, 34);
  EXPECT_EQ(vpc_CountCalls(0x1A), 3u);
}

}  // namespace
}  // namespace korvane
