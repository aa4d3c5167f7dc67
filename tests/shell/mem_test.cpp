// MEM and the heap probe behind it: the size it reports is exactly the largest block one malloc
// can give, and 0 when nothing is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell/inprocess.h"

#include "shell/korvane.h"
#include "stdlib/stdlib.h"

namespace korvane {
namespace {

class Mem : public kvshell::InProcess {};

TEST_F(Mem, ReportsTheLargestBlockExactly) {
  uint16_t Largest = GetFreeHeapSize();
  ASSERT_GT(Largest, 0);
  void* p = malloc(Largest);
  EXPECT_NE(p, nullptr);
  free(p);
  if (Largest < 0xFFFF) {
    EXPECT_EQ(malloc(static_cast<uint16_t>(Largest + 1)), nullptr);
  }
  EXPECT_EQ(GetFreeHeapSize(), Largest);  // probing leaves the heap as it was

  EXPECT_EQ(RunShell("MEM\nEXIT\n"), kvshell::Crlf("Korvane. Type HELP or EXIT...\nMEM\nFree heap memory (64KB max): " +
                                                   std::to_string(Largest) + " bytes\nEXIT\n"));
}

TEST_F(Mem, HeldBlocksShrinkTheReportToNothing) {
  uint16_t Largest = GetFreeHeapSize();
  void* pHalf = malloc(static_cast<uint16_t>(Largest / 2));
  ASSERT_NE(pHalf, nullptr);
  uint16_t Rest = GetFreeHeapSize();
  EXPECT_LT(Rest, Largest - Largest / 2 + 1);
  std::vector<void*> Held;
  void* pRest = malloc(Rest);
  EXPECT_NE(pRest, nullptr);
  Held.push_back(pRest);
  for (void* q; (q = malloc(1)) != nullptr;) Held.push_back(q);
  EXPECT_EQ(GetFreeHeapSize(), 0);
  for (void* q : Held) free(q);
  free(pHalf);
  EXPECT_EQ(GetFreeHeapSize(), Largest);
}

}  // namespace
}  // namespace korvane
