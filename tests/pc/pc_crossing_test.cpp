// The pc tier: calls between KORVANE.EXE's two code segments. KVCROSS.EXE (platform/pc/test/
// crossing.cpp) is booted from a floppy in a headless PC and shows what each kind of crossing
// delivered: arguments of every width and pointers into the data segment, a record and 16-, 32-
// and 64-bit results, the preserved registers, a callback from the second segment into the first
// and back, an interrupt handled while the second segment runs, a BIOS call from there, and the
// stop when crossings nest deeper than the thunks keep return addresses for. The same PC, a 486
// with 1 MB, then runs the shell, whose engine is in the second segment. And the build refuses
// what would break a crossing or the budget: segsplit.py run on KVCROSS.EXE's objects with a list
// that does not match them, and its size table with a budget the program passes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "pc/pcfloppy.h"
#include "pc/qemu.h"
#include "support/programs/process.h"
#include "support/programs/tempdir.h"

namespace {

using kvpc::Exists;
using kvpc::kPcBin;
using kvpc::MakeFloppy;
using kvpc::Quote;
using kvpc::RunCmd;

long ReadSize(const std::string& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  return static_cast<long>(in.tellg());
}

#define REQUIRE_PC_TOOLS() KV_REQUIRE_PC_TOOLS("KVCROSS.EXE")

const char kCrossScreen[] = "KVCROSS\n"
                            "no arguments 1234\n"
                            // -2, 0xFE, -300, 0xFD00, -70000, 0xFFFEEEDD and the text, as the second segment saw them;
                            // their sum wraps to 32 bits
                            "widths FE FE FED4 FD00 FFFEEE90 FFFEEEDD text sum FFFEDA3D\n"
                            "record BEEF 12345678 stack\n"
                            "code text read from the first code segment\n"
                            "wide 01234567 89ABCDEF\n"
                            "registers kept\n"
                            "callback 3 2 1 0 sum 0006\n"
                            "ticks counted while the second segment ran\n"
                            "int 1Ah from the second segment cf 0 ticks ok\n"
                            "nested 7 6 5 4 3 2 1 0 \n"
                            "nested 8 7 6 5 4 3 2 1 \n"
                            "Far calls nested too deep\n";

TEST(PcCrossing, CallsBetweenTheCodeSegmentsBehaveAsDirectCalls) {
  REQUIRE_PC_TOOLS();
  kvtest::ScratchDir tmp;
  std::string img = tmp.Path() + "/cross.img";
  ASSERT_EQ(MakeFloppy(img, kPcBin + "/KVCROSS.EXE"), "");
  const struct {
    const char* what;
    std::vector<std::string> machine;
  } machines[] = {{"default", {}}, {"486", {"-cpu", "486"}}, {"1 MB", {"-m", "1"}}};
  for (const auto& m : machines) {
    SCOPED_TRACE(m.what);
    kvtest::Qemu pc;
    pc.SetMachine(m.machine);
    ASSERT_EQ(pc.Boot(img), "");
    ASSERT_TRUE(pc.WaitFor("too deep", 60000)) << pc.Screen();
    pc.WaitQuiet(300, 3000);
    pc.Stop();
    std::string screen = kvtest::StripConsole(pc.Screen());
    size_t at = screen.find("KVCROSS");
    ASSERT_NE(at, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(at), kCrossScreen);
  }
}

TEST(PcCrossing, ShellListsItsFloppyOnA486WithOneMegabyte) {
  REQUIRE_PC_TOOLS();
  kvtest::ScratchDir tmp;
  std::string img = tmp.Path() + "/shell.img";
  ASSERT_EQ(MakeFloppy(img, kPcBin + "/KORVANE.EXE"), "");
  kvtest::Qemu pc;
  pc.SetMachine({"-cpu", "486", "-m", "1"});
  ASSERT_EQ(pc.Boot(img), "");
  ASSERT_TRUE(pc.WaitFor("Type HELP or EXIT", 60000)) << pc.Screen();
  ASSERT_TRUE(pc.WaitQuiet(300, 10000));
  for (char k : std::string("DIR")) ASSERT_TRUE(pc.TypeEchoed(k, 20000)) << pc.Screen();
  ASSERT_TRUE(pc.TypeThenQuiet('\r', 700, 60000));
  ASSERT_TRUE(pc.WaitFor("file(s)", 30000)) << pc.Screen();
  pc.WaitQuiet(300, 3000);
  pc.Stop();
  std::string screen = kvtest::StripConsole(pc.Screen());
  std::string size = std::to_string(ReadSize(kPcBin + "/KORVANE.EXE"));
  EXPECT_NE(screen.find("KORVANE.EXE"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" " + size + " "), std::string::npos) << screen;
}

// A number as the size table writes it: 43094 as "43,094".
std::string Thousands(int n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// The objects of KVCROSS.EXE in the pc tree, first segment and second; with IsMainInSecond,
// crossing.cpp in the second.
std::string CrossObjects(bool IsMainInSecond = false) {
  const std::string dir = kPcBin + "/../platform/pc/CMakeFiles/";
  const std::string main = Quote(dir + "kv_pc_cross1_objs.dir/test/crossing.cpp.o");
  std::string seg1 = " --seg1";
  for (const char* o :
       {"kv_pc_rt.dir/c0.S.o", "kv_pc_rt.dir/int86x.S.o", "kv_pc_rt.dir/movedata.S.o", "kv_pc_rt.dir/memfns.S.o",
        "kv_pc_rt.dir/farcall.S.o", "kv_pc_cross1_objs.dir/__/__/src/startup/startup.cpp.o"})
    seg1 += " " + Quote(dir + o);
  const std::string seg2 = " --seg2 " + Quote(dir + "kv_pc_cross2_objs.dir/test/crossing2.cpp.o");
  return IsMainInSecond ? seg2 + " " + main + seg1 : seg2 + seg1 + " " + main;
}

TEST(PcCrossing, BuildRefusesAListThatDoesNotMatchTheCalls) {
  REQUIRE_PC_TOOLS();
  kvtest::ScratchDir tmp;
  const std::string script = Quote(std::string(KV_SOURCE_DIR) + "/platform/pc/segsplit.py");
  const std::string list = std::string(KV_SOURCE_DIR) + "/platform/pc/test/crossing.txt";
  std::string out;
  ASSERT_EQ(RunCmd("python3 " + script + " split --list " + Quote(list) + " --out " + Quote(tmp.Path() + "/ok") +
                       CrossObjects() + " 2>&1",
                   &out),
            0)
      << out;

  const struct {
    const char* what;
    const char* drop;  // a line of the list left out, or ""
    const char* add;   // a line added to it, or ""
    const char* message;
  } cases[] = {
      {"a call the list lacks", "call Cross_Wide", "", "calls Cross_Wide of the second segment: not in"},
      {"a call out of the second segment", "call int86x", "", "calls int86x of the first segment"},
      {"a callback the list lacks", "callback CrossBack", "", "KV_FAR_CALLBACK(CrossBack) is not a callback"},
      {"a listed call that does not cross", "", "call Cross_Gone", "lists call Cross_Gone, which does not cross"},
      {"a copy of an object with data", "", "copy main", "holds data, so main cannot be linked into both"},
      {"a text the list lacks", "text aCodeText", "",
       "keeps aCodeText in the first code segment (KV_CODE_TEXT): not a text in"},
      {"a listed text that is not there", "", "text aGone",
       "lists text aGone, which no object of the first segment keeps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ifstream in(list);
    std::string text, line;
    while (std::getline(in, line))
      if (line != c.drop) text += line + "\n";
    text += std::string(c.add) + "\n";
    const std::string changed = tmp.Path() + "/list.txt";
    std::ofstream(changed) << text;
    ASSERT_NE(RunCmd("python3 " + script + " split --list " + Quote(changed) + " --out " + Quote(tmp.Path() + "/bad") +
                         CrossObjects() + " 2>&1",
                     &out),
              0)
        << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }

  // A table of the first code segment is out of the second's reach: crossing.cpp, which keeps
  // aCodeText there, given to the second segment.
  ASSERT_NE(RunCmd("python3 " + script + " split --list " + Quote(list) + " --out " + Quote(tmp.Path() + "/seg2") +
                       CrossObjects(true) + " 2>&1",
                   &out),
            0)
      << out;
  EXPECT_NE(
      out.find("crossing.cpp.o (second segment) keeps aCodeText in a code segment (KV_CODE_TEXT): only the first"),
      std::string::npos)
      << out;
}

TEST(PcCrossing, BuildFailsWithItsSizeTableWhenASegmentPassesItsBudget) {
  REQUIRE_PC_TOOLS();
  const std::string report = "python3 " + Quote(std::string(KV_SOURCE_DIR) + "/platform/pc/segsplit.py") +
                             " report --map " + Quote(kPcBin + "/kvcross.map") + " --elf " +
                             Quote(kPcBin + "/../platform/pc/kvcross.elf") +
                             " --name KVCROSS.EXE --heap-min 43094 --budget ";
  std::string out;
  ASSERT_EQ(RunCmd(report + "61440 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("crossing.cpp"), std::string::npos) << out;
  EXPECT_NE(out.find("free in the 64 KB segment"), std::string::npos) << out;
  ASSERT_NE(RunCmd(report + "1500 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("crossing2.cpp"), std::string::npos) << out;
  EXPECT_NE(out.find("code segment 1 is over its budget of 1,500 bytes"), std::string::npos) << out;
}

// The data segment's budget: KVCROSS.EXE's heap (65,536 less its 376 bytes of static data and the
// 6,144 of the stack reserve) against minimums just at it and one byte above.
TEST(PcCrossing, BuildFailsWithItsSizeTableWhenTheHeapFallsBelowItsMinimum) {
  REQUIRE_PC_TOOLS();
  const std::string report = "python3 " + Quote(std::string(KV_SOURCE_DIR) + "/platform/pc/segsplit.py") +
                             " report --map " + Quote(kPcBin + "/kvcross.map") + " --elf " +
                             Quote(kPcBin + "/../platform/pc/kvcross.elf") + " --name KVCROSS.EXE --budget 61440";
  std::string out;
  ASSERT_EQ(RunCmd(report + " --heap-min 43094 2>&1", &out), 0) << out;
  const std::string::size_type at = out.find("data segment: static data ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string rest = out.substr(at + 26);
  const std::string::size_type comma = rest.find(", heap ");
  ASSERT_NE(comma, std::string::npos) << out;
  std::string digits;
  for (char c : rest.substr(0, comma))
    if (c != ',') digits += c;
  const int heap = 65536 - 6144 - std::stoi(digits);
  EXPECT_NE(out.find("heap over its minimum of 43,094"), std::string::npos) << out;

  ASSERT_EQ(RunCmd(report + " --heap-min " + std::to_string(heap) + " 2>&1", &out), 0) << out;
  ASSERT_NE(RunCmd(report + " --heap-min " + std::to_string(heap + 1) + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("crossing2.cpp"), std::string::npos) << out;  // the table, to find the bytes in
  EXPECT_NE(out.find("the heap of " + Thousands(heap) + " bytes is 1 below its minimum of " + Thousands(heap + 1)),
            std::string::npos)
      << out;
}

}  // namespace
