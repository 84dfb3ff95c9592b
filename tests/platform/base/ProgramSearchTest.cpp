/*
 * Checks which folders of PATH are searched and which file in them counts as the program.
 */
#include "platform/base/ProgramSearch.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(ProgramSearch, OnlyAbsoluteFoldersOfPathCount) {
  // The empty entry between the two colons, by custom the current folder, is dropped along with
  // the relative one.
  test::ScopedEnv path("PATH", std::string("relative/bin::/first:/second"));
  EXPECT_EQ(programs::searchFolders(), (std::vector<std::string>{"/first", "/second"}));
}

TEST(ProgramSearch, FindsTheFirstExecutableRegularFile) {
  test::TempDir dir;
  test::makeFolder(dir / "a");
  test::makeFolder(dir / "b");
  test::makeFolder(dir / "c/tool");  // a folder of that name is no program
  test::writeFile(dir / "a/tool", "not executable", 0644);
  test::writeFile(dir / "b/tool", "#!/bin/sh\n", 0755);
  // The search passes the folder in "c" and the 0644 file in "a" before it reaches "b".
  EXPECT_EQ(programs::find("tool", {dir / "c", dir / "a", dir / "b"}), dir / "b/tool");
  EXPECT_EQ(programs::find("missing", {dir / "b"}), "");
  // A name with a slash finds nothing, although "b/tool" exists below this folder.
  EXPECT_EQ(programs::find("b/tool", {dir.path()}), "");
}
