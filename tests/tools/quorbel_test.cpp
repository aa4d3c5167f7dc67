// quorbel as a user runs it: option and two file names in; the exact bytes of the command file,
// of standard output and the exit code out (0 done, 1 a file failed, 2 a wrong command line).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/programs/run_program.h"

namespace {

const std::string kUsage = "quorbel -<t|w> [--] <objects list file> <lib command file>\n"
                           "-t selects Borland's TLIB librarian format for command file\n"
                           "-w selects Watcom's WLIB librarian format for command file\n"
                           "<objects list file> is input file with object file names, one or more per line\n"
                           "<lib command file> is output file with commands for the librarian\n";

struct ConvertCase {
  const char* Name;
  std::string Option;
  std::string List;
  std::string Expected;  // the command file
  bool EndOfOptions;     // "--" between the option and the file names
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConvertCase; without it a failure would show the raw bytes of the object.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.Name; }

class QuorbelConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(QuorbelConvert, WritesTheCommandFile) {
  const ConvertCase& c = GetParam();
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("list.txt"), c.List);
  std::vector<std::string> Args{c.Option, "list.txt", "lib.cmd"};
  if (c.EndOfOptions) Args.insert(Args.begin() + 1, "--");
  const kvtest::tRunResult r = kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), Args, {}, Dir.Path());
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(kvtest::ReadFile(Dir.File("lib.cmd")), c.Expected);
  EXPECT_EQ(kvtest::ReadFile(Dir.File("list.txt")), c.List);
}

const ConvertCase kConvert[] = {
    {"TlibTwoLines", "-t", "A.OBJ B.OBJ\nC.OBJ\n", "-+ A.OBJ &\n-+ B.OBJ &\n-+ C.OBJ\n", false},
    {"TlibUpperOption", "-T", "A.OBJ B.OBJ\nC.OBJ\n", "-+ A.OBJ &\n-+ B.OBJ &\n-+ C.OBJ\n", false},
    {"WlibTwoLines", "-w", "A.OBJ B.OBJ\nC.OBJ\n", "-+ A.OBJ\n-+ B.OBJ\n-+ C.OBJ\n", false},
    {"WlibUpperOption", "-W", "A.OBJ B.OBJ\nC.OBJ\n", "-+ A.OBJ\n-+ B.OBJ\n-+ C.OBJ\n", false},
    {"TlibEmpty", "-t", "", "\n", false},
    {"WlibEmpty", "-w", "", "\n", false},
    {"SeparatorsOnly", "-t", " \t\r\n\r\n  \n", "\n", false},
    {"OneName", "-t", "ONE.OBJ\n", "-+ ONE.OBJ\n", false},
    {"LastNameWithoutLineEnd", "-t", "A.OBJ\nB.OBJ", "-+ A.OBJ &\n-+ B.OBJ\n", false},
    {"LeadingTrailingAndBlankLines", "-w", "\n\n  \tA.OBJ  \n\n\t B.OBJ\t\t\n\n", "-+ A.OBJ\n-+ B.OBJ\n", false},
    {"CarriageReturnsAreSeparators", "-t", "A.OBJ\r\nB.OBJ\rC.OBJ\r\n", "-+ A.OBJ &\n-+ B.OBJ &\n-+ C.OBJ\n", false},
    // A name is any run of other bytes, copied unchanged.
    {"NamesCopiedAsTheyAre", "-w", "sub\\x.obj +-&\x01\xFF\n", "-+ sub\\x.obj\n-+ +-&\x01\xFF\n", false},
    {"FormFeedIsPartOfAName", "-w", "A\fB\n", "-+ A\fB\n", false},
    {"EndOfOptionsBeforeTheFiles", "-t", "A.OBJ B.OBJ\n", "-+ A.OBJ &\n-+ B.OBJ\n", true},
};
INSTANTIATE_TEST_SUITE_P(Lists, QuorbelConvert, ::testing::ValuesIn(kConvert));

struct UsageCase {
  std::vector<std::string> Args;
  int ExitCode;  // 0 for a request of the usage, 2 for a wrong command line
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << "quorbel";
  for (const auto& a : c.Args) *os << " '" << a << "'";
}

class QuorbelUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(QuorbelUsage, PrintsUsageAndTouchesNoFile) {
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("list.txt"), "A.OBJ\n");
  const kvtest::tRunResult r = kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), GetParam().Args, {}, Dir.Path());
  EXPECT_EQ(r.Out, kUsage);
  EXPECT_EQ(r.ExitCode, GetParam().ExitCode);
  struct stat st;
  EXPECT_NE(stat(Dir.File("lib.cmd").c_str(), &st), 0) << "no output file may be created";
  EXPECT_EQ(kvtest::ReadFile(Dir.File("list.txt")), "A.OBJ\n");
}

