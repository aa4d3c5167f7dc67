// MEM and the heap probe behind it: the size it reports is exactly the largest block one malloc
// can give, and 0 when nothing is left. And the commands that hold work memory of the heap while
// they run (DEL's waiting lines, COPY's destination): on a heap that cannot give it they still
// show what the disk holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vpc.h"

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

// Leaves the heap with free blocks of Hole bytes at most, each between two held ones, until it
// goes out of scope.
class HeapHoles {
 public:
  explicit HeapHoles(uint16_t Hole) {
    std::vector<void*> Holes;
    for (void* p; (p = malloc(Hole)) != nullptr;) {
      Holes.push_back(p);
      void* q = malloc(2);
      if (q == nullptr) break;
      Held_.push_back(q);
    }
    for (uint16_t Size; (Size = GetFreeHeapSize()) > 0;) Held_.push_back(malloc(Size));
    for (void* p : Holes) free(p);
  }
  ~HeapHoles() {
    for (void* p : Held_) free(p);
  }

 private:
  std::vector<void*> Held_;
};

// The writes of the disk's root directory sector since the record was cleared.
size_t RootSectorWrites(uint32_t RootLBA) {
  size_t n = 0;
  for (const tVpcCall& c : vpc_Calls())
    if (c.IntNo == 0x13 && (c.In.h.ah == 0x03 || c.In.h.ah == 0x43) && c.LBA == RootLBA) ++n;
  return n;
}

const char* const kFiveFiles = "for i in 10 11 12 13 14; do put F$i.TXT xy; done";
const std::string kBanner = "Korvane. Type HELP or EXIT...\n";

// The lines of DEL's files wait in a heap block for their directory sector's one write. With no
// block of that size free the files are removed and shown one by one: the same screen, the same
// disk, one write of the sector per file.
TEST_F(Mem, DelWithoutRoomForItsWaitingLinesRemovesEachFileAtOnce) {
  std::string Lines;
  for (int i = 10; i <= 14; ++i) Lines += "F" + std::to_string(i) + ".TXT\n";
  const std::string Expected =
      kvshell::Crlf(kBanner + "DEL *.TXT\n" + Lines + "        5 file(s)        10 bytes\nDIR\n" +
                    "Name                Size YYYY-MM-DD HH:MM:SS RWX\n" +
                    "TESTVOL                0 2015-03-14 09:26:52 ---\n        1 file(s)        0 bytes\nEXIT\n");
  for (const bool IsHeapShort : {false, true}) {
    SCOPED_TRACE(IsHeapShort ? "holes of 300 bytes" : "the whole heap");
    std::remove(Dir_.File("a.img").c_str());
    AttachFloppy(kFiveFiles);
    const uint32_t RootLBA = RootDirLBA();
    vpc_ClearCalls();
    std::string Screen;
    if (IsHeapShort) {
      HeapHoles Holes(300);
      ASSERT_LT(GetFreeHeapSize(), 16 * 20);  // below the 16 waiting lines of 20 bytes
      Screen = RunShell("DEL *.TXT\nDIR\nEXIT\n");
    } else {
      Screen = RunShell("DEL *.TXT\nDIR\nEXIT\n");
    }
    EXPECT_EQ(Screen, Expected);
    EXPECT_EQ(RootSectorWrites(RootLBA), IsHeapShort ? 5u : 1u);
    EXPECT_EQ(Mtools("mdir -b -i a.img ::").Out, "");
    EXPECT_EQ(kvshell::FsckProblems(Dir_), "");
    stdio_DoneFATFS();
    vpc_Reset();
  }
}

// COPY holds its destination in a heap block; with none to be had it copies nothing and says so,
// as when the destination cannot be looked up.
TEST_F(Mem, CopyWithoutRoomForItsDestinationCopiesNothing) {
  AttachFloppy(kFiveFiles);
  std::string Screen;
  {
    HeapHoles Holes(150);
    Screen = RunShell("COPY F10.TXT NEW.TXT\nEXIT\n");
  }
  EXPECT_EQ(Screen, kvshell::Crlf(kBanner + "COPY F10.TXT NEW.TXT\nError\n        0 file(s)        0 bytes\nEXIT\n"));
  EXPECT_EQ(Mtools("mdir -b -i a.img ::").Out, "::/F10.TXT\n::/F11.TXT\n::/F12.TXT\n::/F13.TXT\n::/F14.TXT\n");
}

}  // namespace
}  // namespace korvane
