/*
 * Checks which log paths are handed to the desktop's opener, and what the user hears and sees when
 * one is not. Each LogOpener gets a workspace that opens files, a feedback object that counts
 * beeps and a callback that collects problems; the tests compare these three. Opening through
 * xdg-open finishes later, so results are awaited on the Qt loop, and a short extra spin comes
 * before checking that nothing happened. The dead mount case runs on a second thread, so that a
 * hang can be timed.
 */
#include "desktop/logs/LogOpener.h"

#include "desktop/DesktopWorkspace.h"
#include "tests/desktop/FakeCommands.h"
#include "tests/support/DeadMount.h"
#include "tests/support/QtEventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using desktop::LogOpener;
using desktop::LogOpenProblem;
using Calls = std::vector<std::vector<std::string>>;

namespace {

class CountingFeedback : public desktop::SystemFeedback {
 public:
  void beep() override { ++beeps; }
  void requestAttention() override {}
  bool playCompletionSound() override { return false; }
  int beeps = 0;
};

// Notes the path and drops the Done callback, so an opening never reports back here; enough where
// the file must not be opened at all.
class RecordingWorkspace : public desktop::Workspace {
 public:
  void openFile(const std::string& path, Done) override { opened.push_back(path); }
  void openUrl(const std::string&, Done) override {}
  void reveal(const std::vector<std::string>&) override {}
  bool launchSuiteProgram(const std::string&, const std::vector<std::string>&) override { return false; }
  std::vector<std::string> opened;
};

class LogOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  test::FakeCommands commands;
  test::TempDir temp;
  CountingFeedback feedback;
  std::vector<LogOpenProblem> problems;
};

}  // namespace

TEST_F(LogOpenerTest, OpensARegularLogWithTheDesktopsOpener) {
  commands.add("xdg-open", 0);
  // An unconnected D-Bus connection keeps the workspace away from the desktop session of whoever
  // runs the test.
  desktop::DesktopWorkspace workspace{QDBusConnection(QString())};
  LogOpener opener(workspace, feedback, [&](const LogOpenProblem& p) { problems.push_back(p); });
  const std::string log = temp / "korvane-scan.log";
  test::writeFile(log, "Scan started\n");
  opener.openLogFile(log);
  ASSERT_TRUE(test::spinUntil([&] { return commands.calls().size() == 1; }));
  EXPECT_EQ(commands.calls(), (Calls{{"xdg-open", log}}));
  // The condition is never true, so this pumps the loop for the full 100 ms and lets a late beep
  // or problem show up before the checks below.
  test::spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(feedback.beeps, 0);
  EXPECT_TRUE(problems.empty());
}

TEST_F(LogOpenerTest, MissingLinkedOrSpecialLogsAreNeverHandedToTheDesktop) {
  commands.add("xdg-open", 0);
  desktop::DesktopWorkspace workspace{QDBusConnection(QString())};
  LogOpener opener(workspace, feedback, [&](const LogOpenProblem& p) { problems.push_back(p); });
  const std::string target = temp / "elsewhere.txt";
  test::writeFile(target, "not a log\n");
  // Each case puts something else at the log's path. The link points at an existing regular file,
  // so a check that follows links would accept it; it has to be reported as a link. The missing
  // file is the one case that beeps without a problem.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::optional<LogOpenProblem::Kind> problem;  // none: a beep alone
  } cases[] = {
      {"missing", [](const std::string&) {}, std::nullopt},
      {"link", [&](const std::string& p) { symlink(target.c_str(), p.c_str()); }, LogOpenProblem::Kind::Link},
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, LogOpenProblem::Kind::NotAFile},
      {"folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, LogOpenProblem::Kind::NotAFile},
  };
  int beeps = 0;
  for (const auto& c : cases) {
    const std::string log = temp / (std::string(c.name) + "-scan.log");
    c.make(log);
    problems.clear();
    opener.openLogFile(log);
    // One beep per case, counted up across the loop: four cases leave both counters at 4, and the
    // empty path below makes it 5.
    EXPECT_EQ(feedback.beeps, ++beeps) << c.name;
    if (c.problem) {
      ASSERT_EQ(problems.size(), 1u) << c.name;
      EXPECT_EQ(problems[0].kind, *c.problem);
      EXPECT_NE(problems[0].text().find(log), std::string::npos) << problems[0].text();
    } else {
      EXPECT_TRUE(problems.empty()) << c.name;
    }
  }
  opener.openLogFile("");
  EXPECT_EQ(feedback.beeps, beeps + 1);
  // The opener would run as a separate process, so an unwanted call could still turn up after
  // openLogFile returns.
  test::spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(commands.calls().empty());
}

