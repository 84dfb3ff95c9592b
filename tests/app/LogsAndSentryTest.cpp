// Log rotation beside a scan and log opening, and control of the monitor:
// the menu toggle, the requests, and the hand-shake before a relaunch.
#include "app/logic/commands/CommandDispatch.h"
#include "app/logic/logs/LogCommands.h"
#include "app/logic/sentry/SentryControl.h"
#include "app/logic/startup/SheetTable.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/logs/LogRotation.h"
#include "platform/process/ChildProcess.h"
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
namespace keys = core::keys;
namespace names = desktop::notification_names;

namespace {

// Runs the controller with real files and real child processes, and reads the outcome from what
// the fixture's views and desktop record: status, sheets, beeps, opened files, launches and
// relaunches. The log tests put files where the controller expects its scan log and follow them
// into an archive or an opened path. The monitor tests point services_ at a notification object
// that keeps its posts, which has to happen before the controller is made, and start a live
// process under the monitor's name when one should be running. Results that come later are awaited
// by running the loop until a condition holds.
class LogsAndSentryTest : public test::AppFixture {
 protected:
  // Runs even when a fatal assertion ended the test early, so the child never sleeps on after its
  // test. It goes before the base class tears down the rest.
  void TearDown() override {
    stopFakeSentry();
    test::AppFixture::TearDown();
  }
  void SetUp() override {
    // A name of this test's own: other tests' monitors never count here.
    sentryName_ = "ks-test-" + std::to_string(::getpid());
    // startFakeSentry gives its executable this same name, so the program that is looked for, the
    // one launched and the fake one agree.
    services_.sentryExecutable = sentryName_;
  }
  // A process of ours whose executable has the monitor's name.
  void startFakeSentry() {
    const std::string program = dir_ / ("bin/" + sentryName_);
    test::makeFolder(dir_ / "bin");
    // A byte copy of sleep makes a harmless program that stays alive under the wanted file name.
    std::ifstream in("/bin/sleep", std::ios::binary);
    std::ofstream out(program, std::ios::binary);
    out << in.rdbuf();
    // Closed before the fork: buffered bytes must reach the file, and Linux refuses to execute a
    // file that is still open for writing.
    out.close();
    ::chmod(program.c_str(), 0755);
    fakeSentry_ = ::fork();
    // The child does nothing but exec. If that fails, _exit ends it at once, without running the
    // test program's exit handlers or going on with the tests in a second process.
    if (fakeSentry_ == 0) {
      ::execl(program.c_str(), sentryName_.c_str(), "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void stopFakeSentry() {
    // Covers a monitor never started, a failed fork and a second call. The guard matters because
    // kill with -1 signals every process the user may signal, and with 0 the whole process group.
    if (fakeSentry_ <= 0) return;
    ::kill(fakeSentry_, SIGKILL);
    ::waitpid(fakeSentry_, nullptr, 0);
    // The child has been reaped by now and its pid may be given to another process, so TearDown
    // must find nothing left to kill after a test stopped the monitor itself.
    fakeSentry_ = -1;
  }

  test::LocalNotifications notifications_;
  pid_t fakeSentry_ = -1;
  std::string sentryName_;
};

}  // namespace

TEST_F(LogsAndSentryTest, ALargeScanLogIsArchivedBesideTheScanAndNoLineOfEitherIsLost) {
  installEngine();
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  launch();
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  const std::string log = controller_->utils().pathToScanLog();
  test::makeFolder(dir_ / "state/korvane");
  // 6291456 equal bytes, so the old content can be checked as one prefix of the unpacked archive.
  const std::string old(6 * 1024 * 1024, 'x');
  test::writeFile(log, old);
  test::makeFolder(dir_ / "target");
  test::writeFile(dir_ / "target/clean.txt", "nothing\n");

  controller_->openFiles({dir_ / "target"});
  EXPECT_TRUE(controller_->scanStarting());
  ASSERT_TRUE(runUntil([&] { return views_.status() == strings::text("SCAN_COMPLETE"); }));
  const std::string archive = logs::LogRotation::archivePath(log, 0);
  // Waited for separately, because the scan can be complete before the compressed file is in
  // place.
  ASSERT_TRUE(runUntil([&] { return test::exists(archive); }));
  // The scan's lines went on while the old log was compressed: each is in
  // the archive or in the new log, and the old lines all in the archive.
  const auto unpacked = process::runToEnd("/bin/bzip2", {"-dc", "--", archive});
  ASSERT_TRUE(unpacked && unpacked->status.exited() && unpacked->status.code == 0);
  // Must stop the test when the output is too short: substr below throws if its start lies past
  // the end.
  ASSERT_GE(unpacked->output.size(), old.size());
  EXPECT_EQ(unpacked->output.compare(0, old.size(), old), 0);
  // What follows the old bytes in the archive, then the new log, is everything written since the
  // scan began, in order, whichever side of the switch a line fell on.
  const std::string scanLines = unpacked->output.substr(old.size()) + test::readFile(log);
  EXPECT_LT(test::readFile(log).size(), 100000u);
  // Found once and not a second time: the line was neither lost nor written to both files.
  const auto first = scanLines.find("clean.txt");
  ASSERT_NE(first, std::string::npos) << scanLines;
  EXPECT_EQ(scanLines.find("clean.txt", first + 1), std::string::npos) << scanLines;
}

TEST_F(LogsAndSentryTest, TheScanStartsWhileALargeLogIsStillBeingCompressed) {
  installEngine();
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  launch();
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  const std::string log = controller_->utils().pathToScanLog();
  test::makeFolder(dir_ / "state/korvane");
  test::writeFile(log, "old\n");
  // The rotation's lock held by someone else: a rotation now waits for it.
  const std::string lockPath = (dir_ / "state/korvane/.korvane-scan.log.lock");
  // flock belongs to the open file description, so another open of the same file has to wait for
  // this one even inside the same process.
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  test::makeFolder(dir_ / "target");
  test::writeFile(dir_ / "target/clean.txt", "nothing\n");

  controller_->openFiles({dir_ / "target"});
  // Kept in a variable and not asserted here, since a fatal assertion would leave the test with
  // the lock still held.
  const bool completed = runUntil([&] { return views_.status() == strings::text("SCAN_COMPLETE"); });
  ::flock(lock, LOCK_UN);
  ::close(lock);
  EXPECT_TRUE(completed);
}

TEST_F(LogsAndSentryTest, AltOpensTheMonitorsLogAndAMissingLogOnlyBeeps) {
  makeController();
  const std::string log = controller_->utils().pathToScanLog();
  const std::string sentryLog = desktop::LogOpener::sentryLogBeside(log);
  EXPECT_FALSE(controller_->logs().canOpenScanLog());
  // Neither log exists yet, so the request ends in one beep and opens nothing.
  controller_->openScanLog(false);
  EXPECT_EQ(desktop_.beeps, 1);
  EXPECT_TRUE(desktop_.opened.empty());

  test::makeFolder(dir_ / "state/korvane");
  test::writeFile(log, "main\n");
  test::writeFile(sentryLog, "monitor\n");
  EXPECT_TRUE(controller_->logs().canOpenScanLog());
  controller_->openScanLog(false);
  controller_->openScanLog(true);
  EXPECT_EQ(desktop_.opened, (std::vector<std::string>{log, sentryLog}));
}

TEST_F(LogsAndSentryTest, TheToggleStartsAStoppedMonitorAndStopsARunningOne) {
  services_.notifications = &notifications_;
  makeController();
  controller_->toggleSentry();
  ASSERT_TRUE(runUntil([&] { return !desktop_.launched.empty(); }));
  EXPECT_EQ(desktop_.launched, std::vector<std::string>{sentryName_});
  EXPECT_EQ(controller_->sentry().sentryRunning(), false);

  startFakeSentry();
  // The answer to refresh arrives later, so each round asks again and runs the loop for 50 ms; the
  // inner condition is never true and only passes the time.
  ASSERT_TRUE(runUntil([&] {
    controller_->sentry().refresh();
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
    return controller_->sentry().sentryRunning() == true;
  }));
  controller_->toggleSentry();
  ASSERT_TRUE(runUntil([&] { return !notifications_.posts.empty(); }));
  EXPECT_EQ(notifications_.posts, std::vector<std::string>{"KorvaneSentryShouldQuit KorvaneMainApp"});
  // Still the one launch from the first toggle: a running monitor is asked to quit and no second
  // one is started.
  EXPECT_EQ(desktop_.launched.size(), 1u);
}

TEST_F(LogsAndSentryTest, TheMonitorMenuItemReadsAndDoesWhatMakesSenseNow) {
  services_.notifications = &notifications_;
  makeController();
  // Waits until the controller has seen the monitor in the wanted state, then validates the menu
  // item for that state.
  const auto itemNow = [&](bool running) {
    EXPECT_TRUE(runUntil([&] {
      controller_->sentry().refresh();
      loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
      return controller_->sentry().sentryRunning() == running;
    }));
    app::CommandContext context = controller_->commandContext();
    // Changed in this copy only, so the item is judged by the monitor's state and is not held back
    // as during start-up.
    context.startingUp = false;
    return app::validateMenuItem(app::Command::OpenSentry, context);
  };
  app::MenuItemState item = itemNow(false);
  EXPECT_STREQ(item.titleKey, "LAUNCH_SENTRY");
  // Performs the command the validated item carries, so the title shown and the action done are
  // tested as a pair.
  app::performCommand(*controller_, item.command, {});
  EXPECT_EQ(desktop_.launched, std::vector<std::string>{sentryName_});

  startFakeSentry();
  item = itemNow(true);
  EXPECT_STREQ(item.titleKey, "STOP_SENTRY");
  app::performCommand(*controller_, item.command, {});
  ASSERT_TRUE(runUntil([&] { return !notifications_.posts.empty(); }));
  EXPECT_EQ(notifications_.posts, std::vector<std::string>{"KorvaneSentryShouldQuit KorvaneMainApp"});
  EXPECT_EQ(desktop_.launched.size(), 1u);
}

TEST_F(LogsAndSentryTest, ARelaunchWaitsForARunningMonitorAndTheNextStartBringsItBack) {
  services_.notifications = &notifications_;
  makeController();
  startFakeSentry();
  // The monitor answers a request to quit as its last act.
  notifications_.observe(names::kSentryShouldQuit, [&](const std::string&, const std::string&) {
    // The process is gone before the notice is posted, so whoever hears it finds no monitor
    // running.
    stopFakeSentry();
    notifications_.post(names::kSentryHasQuit, "KorvaneSentry");
  });
  int relaunched = 0;
  // Empty until the callback speaks, which tells "not postponed" apart from "never told".
  std::optional<bool> postponed;
  controller_->sentry().relaunchAfterSentryQuit([&] { ++relaunched; }, [&](bool p) { postponed = p; });
  ASSERT_TRUE(runUntil([&] { return relaunched == 1; }));
  EXPECT_EQ(postponed, true);
  EXPECT_EQ(readFromDomain(keys::kSentryDidQuitForUpdate), plist::Value(true));
  EXPECT_EQ(notifications_.observerCount(), 0u);  // the hand-shake listens no more

  // The new start: the first pass of start-up starts the monitor and forgets the flag.
  controller_.reset();
  installEngine();
  storeInDomain(keys::kBuildNumber, plist::Value(kBuild));
  launch();
  ASSERT_TRUE(runUntil([&] { return !controller_->startingUp(); }));
  EXPECT_EQ(desktop_.launched, std::vector<std::string>{sentryName_});
  EXPECT_FALSE(readFromDomain(keys::kSentryDidQuitForUpdate).has_value());
}

TEST_F(LogsAndSentryTest, WithoutAMonitorTheRelaunchIsNotPostponed) {
  services_.notifications = &notifications_;
  makeController();
  int relaunched = 0;
  std::optional<bool> postponed;
  controller_->sentry().relaunchAfterSentryQuit([&] { ++relaunched; }, [&](bool p) { postponed = p; });
  ASSERT_TRUE(runUntil([&] { return relaunched == 1; }));
  EXPECT_EQ(postponed, false);
  // With no monitor there is nobody to ask and nothing to bring back, so neither a request nor the
  // flag may appear.
  EXPECT_TRUE(notifications_.posts.empty());
  EXPECT_FALSE(readFromDomain(keys::kSentryDidQuitForUpdate).has_value());
}

TEST_F(LogsAndSentryTest, AnUpgradedProgramIsStartedAgainOnceTheUserAgrees) {
  services_.notifications = &notifications_;
  makeController();
  controller_->startup().offerRelaunch();
  ASSERT_EQ(views_.shownSheet(), app::sheet_tags::kRelaunch);
  views_.answer(-1);  // not now
  EXPECT_EQ(desktop_.relaunches, 0);
  // Declining once does not use up the offer: the sheet can be shown and answered again.
  controller_->startup().offerRelaunch();
  views_.answer(1);
  ASSERT_TRUE(runUntil([&] { return desktop_.relaunches == 1; }));
  EXPECT_TRUE(notifications_.posts.empty());  // no monitor ran, none was asked to quit
}
