// Path splitting for the wildcard iterator: the last '\', '/' or ':' ends the directory part,
// which keeps it; "." and ".." are directories; a bare name lies in ".".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pathsplt.h"

namespace {

TEST(PathSplit, DirectoryKeepsItsLastSeparator) {
  struct Case {
    const char* Path;
    const char* Dir;
    const char* Name;
  };
  const Case cases[] = {
      {"A:\\SUB\\*.TXT", "A:\\SUB\\", "*.TXT"},
      {"A:*.*", "A:", "*.*"},
      {"\\X", "\\", "X"},
      {"A:\\SUB\\", "A:\\SUB\\", ""},
      {"SUB/X.C", "SUB/", "X.C"},
      {"A:\\B/C:D", "A:\\B/C:", "D"},  // whichever separator stands last
      {"*.C", ".", "*.C"},
      {"README", ".", "README"},
      {".", ".", ""},
      {"..", "..", ""},
      {"...", ".", "..."},
      {"", ".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    // The documented sizes: strlen(path) + 1 each, dir at least 2.
    std::string Dir(std::strlen(c.Path) + 2, '#'), Name(std::strlen(c.Path) + 1, '#');
    ASSERT_EQ(korvane::pathsplit(c.Path, Dir.data(), Name.data()), 0);
    EXPECT_STREQ(Dir.c_str(), c.Dir);
    EXPECT_STREQ(Name.c_str(), c.Name);
  }
}

TEST(PathSplit, NullPointersAreRefused) {
  char Dir[8] = "keep", Name[8] = "keep";
  EXPECT_EQ(korvane::pathsplit(nullptr, Dir, Name), -1);
  EXPECT_EQ(korvane::pathsplit("A:X", nullptr, Name), -1);
  EXPECT_EQ(korvane::pathsplit("A:X", Dir, nullptr), -1);
  EXPECT_STREQ(Dir, "keep");
  EXPECT_STREQ(Name, "keep");
}

}  // namespace
