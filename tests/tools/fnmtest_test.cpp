// fnmtest as a user runs it: arguments in, the exact bytes of standard output and the exit code
// out: 0 when the call was made (whatever its result), 2 when the command line gave none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/programs/run_program.h"

namespace {

struct FnmtestCase {
  std::vector<std::string> Args;
  std::string Expected;  // the whole of standard output
  int ExitCode = 0;
};

void PrintTo(const FnmtestCase& c, std::ostream* os) {
  *os << "fnmtest";
  for (const auto& a : c.Args) *os << " '" << a << "'";
}

class FnmtestRun : public ::testing::TestWithParam<FnmtestCase> {};

TEST_P(FnmtestRun, PrintsExactly) {
  const FnmtestCase& c = GetParam();
  const kvtest::tRunResult r = kvtest::RunProgram(kvtest::BuiltProgram("fnmtest"), c.Args);
  EXPECT_EQ(r.Out, c.Expected);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.ExitCode, c.ExitCode);
}

const std::string kReminder = "int fnmatch (const char* pattern, const char* string, int flags)\n";

const FnmtestCase kCommandLine[] = {
    {{}, kReminder, 2},
    {{"*.C", "x.c"}, kReminder, 2},
    {{"*.C", "x.c", "8", "extra"}, kReminder, 2},
    {{"*.C", "x.c", "8"}, "fnmatch(\"*.C\",\"x.c\",8)=0\n"},
    {{"*.C", "x.c", "0"}, "fnmatch(\"*.C\",\"x.c\",0)=1\n"},
    // The flags must start with a number; otherwise nothing at all is printed.
    {{"*.C", "X.C", "x"}, "", 2},
    {{"*.C", "X.C", ""}, "", 2},
    {{"*.C", "X.C", "8x"}, "fnmatch(\"*.C\",\"X.C\",8)=0\n"},
    // Bits the matcher ignores are passed and printed as read.
    {{"*.C", "x.c", "12"}, "fnmatch(\"*.C\",\"x.c\",12)=0\n"},
    {{"*.C", "x.c", "4"}, "fnmatch(\"*.C\",\"x.c\",4)=1\n"},
    {{"*.C", "x.c", "-1"}, "fnmatch(\"*.C\",\"x.c\",-1)=0\n"},
    // The flags are a 16-bit int, as in the shell.
    {{"*.C", "x.c", "65544"}, "fnmatch(\"*.C\",\"x.c\",8)=0\n"},
    {{"", "", "0"}, "fnmatch(\"\",\"\",0)=0\n"},
};
INSTANTIATE_TEST_SUITE_P(CommandLine, FnmtestRun, ::testing::ValuesIn(kCommandLine));

// The shell's own matcher is the one compiled in: separators, escapes, brackets and case.
const FnmtestCase kMatcher[] = {
    {{"*.*", "README", "9"}, "fnmatch(\"*.*\",\"README\",9)=1\n"},
    {{"*.*", "..", "9"}, "fnmatch(\"*.*\",\"..\",9)=0\n"},
    {{"?", "", "0"}, "fnmatch(\"?\",\"\",0)=1\n"},
    {{"A/B", "A\\B", "0"}, "fnmatch(\"A/B\",\"A\\B\",0)=0\n"},
    {{"*", "A\\B", "2"}, "fnmatch(\"*\",\"A\\B\",2)=1\n"},
    {{"*/*", "A\\B", "2"}, "fnmatch(\"*/*\",\"A\\B\",2)=0\n"},
    {{"*\\*", "A\\B", "2"}, "fnmatch(\"*\\*\",\"A\\B\",2)=1\n"},
    {{"*\\*", "A\\B", "3"}, "fnmatch(\"*\\*\",\"A\\B\",3)=0\n"},
    {{"\\*", "*", "0"}, "fnmatch(\"\\*\",\"*\",0)=0\n"},
    {{"\\*", "/X", "1"}, "fnmatch(\"\\*\",\"/X\",1)=0\n"},
    {{"[a-c]X", "BX", "8"}, "fnmatch(\"[a-c]X\",\"BX\",8)=0\n"},
    {{"[a-c]X", "BX", "0"}, "fnmatch(\"[a-c]X\",\"BX\",0)=1\n"},
    {{"[!a]", "b", "0"}, "fnmatch(\"[!a]\",\"b\",0)=0\n"},
    {{"[]", "]", "0"}, "fnmatch(\"[]\",\"]\",0)=1\n"},
    {{"[AB", "A", "0"}, "fnmatch(\"[AB\",\"A\",0)=1\n"},
    {{"[\x80-\x7F]", "A", "0"}, "fnmatch(\"[\x80-\x7F]\",\"A\",0)=0\n"},
};
INSTANTIATE_TEST_SUITE_P(Matcher, FnmtestRun, ::testing::ValuesIn(kMatcher));

}  // namespace
