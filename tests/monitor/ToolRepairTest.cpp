// Whether the fallback watcher's tool may run, given the folders it lies in,
// and its repair through a stand-in pkexec on $PATH: the loop's thread goes on
// serving timers while the password is asked, and quitting ends the question.
#include "monitor/logic/legacy/ToolPermissions.h"
#include "monitor/logic/legacy/ToolRepair.h"

#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/runloop/EventLoop.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;
using Verdict = ToolPermissions::Verdict;

// The permission rules are checked first on plain owner and mode pairs, then on real files in a
// temporary folder, and last through the repair of a group-writable tool. The repair tests share a
// fixture in which the test and the pkexec script meet through two files: the script adds its
// process id to one, then blocks on a fifo until the test writes an answer there. ensure()
// delivers its result to a callback, so a test turns the loop until the script has started or the
// callback has run, and only then checks the tool's mode on disk.
TEST(ToolPermissions, EveryFolderOnTheWayMustBeChangeableOnlyByRootOrTheUser) {
  const uid_t user = 1000;
  const struct {
    uid_t owner;
    mode_t mode;
    bool safe;
  } rows[] = {
      {0, S_IFDIR | 0755, true},
      {user, S_IFDIR | 0700, true},
      {0, S_IFDIR | 01777, true},  // /tmp: others cannot rename what is ours
      {user, S_IFDIR | 0775, false},
      {0, S_IFDIR | 0757, false},
      {1001, S_IFDIR | 0755, false},  // its owner may swap our entries
      {1001, S_IFDIR | 01777, false},
      {0, S_IFLNK | 0777, false},
  };
  // The sticky mode 01777 passes for root and fails for owner 1001, because the sticky bit does
  // not stop a folder's own owner from renaming entries. Group write (0775) fails even in the
  // user's own folder.
  for (const auto& row : rows) {
    EXPECT_EQ(ToolPermissions::folderIsSafe({row.owner, row.mode}, user), row.safe)
        << ToolPermissions::describe({row.owner, row.mode});
  }
}

TEST(ToolPermissions, AToolInAFolderOthersCanChangeIsNotRun) {
  test::TempDir temp;
  test::makeFolder(temp / "open/libexec");
  test::writeFile(temp / "open/libexec/tool", "#!/bin/sh\n", 0755);
  // The open folder is two levels above the tool, so looking at the tool and its direct parent
  // would not be enough to find it.
  ASSERT_EQ(chmod((temp / "open").c_str(), 0777), 0);
  const uid_t user = getuid();

  const auto open = ToolPermissions::inspect(temp / "open/libexec/tool", user);
  EXPECT_EQ(open.verdict, Verdict::Unusable);
  EXPECT_NE(open.problem.find(temp / "open"), std::string::npos) << open.problem;

  // Nothing but this mode changes between the two inspections, so the new verdict can only come
  // from the folder.
  ASSERT_EQ(chmod((temp / "open").c_str(), 0755), 0);
  const auto closed = ToolPermissions::inspect(temp / "open/libexec/tool", user);
  EXPECT_EQ(closed.verdict, Verdict::Good) << closed.problem;

  // A link is followed once, and the tool is run from where it leads.
  ASSERT_EQ(symlink((temp / "open/libexec/tool").c_str(), (temp / "link").c_str()), 0);
  const auto linked = ToolPermissions::inspect(temp / "link", user);
  EXPECT_EQ(linked.verdict, Verdict::Good);
  // Compared with the direct inspection's result rather than a spelled-out path, so both sides
  // went through the same resolving.
  EXPECT_EQ(linked.resolved, closed.resolved);
  EXPECT_EQ(ToolPermissions::inspect(temp / "missing", user).verdict, Verdict::Unusable);
}

namespace {

// A tool that only root can repair, and a pkexec stand-in that says it runs,
// waits until the test writes a line into its fifo, then runs its command.
struct Repair : ::testing::Test {
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "runs as root, as in CI (the tool must be root's)";
    test::makeFolder(temp / "bin");
    test::writeFile(temp / "tool", "#!/bin/sh\n", 0755);
    ASSERT_EQ(chmod(tool.c_str(), 0775), 0);
    ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
    // The script appends one line per run, so the lines count the runs. Its read blocks until the
    // fifo has a writer. The word "refuse" ends it with status 126; with other words, exec turns
    // it into the command it was given, under the same process id.
    test::writeFile(temp / "bin/pkexec",
                    "#!/bin/sh\necho $$ >> '" + started + "'\nread line < '" + release +
                        "'\n[ \"$line\" = refuse ] && exit 126\nexec \"$@\"\n",
                    0755);
    previousSink = systemlog::setSink([this](std::string_view line) {
      // Lines can come from the repair's own thread as well as the loop's, hence the lock here and
      // wherever lines is read while a repair exists.
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
  }
  void TearDown() override {
    // TearDown also runs after SetUp has skipped, and previousSink is then still empty.
    if (previousSink) systemlog::setSink(previousSink);
  }
  long pkexecRuns() {
    const std::string pids = test::exists(started) ? test::readFile(started) : std::string();
    return std::count(pids.begin(), pids.end(), '\n');
  }
  // Call it only once pkexecRuns() shows that the script has started: opening a fifo for writing
  // blocks until somebody opens it for reading. The line break is added because the script's read
  // waits for one.
  void answer(const std::string& line) {
    const int fd = open(release.c_str(), O_WRONLY);  // the stand-in reads already
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, (line + "\n").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1));
    close(fd);
  }

