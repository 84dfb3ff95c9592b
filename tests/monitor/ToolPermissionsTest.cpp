// Whether the fallback watcher's tool may run, given the folders it lies in,
// and that a tool others could change is refused, never repaired.
#include "monitor/logic/legacy/ToolPermissions.h"

#include "platform/base/SystemLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::monitor;
using Verdict = ToolPermissions::Verdict;

TEST(ToolPermissions, EveryFolderOnTheWayMustBeChangeableOnlyByRootOrTheUser) {
  const uid_t user = 1000;
  const struct {
    uid_t owner;
    mode_t mode;
    bool safe;
  } rows[] = {
      {0, S_IFDIR | 0755, true},      {user, S_IFDIR | 0700, true},
      {0, S_IFDIR | 01777, true},  // /tmp: others cannot rename what is ours
      {user, S_IFDIR | 0775, false},  {0, S_IFDIR | 0757, false},
      {1001, S_IFDIR | 0755, false},  // its owner may swap our entries
      {1001, S_IFDIR | 01777, false}, {0, S_IFLNK | 0777, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ToolPermissions::folderIsSafe({row.owner, row.mode}, user), row.safe)
        << ToolPermissions::describe({row.owner, row.mode});
  }
}

TEST(ToolPermissions, AToolInAFolderOthersCanChangeIsNotRun) {
  test::TempDir temp;
  test::makeFolder(temp / "open/libexec");
  test::writeFile(temp / "open/libexec/tool", "#!/bin/sh\n", 0755);
  ASSERT_EQ(chmod((temp / "open").c_str(), 0777), 0);
  const uid_t user = getuid();

  const auto open = ToolPermissions::inspect(temp / "open/libexec/tool", user);
  EXPECT_EQ(open.verdict, Verdict::Unusable);
  EXPECT_NE(open.problem.find(temp / "open"), std::string::npos) << open.problem;

  ASSERT_EQ(chmod((temp / "open").c_str(), 0755), 0);
  const auto closed = ToolPermissions::inspect(temp / "open/libexec/tool", user);
  EXPECT_EQ(closed.verdict, Verdict::Good) << closed.problem;

  // A link is followed once, and the tool is run from where it leads.
  ASSERT_EQ(symlink((temp / "open/libexec/tool").c_str(), (temp / "link").c_str()), 0);
  const auto linked = ToolPermissions::inspect(temp / "link", user);
  EXPECT_EQ(linked.verdict, Verdict::Good);
  EXPECT_EQ(linked.resolved, closed.resolved);
  EXPECT_EQ(ToolPermissions::inspect(temp / "missing", user).verdict, Verdict::Unusable);
}

// Another may have written to a group-writable tool already: it is refused,
// said why, and left as it is (no repair could make its content ours again).
TEST(ToolPermissions, AGroupWritableToolIsRefusedAndLeftAsItIs) {
  test::TempDir temp;
  test::writeFile(temp / "tool", "#!/bin/sh\n", 0755);
  ASSERT_EQ(chmod((temp / "tool").c_str(), 0775), 0);
  std::vector<std::string> lines;
  const auto previous = systemlog::setSink([&](std::string_view line) { lines.emplace_back(line); });
  const auto found = ToolPermissions::checkForUser(temp / "tool");
  systemlog::setSink(previous);
  EXPECT_EQ(found.verdict, Verdict::Unusable);
  EXPECT_EQ(ToolPermissions::read(temp / "tool")->mode & 07777, 0775u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("group can write"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0], found.problem);
}
