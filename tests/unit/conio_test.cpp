// The console over the virtual PC: keys through getch (extended keys in two halves), text
// through printch, printInsertingCR and printf (line feeds become CR LF, 999 characters kept).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc.h"
#include "conio/conio.h"
#include "stdio/console.h"

namespace korvane {
namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc_Reset();
    conio_ScanCode = 0;
  }
  void TearDown() override { vpc_Reset(); }
};

TEST_F(Console, ExtendedKeyComesAsZeroThenItsScanCodeWithoutASecondRead) {
  vpc_FeedKeyEvent(0, 0x3B);  // F1
  vpc_FeedKeyEvent('x', 0x2D);
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(conio_ScanCode, 0x3B);
  EXPECT_EQ(getch(), 59);
  EXPECT_EQ(vpc_CountCalls(0x16), 1u);
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(vpc_CountCalls(0x16, 0x00), 2u);
}

TEST_F(Console, KeysAsTheyArriveFromATerminal) {
  struct {
    const char* Bytes;
    std::vector<int> Getch;
  } const kCases[] = {
      {"a\n", {'a', 13}},
      {"b\r", {'b', 13}},
      {"\r\n", {13}},  // one Enter from a CR LF line end
      {"\x7f\b", {8, 8}},
      {"\x1bOP", {0, 0x3B}},
      {"\x1b[A\x1b[D", {0, 0x48, 0, 0x4B}},
      {"\x1b[3~\x1b[1;5C", {0, 0x53, 0, 0x4D}},
      {"\x1b[15~\x1b[[A", {0, 0x3F, 0, 0x3B}},
      {"\x1bz", {27, 'z'}},
      {"\x1b[99~q", {'q'}},  // unknown sequence dropped
  };
  for (const auto& c : kCases) {
    vpc_FeedKeys(c.Bytes);
    std::vector<int> Got;
    while (vpc_PendingKeys() > 0 || conio_ScanCode != 0) Got.push_back(getch());
    EXPECT_EQ(Got, c.Getch) << c.Bytes + 1;
  }
}

TEST_F(Console, KeyEventWithoutCodesIsCtrlC) {
  vpc_FeedKeyEvent(0, 0);
  EXPECT_EQ(getch(), 3);
  EXPECT_EQ(conio_ScanCode, 0);
}

TEST_F(Console, EndOfInputWithoutHookReadsAsCtrlC) { EXPECT_EQ(getch(), 3); }

// Leaves a pattern on the stack below the caller, where the next call's locals will lie.
__attribute__((noinline)) void DirtyStack() {
  volatile uint8_t aJunk[4096];
  for (size_t i = 0; i < sizeof aJunk; ++i) aJunk[i] = 0xA5;
}

TEST_F(Console, KeyAndTeletypeCallsStartFromClearedRegisters) {
  vpc_FeedKeyEvent('k', 0x25);
  DirtyStack();
  printch('Q');
  DirtyStack();
  getch();
  ASSERT_EQ(vpc_Calls().size(), 2u);
  for (const tVpcCall& Call : vpc_Calls()) {
    EXPECT_EQ(Call.In.x.cx | Call.In.x.dx | Call.In.x.si | Call.In.x.di, 0) << Call.IntNo;
    EXPECT_EQ(Call.SegIn.cs | Call.SegIn.ss | Call.SegIn.es | Call.SegIn.ds, 0u) << Call.IntNo;
  }
  EXPECT_EQ(vpc_Calls()[1].In.x.ax | vpc_Calls()[1].In.x.bx, 0);
}

TEST_F(Console, PrintchUsesTheTeletypeWithPageZero) {
  EXPECT_EQ(printch('Q'), 'Q');
  const tVpcCall& c = vpc_Calls().back();
  EXPECT_EQ(c.IntNo, 0x10);
  EXPECT_EQ(c.In.h.ah, 0x0E);
  EXPECT_EQ(c.In.h.al, 'Q');
  EXPECT_EQ(c.In.h.bl, 0);
  EXPECT_EQ(vpc_ScreenText(), "Q");
}

TEST_F(Console, LineFeedIsWrittenAsCarriageReturnAndLineFeed) {
  struct {
    const char* Text;
    const char* Screen;
    int Count;
  } const kCases[] = {
      {"a\nb", "a\r\nb", 4},
      {"\n\n", "\r\n\r\n", 4},
      {"", "", 0},
      {"x\r\n", "x\r\r\n", 4},
  };
  for (const auto& c : kCases) {
    vpc_ClearScreenText();
    EXPECT_EQ(printInsertingCR(c.Text), c.Count) << c.Text;
    EXPECT_EQ(vpc_ScreenText(), c.Screen) << c.Text;
  }
}

// Text reaches the screen in runs: one string call for the characters up to a line feed and one
// for the carriage return and line feed, whatever the length of the line; the recorded calls
// hold exactly what the screen shows, and an unrecorded run shows the same.
TEST_F(Console, TextGoesToTheScreenInRunsBrokenAtLineFeeds) {
  const std::string Long(700, 'w');
  struct {
    std::string Text;
    std::vector<std::string> Runs;
  } const kCases[] = {
      {"ab\ncd\n\n", {"ab", "\r\n", "cd", "\r\n", "\r\n"}},
      {Long + "\n" + Long, {Long, "\r\n", Long}},
      {"\xB0\r\x07\t", {"\xB0\r\x07\t"}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Text.substr(0, 20));
    vpc_ClearCalls();
    vpc_ClearScreenText();
    printInsertingCR(c.Text.c_str());
    std::vector<std::string> Runs;
    std::string Shown;
    for (const tVpcCall& Call : vpc_Calls()) {
      ASSERT_EQ(Call.IntNo, 0x10);
      ASSERT_EQ(Call.In.h.ah, kVpcTeletypeRun);
      Runs.emplace_back(reinterpret_cast<const char*>(Call.SegIn.es * 16 + Call.In.x.si), Call.In.x.cx);
      Shown += Runs.back();
    }
    EXPECT_EQ(Runs, c.Runs);
    EXPECT_EQ(vpc_ScreenText(), Shown);

    vpc_SetRecording(false);
    vpc_ClearScreenText();
    printInsertingCR(c.Text.c_str());
    EXPECT_EQ(vpc_ScreenText(), Shown);
    vpc_SetRecording(true);
  }
}

TEST_F(Console, PrintfFormatsAndCountsTheCarriageReturns) {
  EXPECT_EQ(printf("%u-%s\n", 42, "ok"), 7);
  EXPECT_EQ(vpc_ScreenText(), "42-ok\r\n");
}

TEST_F(Console, PrintfKeepsTheFirst999Characters) {
  std::string Long(1200, 'z');
  Long[998] = 'A';
  Long[999] = 'B';
  EXPECT_EQ(printf("%s", Long.c_str()), 999);
  EXPECT_EQ(vpc_ScreenText(), Long.substr(0, 999));
}

}  // namespace
}  // namespace korvane