  // Declared first because the paths below are built from it; members are destroyed in reverse
  // order, so it also goes last.
  test::TempDir temp;
  const std::string tool = temp / "tool";
  const std::string started = temp / "started";
  const std::string release = temp / "release";
  test::ScopedEnv path{"PATH", temp / "bin:/usr/bin:/bin"};
  EventLoop loop;
  systemlog::Sink previousSink;
  std::mutex mutex;
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(Repair, ThePasswordIsAskedOffTheLoopsThreadWhichKeepsServingTimers) {
  int confirmations = 0;
  ToolRepair repair(loop, [&] { return ++confirmations > 0; });
  int ticks = 0;
  const auto timer = loop.startRepeatingTimer(10ms, [&] { ++ticks; });
  // The outer optional is empty until the callback has run; the inner one is empty when the answer
  // is that no tool may be run.
  std::optional<std::optional<std::string>> answered;
  repair.ensure(tool, [&](std::optional<std::string> runnable) { answered = std::move(runnable); });

  // pkexec waits for its password, and the loop goes on meanwhile.
  ASSERT_TRUE(loop.runUntil([&] { return pkexecRuns() == 1 && ticks >= 5; }, 10s));
  EXPECT_FALSE(answered.has_value());
  EXPECT_EQ(confirmations, 1);

  answer("granted");
  ASSERT_TRUE(loop.runUntil([&] { return answered.has_value(); }, 10s));
  loop.cancel(timer);
  EXPECT_EQ(*answered, std::optional<std::string>(tool));
  EXPECT_EQ(ToolPermissions::read(tool)->mode & 0777, 0755u);
}

TEST_F(Repair, ARefusalOrDeclineLeavesTheToolUnused) {
  ToolRepair declined(loop, [] { return false; });
  std::optional<std::optional<std::string>> answered;
  declined.ensure(tool, [&](std::optional<std::string> runnable) { answered = std::move(runnable); });
  ASSERT_TRUE(answered.has_value()) << "declined: answered at once";
  EXPECT_FALSE(answered->has_value());
  EXPECT_EQ(pkexecRuns(), 0) << "declined: nothing runs";

  // Without this, the wait below would be satisfied by the first answer.
  answered.reset();
  ToolRepair refused(loop, [] { return true; });
  refused.ensure(tool, [&](std::optional<std::string> runnable) { answered = std::move(runnable); });
  ASSERT_TRUE(loop.runUntil([&] { return pkexecRuns() == 1; }, 10s));
  answer("refuse");
  ASSERT_TRUE(loop.runUntil([&] { return answered.has_value(); }, 10s));
  EXPECT_FALSE(answered->has_value());
  // The script exited before its exec, so the command never touched the mode.
  EXPECT_EQ(ToolPermissions::read(tool)->mode & 0777, 0775u);
  std::lock_guard lock(mutex);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Authentication failed (126). Sorry!"), lines.end());
}

TEST_F(Repair, EscapeOnTheQuestionRunsNoAdministratorPrompt) {
  test::ScriptedAlerts alerts;
  alerts.escapeNext();
  ToolRepair repair(loop, ToolRepair::askingWith(alerts));
  std::optional<std::optional<std::string>> answered;
  repair.ensure(tool, [&](std::optional<std::string> runnable) { answered = std::move(runnable); });
  ASSERT_TRUE(answered.has_value());
  EXPECT_FALSE(answered->has_value());
  EXPECT_EQ(pkexecRuns(), 0);
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].message, strings::text("AUTH_PROMPT"));
}

TEST_F(Repair, QuittingWhileThePasswordIsAskedEndsPkexec) {
  bool answered = false;
  {
    ToolRepair repair(loop, [] { return true; });
    repair.ensure(tool, [&](std::optional<std::string>) { answered = true; });
    // Quitting must find a process to end, so the scope is left only after the script has written
    // its id.
    ASSERT_TRUE(loop.runUntil([&] { return pkexecRuns() == 1; }, 10s));
  }  // returns: the waiting stand-in was ended
  const pid_t pid = std::stoi(test::readFile(started));
  // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
  // was not waited for still exists, so ESRCH shows that it was reaped too.
  EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the stand-in is gone";
  bool drained = false;  // posted after anything the worker could have posted
  loop.post([&] { drained = true; });
  ASSERT_TRUE(loop.runUntil([&] { return drained; }, 10s));
  EXPECT_FALSE(answered) << "nothing is delivered after the end";
  EXPECT_EQ(ToolPermissions::read(tool)->mode & 0777, 0775u);
}