const UsageCase kUsageCases[] = {
    {{}, 2},
    {{"/?"}, 0},
    {{"--help"}, 0},
    {{"-t", "list.txt"}, 2},
    {{"-x", "list.txt", "lib.cmd"}, 2},
    {{"t", "list.txt", "lib.cmd"}, 2},
    {{"-tw", "list.txt", "lib.cmd"}, 2},
    {{"", "list.txt", "lib.cmd"}, 2},
    {{"-t", "list.txt", "lib.cmd", "more"}, 2},
    // "--" ends the options: it is never taken for the list, nor the list for the output.
    {{"-t", "--", "list.txt"}, 2},
    {{"--", "-t", "list.txt"}, 2},
};
INSTANTIATE_TEST_SUITE_P(Arguments, QuorbelUsage, ::testing::ValuesIn(kUsageCases));

// A list that cannot be read leaves the output as it was: an existing command file is not
// emptied, and none is made.
TEST(Quorbel, UnopenableInputIsReportedAndTheOutputNotTouched) {
  for (bool IsOutputThere : {false, true}) {
    SCOPED_TRACE(IsOutputThere);
    kvtest::TempDir Dir;
    if (IsOutputThere) kvtest::WriteFile(Dir.File("lib.cmd"), "-+ OLD.OBJ\n");
    const kvtest::tRunResult r =
        kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), {"-t", "missing.txt", "lib.cmd"}, {}, Dir.Path());
    EXPECT_EQ(r.Out, "failed to open a file.\n");
    EXPECT_EQ(r.ExitCode, 1);
    struct stat st;
    if (IsOutputThere)
      EXPECT_EQ(kvtest::ReadFile(Dir.File("lib.cmd")), "-+ OLD.OBJ\n");
    else
      EXPECT_NE(stat(Dir.File("lib.cmd").c_str(), &st), 0) << "no output file may be created";
  }
}

// A directory holds no list to read: reading it would give an empty command file and no word of
// the failure.
TEST(Quorbel, DirectoryAsTheListIsUnopenable) {
  kvtest::TempDir Dir;
  ASSERT_EQ(mkdir(Dir.File("objs").c_str(), 0755), 0);
  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), {"-w", "objs", "lib.cmd"}, {}, Dir.Path());
  EXPECT_EQ(r.Out, "failed to open a file.\n");
  EXPECT_EQ(r.ExitCode, 1);
  struct stat st;
  EXPECT_NE(stat(Dir.File("lib.cmd").c_str(), &st), 0) << "no output file may be created";
}

// The mistake of a user who puts "--" before a single name: the name is neither read as the
// list nor emptied as the output.
TEST(Quorbel, EndOfOptionsNeverMakesTheListTheOutput) {
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("objs.lst"), "A.OBJ\n");
  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), {"-t", "--", "objs.lst"}, {}, Dir.Path());
  EXPECT_EQ(r.Out, kUsage);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(kvtest::ReadFile(Dir.File("objs.lst")), "A.OBJ\n");
}

TEST(Quorbel, UnopenableOutputIsReported) {
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("list.txt"), "A.OBJ\n");
  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), {"-w", "list.txt", "no/such/dir/lib.cmd"}, {}, Dir.Path());
  EXPECT_EQ(r.Out, "failed to open a file.\n");
  EXPECT_EQ(r.ExitCode, 1);
}

TEST(Quorbel, OutputNamingTheListLeavesTheListIntact) {
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("list.txt"), "A.OBJ B.OBJ\n");
  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), {"-t", "list.txt", "./list.txt"}, {}, Dir.Path());
  EXPECT_EQ(r.Out, "failed to open a file.\n");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(kvtest::ReadFile(Dir.File("list.txt")), "A.OBJ B.OBJ\n");
}

TEST(Quorbel, ExistingOutputIsReplaced) {
  kvtest::TempDir Dir;
  kvtest::WriteFile(Dir.File("list.txt"), "A.OBJ\n");
  // The old text has 47 bytes and the new one 9; writing over it without truncating would leave 38
  // old bytes at the end.
  kvtest::WriteFile(Dir.File("lib.cmd"), "old contents that are longer than the new ones\n");
  const kvtest::tRunResult r =
      kvtest::RunProgram(kvtest::BuiltProgram("quorbel"), {"-t", "list.txt", "lib.cmd"}, {}, Dir.Path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(kvtest::ReadFile(Dir.File("lib.cmd")), "-+ A.OBJ\n");
}

}  // namespace