TEST_F(LogOpenerTest, AnOpenerThatFailsBeepsAndSaysWhy) {
  commands.add("xdg-open", 3);  // xdg-open: "a required tool could not be found"
  desktop::DesktopWorkspace workspace{QDBusConnection(QString())};
  LogOpener opener(workspace, feedback, [&](const LogOpenProblem& p) { problems.push_back(p); });
  const std::string log = temp / "korvane-scan.log";
  test::writeFile(log, "x\n");
  opener.openLogFile(log);
  // The exit status is known only once the command has ended, so the problem arrives after
  // openLogFile has returned.
  ASSERT_TRUE(test::spinUntil([&] { return !problems.empty(); }));
  EXPECT_EQ(problems[0].kind, LogOpenProblem::Kind::OpenFailed);
  EXPECT_NE(problems[0].detail.find("exit status 3"), std::string::npos) << problems[0].detail;
  EXPECT_EQ(feedback.beeps, 1);
}

TEST(LogOpenerNames, TheOtherProgramsLogIsTheSameFolderWithTheOtherName) {
  EXPECT_EQ(LogOpener::sentryLogBeside("/home/a/.local/state/korvane/korvane-scan.log"),
            "/home/a/.local/state/korvane/KorvaneSentry-scan.log");
  EXPECT_EQ(LogOpener::mainLogBeside("/home/a/.local/state/korvane/KorvaneSentry-scan.log"),
            "/home/a/.local/state/korvane/korvane-scan.log");
  // Every occurrence, as a folder of that name is part of the path too.
  EXPECT_EQ(LogOpener::sentryLogBeside("/x/korvane-scan.log/korvane-scan.log"),
            "/x/KorvaneSentry-scan.log/KorvaneSentry-scan.log");
  // A path without the known name comes back unchanged, so the result can equal the input.
  EXPECT_EQ(LogOpener::sentryLogBeside("/x/other.log"), "/x/other.log");
}

// Only the existence of the entry itself counts. The fifo and the dangling link are offered
// although openLogFile refuses such things, because choosing them then gives the reason.
TEST(LogOpenerNames, CanOpenWhateverIsThere) {
  test::TempDir temp;
  test::writeFile(temp / "log", "");
  mkfifo((temp / "fifo").c_str(), 0600);
  symlink("/nonexistent", (temp / "dangling").c_str());
  EXPECT_TRUE(LogOpener::canOpen(temp / "log"));
  EXPECT_TRUE(LogOpener::canOpen(temp / "fifo"));
  EXPECT_TRUE(LogOpener::canOpen(temp / "dangling"));
  EXPECT_FALSE(LogOpener::canOpen(temp / "missing"));
  EXPECT_FALSE(LogOpener::canOpen(""));
}

// A log on a network mount whose server is gone: asking about it and choosing
// it hold the main thread a moment at most, and say why nothing opens.
TEST(LogOpenerOnADeadMount, NeitherTheMenuNorTheCommandWaitsForIt) {
  test::DeadFolder dead;
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  RecordingWorkspace workspace;
  CountingFeedback feedback;
  std::vector<LogOpenProblem> problems;
  LogOpener opener(workspace, feedback, [&](const LogOpenProblem& p) { problems.push_back(p); });
  const std::string log = dead.path() + "/korvane-scan.log";
  // Both calls run on another thread, so the test can stop waiting for them. The callback fills
  // problems from that thread, which is why problems is read only after asked.get().
  auto asked = std::async(std::launch::async, [&] {
    const bool offered = LogOpener::canOpen(log);
    opener.openLogFile(log);
    return offered;
  });
  const bool returned = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // This must come before asked.get(): get(), like the destructor of a future from std::async,
  // blocks until the task ends, so a stuck call would hang the test instead of failing it.
  dead.release();  // whatever still waits gets an error now
  EXPECT_TRUE(returned) << "the main thread waited for the dead mount";
  EXPECT_TRUE(asked.get()) << "the menu item is offered, so that choosing it says why";
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, LogOpenProblem::Kind::NoAnswer);
  EXPECT_EQ(feedback.beeps, 1);
  EXPECT_TRUE(workspace.opened.empty());
}
