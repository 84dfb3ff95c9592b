/*
 * Starts known children and looks for them in the system's process table, by a full snapshot, by a
 * walk over executable paths and by a text search in those paths. The table also holds whatever
 * else the machine runs, so the tests look for their own child or for facts that hold whatever the
 * others do. Each child is terminated and then waited for at the end of its test.
 */
#include "platform/process/ProcessTable.h"

#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace korvane::process {
namespace {

TEST(ProcessTable, ListsAChildWithItsPathCommandAndUser) {
  ChildProcess child;
  ASSERT_EQ(child.start("/bin/sleep", {"30"}), std::nullopt);
  const auto table = ProcessTable::snapshot();
  const ProcessEntry* found = nullptr;
  for (const auto& entry : table)
    if (entry.pid == child.pid()) found = &entry;
  ASSERT_NE(found, nullptr);
  char resolved[4096];
  // /bin may be a link to /usr/bin, and the table is expected to give the path with links
  // resolved.
  ASSERT_NE(realpath("/bin/sleep", resolved), nullptr);
  EXPECT_EQ(found->executablePath, resolved);
  EXPECT_EQ(found->command, "sleep");
  ASSERT_TRUE(found->userID);
  EXPECT_EQ(*found->userID, geteuid());
  // A user without a passwd entry has no name to compare, so the check is skipped then.
  if (const passwd* me = getpwuid(geteuid())) {
    EXPECT_EQ(found->userName, std::string(me->pw_name));
  }
  // Strictly rising ids mean the table is sorted and lists no process twice.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].pid, table[i].pid);
  child.terminate();
  child.waitForExit();
}

TEST(ProcessTable, PathWalkStopsAtTheFirstMatchAndNeverOffersAnEmptyPath) {
  ChildProcess child;
  ASSERT_EQ(child.start("/bin/sleep", {"30"}), std::nullopt);
  // Other programs start and end while the test runs, so the walk is judged
  // on its own: a match on the first path ends it there.
  int visited = 0;
  // The comma counts the visit and then answers true, which ends the walk.
  EXPECT_TRUE(ProcessTable::anyExecutablePath([&](const std::string&) { return ++visited, true; }));
  EXPECT_EQ(visited, 1);
  bool sawEmpty = false, sawChild = false;
  // Answering false each time takes the walk through the whole table, and its own result must then
  // be false.
  EXPECT_FALSE(ProcessTable::anyExecutablePath([&](const std::string& path) {
    sawEmpty = sawEmpty || path.empty();
    sawChild = sawChild || path.find("/sleep") != std::string::npos;
    return false;
  }));
  EXPECT_FALSE(sawEmpty);
  EXPECT_TRUE(sawChild);
  child.terminate();
  child.waitForExit();
}

TEST(ProcessTable, AnotherUsersProcessCarriesThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Copied at once, because getpwnam may reuse its storage on a later call.
  const uid_t nobodyID = nobody->pw_uid;
  ChildProcess child;
  ASSERT_EQ(
      child.start("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sleep", "30"}),
      std::nullopt);
  bool seen = false;
  // setpriv starts under the test's own user and then turns into sleep under the same id.
  // Snapshots taken before that are passed over by the command check, and the search is tried up
  // to 300 times, 10 ms apart.
  for (int i = 0; i < 300 && !seen; ++i) {
    for (const auto& entry : ProcessTable::snapshot()) {
      if (entry.pid != child.pid() || entry.command != "sleep") continue;
      seen = true;
      EXPECT_EQ(entry.userID, nobodyID);
      EXPECT_EQ(entry.userName, std::string("nobody"));
      EXPECT_NE(entry.executablePath.find("sleep"), std::string::npos);
    }
    if (!seen) usleep(10000);
  }
  EXPECT_TRUE(seen);
  child.terminate();
  child.waitForExit();
}

TEST(ProcessTable, ContainsSearchAgreesWithTheWalkOnABusyTable) {
  // Enough processes that the search is shared among threads.
  process::SpawnOptions quiet;
  // With no pipes to hold open, 800 children cost this process far fewer descriptors.
  quiet.output = quiet.error = Stream::Null;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < 800; ++i) {
    children.push_back(std::make_unique<ChildProcess>());
    ASSERT_EQ(children.back()->start("/bin/sleep", {"60"}, quiet), std::nullopt);
  }
  // Started last, so it sits late in the table, in the share of another thread.
  test::TempDir dir;
  // A private copy of sleep gives a path that no other process has, so only the last child can
  // match it.
  const std::string unique = dir / "korvane-unique-sleeper";
  test::writeFile(unique, test::readFile("/bin/sleep"), 0755);
  children.push_back(std::make_unique<ChildProcess>());
  ASSERT_EQ(children.back()->start(unique, {"60"}, quiet), std::nullopt);
  EXPECT_TRUE(ProcessTable::anyExecutablePathContains("/sleep"));
  EXPECT_TRUE(ProcessTable::anyExecutablePathContains(unique));
  EXPECT_FALSE(ProcessTable::anyExecutablePathContains("no process has this \x01 in its path"));
  // All are told to end before the first wait, so they die side by side and not one after another.
  for (auto& child : children) child->terminate();
  for (auto& child : children) child->waitForExit();
}

}  // namespace
}  // namespace korvane::process
