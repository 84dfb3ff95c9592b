/*
 * Exercises the controller with small programs written by the tests in place of the engine's, so
 * that statuses, delays and failures can be chosen. A test lays out an engine folder and stored
 * preferences, makes a controller, calls it on the main thread and runs the loop until the
 * scripted delegate has counted the expected event. Workers' reports arrive while the loop runs,
 * which some tests use to keep a worker waiting. The delegate's counts add up within a test.
 * Preferences read at construction, such as the engine folder, have to be stored before the
 * controller is made.
 */
#include "core/controller/KVUtils.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/plist/PathValue.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "tests/core/controller/ControllerFixture.h"
#include "tests/platform/fs/ScopedTmpfs.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>

using namespace korvane;
using namespace std::chrono_literals;
using core::KVUtils;
namespace keys = core::keys;

namespace {

const char* kCurrentEngine = "ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026";

// Collects the system log of this process while it lives.
class LogCapture {
 public:
  // Remembers the sink that was in place so the destructor can put it back; captures must
  // therefore end in the reverse order of their beginning. Lines caught here are not passed on to
  // it.
  LogCapture() {
    old_ = systemlog::setSink([this](std::string_view line) {
      // Workers may log from their own threads while the test reads, so both sides take the lock.
      std::lock_guard<std::mutex> guard(mutex_);
      lines_.emplace_back(line);
    });
  }
  // The tests declare the capture before the controller, so the controller and its workers are
  // gone before the sink, which uses this object, is taken away.
  ~LogCapture() { systemlog::setSink(old_); }
  // Matches a whole logged line, not a part of one.
  bool contains(const std::string& line) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  systemlog::Sink old_;
};

class KVUtilsTest : public test::ControllerFixture {};

// Ends the test program with a message when the main thread is still held up
// after timeout: a thread waiting for the main thread while the main thread
// waits for it never comes back, and no test after it could run.
class DeadlockWatchdog {
 public:
  // The thread sleeps until the destructor sets done_ or the time is up. wait_for tests done_
  // before it first sleeps, so a destructor that runs before the thread gets going is not missed.
  explicit DeadlockWatchdog(std::chrono::seconds timeout)
      : thread_([this, timeout] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_changed_.wait_for(lock, timeout, [this] { return done_; })) {
            std::fprintf(stderr, "deadlock: the main thread is waiting for a worker that waits for it\n");
            // _Exit ends the process without running destructors or exit handlers, which could
            // wait for the very threads that are stuck.
            std::_Exit(1);
          }
        }) {}
  ~DeadlockWatchdog() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Set under the lock, or the thread could test done_, miss the notification and sleep on for
      // the rest of the timeout.
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  // Declared last so that the mutex, the condition and done_ are ready before the thread starts to
  // use them.
  std::thread thread_;
};

}  // namespace

TEST_F(KVUtilsTest, ConstructionLaysOutCandidatesAndFolders) {
  auto utils = makeUtils();
  // The per-user engine comes first, then the environment's system candidates in their order; with
  // nothing stored there is no fourth.
  const std::string own = dir_ / "data/korvane/engine";
  EXPECT_EQ(utils->enginePathsArray(), (std::vector<std::string>{own, dir_ / "sys/one", dir_ / "sys/two"}));
  EXPECT_EQ(utils->updateLogPathsArray(),
            (std::vector<std::string>{own + "/share/clamav/freshclam.log", dir_ / "sys/one/freshclam.log",
                                      dir_ / "sys/two.log"}));
  EXPECT_EQ(utils->enginePath(), own);
  EXPECT_EQ(utils->updateLogPath(), own + "/share/clamav/freshclam.log");
  EXPECT_EQ(utils->pathToScanLog(), dir_ / "state/korvane/korvane-scan.log");
  EXPECT_EQ(utils->launchAgentsDir(), dir_ / "config/systemd/user");
  struct stat info {};
  // The constructor alone creates the logs folder; setup() has not run.
  ASSERT_EQ(stat((dir_ / "state/korvane").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_FALSE(utils->scanning());
  EXPECT_FALSE(utils->updating());
  EXPECT_FALSE(utils->useClamd());

  // The system's engine folders, in the order they are tried.
  const auto defaults = KVUtils::defaultSystemCandidates();
  ASSERT_EQ(defaults.size(), 4u);
  EXPECT_EQ(defaults[0], (KVUtils::Candidate{"/usr/local", "/usr/local/share/clamav/freshclam.log"}));
  EXPECT_EQ(defaults[1], (KVUtils::Candidate{"/usr", "/var/log/clamav/freshclam.log"}));
  EXPECT_EQ(defaults[2], (KVUtils::Candidate{"/opt/local", "/opt/local/share/clamav/freshclam.log"}));
  EXPECT_EQ(defaults[3], (KVUtils::Candidate{"/sw", "/sw/var/db/clamav/freshclam.log"}));
}

TEST_F(KVUtilsTest, TheMonitorHasItsOwnScanLogAndUsesClamd) {
  delegate_.clamd = true;
  auto utils = makeUtils(identifiers::kSentry);
  // The log's name follows the program, so the monitor's scans stay out of the main application's
  // log, korvane-scan.log.
  EXPECT_EQ(utils->pathToScanLog(), dir_ / "state/korvane/KorvaneSentry-scan.log");
  EXPECT_TRUE(utils->useClamd());
  EXPECT_TRUE(utils->isMonitor());
}

TEST_F(KVUtilsTest, TheStoredEngineIsTheLastCandidate) {
  // No update log is stored yet, so the one in the logs folder is paired with this engine; the
  // tilde must come back expanded.
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value("~/custom engine"));
  {
    auto utils = makeUtils();
    ASSERT_EQ(utils->enginePathsArray().size(), 4u);
    EXPECT_EQ(utils->enginePathsArray().back(), paths::homeFolder() + "/custom engine");
    EXPECT_EQ(utils->updateLogPathsArray().back(), dir_ / "state/korvane/freshclam.log");
  }
  // Each makeUtils() call from here on makes a fresh controller that reads the stored values
  // again.
  storeInDomain(identifiers::kApp, keys::kPathToUpdateLog, plist::Value("/var/tmp/x.log"));
  EXPECT_EQ(makeUtils()->updateLogPathsArray().back(), "/var/tmp/x.log");
  // Folders whose names are not UTF-8 are stored as data and read whole.
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::pathValue("/opt/\xFF engine"));
  storeInDomain(identifiers::kApp, keys::kPathToUpdateLog, plist::pathValue("~/\xFF.log"));
  EXPECT_EQ(makeUtils()->enginePathsArray().back(), "/opt/\xFF engine");
  EXPECT_EQ(makeUtils()->updateLogPathsArray().back(), paths::homeFolder() + "/\xFF.log");
  storeInDomain(identifiers::kApp, keys::kPathToUpdateLog, plist::Value("/var/tmp/x.log"));
  // Damaged values: a relative update log gives way to the one in the logs folder, and a
  // relative engine folder is no candidate (its programs would be found relative to the
  // working folder).
  storeInDomain(identifiers::kApp, keys::kPathToUpdateLog, plist::Value("fc.log"));
  EXPECT_EQ(makeUtils()->updateLogPathsArray().back(), dir_ / "state/korvane/freshclam.log");
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value("custom engine"));
  // 3 is the per-user engine and the two system candidates: the stored folder was dropped.
  EXPECT_EQ(makeUtils()->enginePathsArray().size(), 3u);
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value(""));
  EXPECT_EQ(makeUtils()->enginePathsArray().size(), 3u);
}

// The monitor's setup writes the engine it tries into its own domain; its
// second launch must still find the custom engine kept in the shared domain.
TEST_F(KVUtilsTest, TheMonitorsOwnCopyNeverHidesTheSharedCustomEngine) {
  const std::string custom = fixtureEngine("custom", kCurrentEngine);
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value(custom));
  storeInDomain(identifiers::kApp, keys::kPathToUpdateLog, plist::Value(dir_ / "custom/fc.log"));
  delegate_.clamd = true;
  // The second round is the one that matters: by then the first monitor has written its own
  // domain.
  for (int launch = 1; launch <= 2; ++launch) {
    SCOPED_TRACE(launch);
    auto monitor = makeUtils(identifiers::kSentry);
    ASSERT_EQ(monitor->enginePathsArray().back(), custom);
    EXPECT_EQ(monitor->updateLogPathsArray().back(), dir_ / "custom/fc.log");
    monitor->setup();
    monitor->checkEngine();
    // The delegate lives through both rounds, so the first launch waits for a count of 1 and the
    // second for 2.
    ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == static_cast<std::size_t>(launch); }));
    EXPECT_EQ(monitor->enginePath(), custom);
  }
  // What the monitor wrote stays in its own domain; the shared one is the main application's.
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToClamav), plist::Value(custom));
}

TEST_F(KVUtilsTest, AnotherEditionsMarkerKeepsTheStoredEngineOutAndGoes) {
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value("/opt/custom"));
  storeInDomain(identifiers::kApp, keys::kIsAppStore, plist::Value(true));
  auto utils = makeUtils();
  EXPECT_EQ(utils->enginePathsArray().size(), 3u);
  // Gone from the controller's own view at once; syncPrefs() then commits the removal to the file.
  EXPECT_FALSE(utils->readPreferenceForKey(keys::kIsAppStore));
  utils->syncPrefs();
  EXPECT_FALSE(readFromDomain(identifiers::kApp, keys::kIsAppStore));
}

TEST_F(KVUtilsTest, SetupWritesTheFirstCandidateIntoTheProgramsOwnDomain) {
  // Differs from the first candidate, so a monitor that wrote into the shared domain would be
  // noticed.
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value("/opt/shared"));
  {
    auto monitor = makeUtils(identifiers::kSentry);
    monitor->setup();
  }
  EXPECT_EQ(readFromDomain(identifiers::kSentry, keys::kPathToClamav), plist::Value(dir_ / "data/korvane/engine"));
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToClamav), plist::Value("/opt/shared"));
  {
    auto app = makeUtils();
    // The main application's own domain is the shared one, so here the stored engine is
    // overwritten by the first candidate.
    app->setup();
  }
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToClamav), plist::Value(dir_ / "data/korvane/engine"));
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToUpdateLog),
            plist::Value(dir_ / "data/korvane/engine/share/clamav/freshclam.log"));
}

TEST_F(KVUtilsTest, DiscoveryMovesOnToTheStoredEngine) {
  const std::string custom = fixtureEngine("custom", kCurrentEngine);
  storeInDomain(identifiers::kApp, keys::kPathToClamav, plist::Value(custom));
  // The candidates are the per-user engine, two empty system folders and the custom engine; the
  // check works through the first three before the fourth answers.
  auto utils = makeUtils();
  utils->setup();
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 1; }));
  EXPECT_EQ(delegate_.first("engineFound"),
            std::string("engineFoundWithVersionString korvane v0.1.0 - ") + kCurrentEngine);
  EXPECT_EQ(delegate_.count("engineNotFound"), 0u);
  EXPECT_EQ(utils->enginePath(), custom);
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToClamav), plist::Value(custom));
  // The update log moves along with the engine: this is the one paired with a stored engine that
  // has no log of its own.
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToUpdateLog),
            plist::Value(dir_ / "state/korvane/freshclam.log"));
  // The checker's thread set the exit-1 flag and committed its mirror.
  EXPECT_TRUE(utils->updaterNeedsExit1FreshclamFlag());
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kNeedsExit1FreshclamFlag), plist::Value(true));
  EXPECT_EQ(utils->engineShortVersionString(), "1.4.6");
  EXPECT_TRUE(utils->engineSupportsFileListFlag());
}

TEST_F(KVUtilsTest, NoEngineAnywhereIsReportedOnceAndTheStoredPathsGo) {
  LogCapture log;
  auto utils = makeUtils();
  utils->setup();  // writes the first candidate
  ASSERT_TRUE(readFromDomain(identifiers::kApp, keys::kPathToClamav));
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineNotFound") == 1; }));
  EXPECT_TRUE(log.contains("engine not found"));
  // Both keys are gone after a failed search, so the next start does not take a folder without an
  // engine for one the user has stored.
  EXPECT_FALSE(readFromDomain(identifiers::kApp, keys::kPathToClamav));
  EXPECT_FALSE(readFromDomain(identifiers::kApp, keys::kPathToUpdateLog));
  EXPECT_FALSE(std::as_const(*utils).enginePath());
  // The candidates are tried once per run: an engine appearing now is not found.
  fixtureEngine("data/korvane/engine", kCurrentEngine);
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineNotFound") == 2; }));
  EXPECT_EQ(delegate_.count("engineFound"), 0u);
}

TEST_F(KVUtilsTest, AFailedCheckIsTriedAgain) {
  // The first "-V" prints nothing the checker can use; the second answers.
  const std::string engine = dir_ / "data/korvane/engine";
  test::makeFolder(engine + "/bin");
  // $0.seen marks that the script has run: the first call creates it and prints garbage, the
  // second finds it and prints the version.
  test::writeFile(engine + "/bin/clamscan",
                  "#!/bin/sh\nif [ -e \"$0.seen\" ]; then echo '" + std::string(kCurrentEngine) +
                      "'; else touch \"$0.seen\"; echo garbage; fi\n",
                  0755);
  auto utils = makeUtils();
  utils->setup();
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 1; }));
  // Still the first candidate, so the check was repeated on it instead of moving on.
  EXPECT_EQ(utils->enginePath(), engine);
}

TEST_F(KVUtilsTest, MissingDefinitionsAndAnOldEngineAreForwarded) {
  const std::string engine = fixtureEngine("data/korvane/engine", "ClamAV 1.4.6");
  // The version line names no definitions and now no signature file is left, so the count is 0 and
  // no usable engine is known.
  std::remove((engine + "/share/clamav/fixture.ndb").c_str());  // no signature at all
  auto utils = makeUtils();
  utils->setup();
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("needToUpdateDB") == 1; }));
  ASSERT_TRUE(utils->definitions().has_value());
  EXPECT_EQ(utils->definitions()->signatures, 0u);
  EXPECT_FALSE(utils->usableEngineKnown());
  // Writes the whole prefix again, signature file included, so this time it is the engine's
  // version that draws the complaint.
  fixtureEngine("data/korvane/engine", "ClamAV 0.90.3/100/Mon Jan  1 00:00:00 2007");
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("needToUpdateEngine") == 1; }));
  EXPECT_EQ(delegate_.first("needToUpdateEngine"),
            "needToUpdateEngineDisplayVersionString korvane v0.1.0 - ClamAV 0.90.3/100/Mon Jan  1 00:00:00 2007");
}

// Local signature files without the official daily database: the engine
// loads them and scans, so it is usable; only the status says "local only".
TEST_F(KVUtilsTest, LocalSignaturesAloneMakeAUsableEngine) {
  // The same version line as in the test for missing definitions, but here fixture.ndb stays in
  // place with its one signature.
  fixtureEngine("data/korvane/engine", "ClamAV 1.4.6");
  auto utils = makeUtils();
  utils->setup();
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 1; }));
  EXPECT_EQ(delegate_.count("needToUpdateDB"), 0u);
  ASSERT_TRUE(utils->definitions().has_value());
  EXPECT_EQ(utils->definitions()->signatures, 1u);
  EXPECT_EQ(utils->definitions()->state(), core::KVDefinitions::State::LocalOnly);
  EXPECT_TRUE(utils->usableEngineKnown());
  EXPECT_EQ(utils->definitions()->note(), strings::text("DEFS_LOCAL_ONLY"));
}

TEST_F(KVUtilsTest, WithoutANetworkTheUserIsAskedAndYesRetries) {
  networkUp_ = false;
  // Answers are used up in the order they are queued; YES tries again, finds the network still
  // down and asks a second time.
  alerts_.answerNext(desktop::alert_result::kDefault);    // "YES" once,
  alerts_.answerNext(desktop::alert_result::kAlternate);  // then "NO"
  auto utils = makeUtils();
  utils->setup();
  utils->updateDefs();
  ASSERT_TRUE(runUntil([&] { return alerts_.shown().size() == 2; }, 10s));
  // Shows that NO ended the retries: the loop runs on for 1.5 seconds and no third question
  // appears.
  EXPECT_FALSE(runUntil([&] { return alerts_.shown().size() > 2; }, 1500ms));
  EXPECT_EQ(alerts_.shown()[0].title, strings::text("NO_INTERNET_TITLE"));
  EXPECT_EQ(alerts_.shown()[0].message, strings::text("NO_INTERNET_MESSAGE"));
  EXPECT_EQ(alerts_.shown()[0].defaultButton, strings::text("YES"));
  EXPECT_EQ(alerts_.shown()[0].alternateButton, strings::text("NO"));
  EXPECT_FALSE(alerts_.shown()[0].title.empty());
  EXPECT_EQ(delegate_.count("updateStarted"), 0u);
  // "NO" is told, so that what waited for the update goes on.
  EXPECT_EQ(delegate_.count("updateDeclined"), 1u);
}

TEST_F(KVUtilsTest, EscapeOnTheNoNetworkQuestionTriesNoMore) {
  networkUp_ = false;
  alerts_.escapeNext();
  auto utils = makeUtils();
  utils->setup();
  utils->updateDefs();
  // Checked without running the loop: the first question is asked within updateDefs() itself.
  ASSERT_EQ(alerts_.shown().size(), 1u);
  EXPECT_FALSE(runUntil([&] { return alerts_.shown().size() > 1; }, 1500ms));
  EXPECT_EQ(delegate_.count("updateStarted"), 0u);
}

TEST_F(KVUtilsTest, UpdateStatusesAndTheRecordOfSuccess) {
  const std::string engine = dir_ / "data/korvane/engine";
  test::makeFolder(engine + "/bin");
  // The script exits with the number found in freshclam.code, so one program can give each status
  // in turn.
  test::writeFile(engine + "/bin/freshclam", "#!/bin/sh\nread code < \"$0.code\"\nexit $code\n", 0755);
  auto utils = makeUtils();
  utils->setup();
  // 2 is a failed update: it is reported as it came, and no date is recorded.
  test::writeFile(engine + "/bin/freshclam.code", "2\n");
  utils->updateDefs();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("updateFinished") == 1; }));
  EXPECT_EQ(delegate_.first("updateFinished"), "updateFinishedWithStatus 2");
  EXPECT_FALSE(utils->updating());
  EXPECT_FALSE(utils->readPreferenceForKey(keys::kLastSuccessfulDefsUpdate));

  // 1 counts as success and records the date, though it is not zero.
  test::writeFile(engine + "/bin/freshclam.code", "1\n");
  utils->updateDefs();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("updateFinished") == 2; }));
  EXPECT_FALSE(utils->updating());
  const auto recorded = utils->readPreferenceForKey(keys::kLastSuccessfulDefsUpdate);
  ASSERT_TRUE(recorded && recorded->is<plist::Date>());
  EXPECT_NEAR(recorded->get<plist::Date>()->unixSeconds(), plist::Date::now().unixSeconds(), 60);
  // The main application commits it with the next syncPrefs.
  EXPECT_FALSE(readFromDomain(identifiers::kApp, keys::kLastSuccessfulDefsUpdate));
  utils->syncPrefs();
  EXPECT_TRUE(readFromDomain(identifiers::kApp, keys::kLastSuccessfulDefsUpdate));
}

TEST_F(KVUtilsTest, TheMonitorRecordsSuccessInTheSharedDomainAtOnce) {
  const std::string engine = dir_ / "data/korvane/engine";
  test::makeFolder(engine + "/bin");
  // Notes its arguments one to a line, so the exact command can be compared below.
  test::writeFile(engine + "/bin/freshclam", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 0\n", 0755);
  auto utils = makeUtils(identifiers::kSentry);
  utils->setup();
  utils->setPreference(plist::Value(false), keys::kLogUpdates);  // ignored in the monitor, which always logs
  utils->updateDefs();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("updateFinished") == 1; }));
  // No syncPrefs() here: in the monitor the record has to reach the file by itself, and in the
  // main application's domain, not the monitor's.
  EXPECT_TRUE(readFromDomain(identifiers::kApp, keys::kLastSuccessfulDefsUpdate));
  EXPECT_FALSE(readFromDomain(identifiers::kSentry, keys::kLastSuccessfulDefsUpdate));
  EXPECT_EQ(test::readFile(engine + "/bin/freshclam.args"),
            "--stdout\n--log=" + engine + "/share/clamav/freshclam.log\n");
}

TEST_F(KVUtilsTest, AnUpdaterThatCannotStartEndsTheUpdateAsFailed) {
  auto utils = makeUtils();
  utils->setup();
  utils->updateDefs();  // no engine at all under the first candidate
  ASSERT_TRUE(runUntil([&] { return delegate_.count("updateFinished") == 1; }));
  // 127 is what a shell gives for a command it cannot find; the controller reports the same when
  // freshclam cannot be started.
  EXPECT_EQ(delegate_.first("updateFinished"), "updateFinishedWithStatus 127");
  EXPECT_FALSE(utils->updating());
  EXPECT_FALSE(utils->readPreferenceForKey(keys::kLastSuccessfulDefsUpdate));
}

TEST_F(KVUtilsTest, StopEndsAnUpdateAndDoesNothingWhenIdle) {
  auto utils = makeUtils();
  utils->setup();
  utils->stop();  // neither scanning nor updating
  // The loop runs for 200ms to show that stop() without work causes no event, not even a finished
  // one.
  EXPECT_FALSE(runUntil([&] { return !delegate_.events.empty(); }, 200ms));
  const std::string engine = dir_ / "data/korvane/engine";
  test::makeFolder(engine + "/bin");
  // exec replaces the shell, so the signal from stop() reaches the sleeping process itself and no
  // child is left behind.
  test::writeFile(engine + "/bin/freshclam", "#!/bin/sh\nexec sleep 30\n", 0755);
  utils->updateDefs();
  ASSERT_TRUE(runUntil([&] { return utils->updating(); }));
  utils->stop();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("updateFinished") == 1; }));
  // Ended by a signal, the update reports the signal's number as its status, 15 for SIGTERM.
  EXPECT_EQ(delegate_.first("updateFinished"), "updateFinishedWithStatus " + std::to_string(SIGTERM));
}

TEST_F(KVUtilsTest, DestroyingTheControllerDoesNotWaitForAWorkerWaitingForTheMainThread) {
  const std::string engine = dir_ / "data/korvane/engine";
  test::makeFolder(engine + "/bin");
  // Every output line is a report the updater waits to have delivered.
  test::writeFile(engine + "/bin/freshclam",
                  "#!/bin/sh\necho $$ > \"$0.pid\"\nwhile :; do echo progress line; sleep 0.01; done\n", 0755);
  auto utils = makeUtils();
  utils->setup();
  utils->updateDefs();
  ASSERT_TRUE(runUntil([&] { return !delegate_.messages.empty(); }));
  // The loop is not run again: the updater now waits for the main thread.
  std::this_thread::sleep_for(100ms);
  const auto before = std::chrono::steady_clock::now();
  // The destructor must let go of the waiting updater before joining it; otherwise each would wait
  // for the other forever.
  utils.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
  // Written by the script before its first line of output, so it exists once a message has
  // arrived.
  std::ifstream pidFile(engine + "/bin/freshclam.pid");
  pid_t pid = 0;
  ASSERT_TRUE(pidFile >> pid);
  // Signal 0 sends nothing and just tests for the process. It would still succeed on a zombie, so
  // a failure shows more than that the process has ended.
  EXPECT_NE(kill(pid, 0), 0);  // the updater was terminated and reaped
}

// Linux has no bundles: the file the engine named is the detection, even in a folder named like one.
TEST_F(KVUtilsTest, DetectionsAreReportedAsTheFileTheEngineNamed) {
  test::makeFolder(dir_ / "X.app/Contents/MacOS");
  test::writeFile(dir_ / "X.app/Contents/MacOS/X", "x");
  test::writeFile(dir_ / "plain:file.txt", "x");
  auto utils = makeUtils();
  // Called through the interface the scanner reports to, so no engine is needed.
  static_cast<core::KVScannerDelegate&>(*utils).infectionFound(dir_ / "X.app/Contents/MacOS/X: N FOUND");
  // The path ends at the colon followed by a blank, not at the first colon: "plain:file.txt:
  // Other.Name FOUND" gives plain:file.txt and Other.Name.
  static_cast<core::KVScannerDelegate&>(*utils).infectionFound(dir_ / "plain:file.txt: Other.Name FOUND");
  // A line that is no detection is dropped: two events are expected for three calls.
  static_cast<core::KVScannerDelegate&>(*utils).infectionFound("no detection here");
  EXPECT_EQ(delegate_.events, (std::vector<std::string>{"infectionFound N in " + (dir_ / "X.app/Contents/MacOS/X"),
                                                        "infectionFound Other.Name in " + (dir_ / "plain:file.txt")}));
}

TEST_F(KVUtilsTest, NotificationsNeedAMessageAndADeliverableService) {
  LogCapture log;
  auto utils = makeUtils();
  // Dropped for want of a message; the next one is dropped because the service cannot deliver, and
  // is not kept for later.
  utils->postToNotificationCenterWithTitle("Title", std::nullopt);
  notifier_.deliverable = false;
  utils->postToNotificationCenterWithTitle("Title", std::string("not now"));
  notifier_.deliverable = true;
  utils->postToNotificationCenterWithTitle("Title", std::string("Message"));
  EXPECT_EQ(notifier_.delivered, std::vector<std::string>{"Title|Message"});
  // Without a notification service the system log keeps it.
  auto env = environment(identifiers::kApp);
  env.notifier = nullptr;
  KVUtils bare(delegate_, loop_, env);
  bare.postToNotificationCenterWithTitle("Title", std::string("to the log"));
  EXPECT_TRUE(log.contains("Title: to the log"));
}

TEST_F(KVUtilsTest, FilesInTheTrash) {
  test::makeFolder(dir_ / "data/Trash/files");
  auto utils = makeUtils();
  EXPECT_TRUE(utils->isFileInTrash(dir_ / "data/Trash/files/x.txt"));
  // Trashy begins with the same letters as Trash, so a plain comparison of prefixes would wrongly
  // match.
  EXPECT_FALSE(utils->isFileInTrash(dir_ / "data/Trashy/files/x.txt"));
  EXPECT_FALSE(utils->isFileInTrash(dir_ / "elsewhere/x.txt"));
}

// The volumes' Trash folders are listed off the main thread; a volume mounted
// after the controller was made counts from a later question on.
TEST_F(KVUtilsTest, AVolumeMountedLaterHasItsTrashCounted) {
  test::makeFolder(dir_ / "volume");
  auto utils = makeUtils();
  // Has to come after makeUtils(); the other way round the first listing could already hold the
  // volume.
  test::ScopedTmpfs volume(dir_ / "volume", 1 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  const std::string inTrash = dir_ / ("volume/.Trash-" + std::to_string(getuid()) + "/files/x.txt");
  // Each pass asks again: an early no is allowed while the listing is still being refreshed off
  // the main thread.
  EXPECT_TRUE(runUntil([&] { return utils->isFileInTrash(inTrash); }, 10s));
  EXPECT_FALSE(utils->isFileInTrash(dir_ / "volume/x.txt"));
}

TEST_F(KVUtilsTest, SavedSearchesAnswerPathsOrAProblem) {
  test::makeFolder(dir_ / "scope/sub");
  test::writeFile(dir_ / "scope/a.txt", "a");
  test::writeFile(dir_ / "scope/sub/b.TXT", "b");
  test::writeFile(dir_ / "scope/c.pdf", "c");
  // The c behind the pattern makes it ignore case, so *.txt also has to find b.TXT; c.pdf is there
  // to be left out.
  test::writeFile(
      dir_ / "good.savedSearch",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>RawQueryDict</key><dict>"
      "<key>RawQuery</key><string>kMDItemFSName == \"*.txt\"c</string>"
      "<key>SearchScopes</key><array><string>" +
          (dir_ / "scope") +
          "</string></array>"
          "</dict></dict></plist>\n");
  // Asks for a content type instead of a file name and keeps its scope under SearchCriteria. It is
  // answered as a problem, not as an empty result.
  test::writeFile(dir_ / "odd.savedSearch",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>RawQuery</key>"
                  "<string>kMDItemContentTypeTree == \"public.text\"</string><key>SearchCriteria</key><dict>"
                  "<key>CurrentFolderPath</key><string>/</string></dict></dict></plist>\n");
  auto utils = makeUtils();
  std::optional<std::vector<std::string>> good, odd, missing;
  // join() blocks the main thread with its loop standing still, so the searches must not wait for
  // it; their console lines are queued and arrive in the run below.
  std::thread worker([&] {  // as the counter's or the scanner's thread would
    good = utils->obtainFilesForSavedSearchAtPath(dir_ / "good.savedSearch");
    odd = utils->obtainFilesForSavedSearchAtPath(dir_ / "odd.savedSearch");
    missing = utils->obtainFilesForSavedSearchAtPath(dir_ / "missing.savedSearch");
  });
  worker.join();
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::vector<std::string>{dir_ / "scope/a.txt", dir_ / "scope/sub/b.TXT"}));
  EXPECT_FALSE(odd);
  EXPECT_FALSE(missing);
  ASSERT_TRUE(runUntil([&] { return delegate_.console.size() == 3; }));
  EXPECT_EQ(delegate_.console[0], strings::format("SPOTLIGHT_SUCCESS", {2}));
  EXPECT_EQ(delegate_.console[1], strings::format("SPOTLIGHT_PROBLEM", {"odd.savedSearch"}));
  EXPECT_EQ(delegate_.console[2], strings::format("SPOTLIGHT_PROBLEM", {"missing.savedSearch"}));
  EXPECT_NE(delegate_.console[1].find("odd.savedSearch"), std::string::npos);
}

TEST_F(KVUtilsTest, ExclusionsAndQuarantineComeFromThePreferences) {
  auto utils = makeUtils();
  // The pattern is plain text, so its dot is escaped: a.b becomes a\.b, once for files and once
  // for folders, while the counter holds one exclusion for both.
  plist::Dictionary record{{keys::kExcludePattern, plist::Value("a.b")},
                           {keys::kExcludeEnabled, plist::Value(true)},
                           {keys::kExcludeRegEx, plist::Value(false)},
                           {keys::kExcludeComments, plist::Value("")}};
  utils->setPreference(plist::Value(plist::Array{plist::Value(record)}), keys::kExcludePatterns);
  utils->setPreference(plist::Value(true), keys::kQuarantineInfected);
  // Quarantine is switched on but its folder is /, which is refused: quarantineFiles() turns false
  // and the console names the problem.
  utils->setPreference(plist::Value("/"), keys::kQuarantineFolder);
  utils->determineQuarantineSettings();
  utils->determineWhatToExcludeFromThisScan();
  EXPECT_FALSE(utils->quarantineFiles());
  EXPECT_EQ(utils->quarantineLocation(), "/");
  EXPECT_EQ(delegate_.console, std::vector<std::string>{strings::text("QUARANTINE_PROBLEM")});
  EXPECT_EQ(utils->exclusionStrings(), (std::vector<std::string>{"--exclude=a\\.b", "--exclude-dir=a\\.b"}));
  EXPECT_EQ(utils->counterExcludes().size(), 1u);
  EXPECT_TRUE(utils->scanEmailFiles());
  EXPECT_TRUE(utils->checkIfPathLooksLikeEmail(paths::homeFolder() + "/Library/Mail/V2/x.emlx"));
}

TEST_F(KVUtilsTest, CountingDeliversTheTotal) {
  test::makeFolder(dir_ / "tree/sub");
  for (int i = 0; i < 5; ++i) test::writeFile(dir_ / ("tree/sub/f" + std::to_string(i)), "x");
  auto utils = makeUtils();
  utils->countFiles({dir_ / "tree", dir_ / "single-missing-file"});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("fileCounterReturned") == 1; }));
  // 5 files in the tree and 1 for the missing item, which is counted as a file though nothing is
  // there.
  EXPECT_EQ(delegate_.first("fileCounterReturned"), "fileCounterReturned 6");
}

TEST_F(KVUtilsTest, EachCountIsNumberedAndItsTotalSaysWhichItIs) {
  test::makeFolder(dir_ / "tree");
  for (int i = 0; i < 3; ++i) test::writeFile(dir_ / ("tree/f" + std::to_string(i)), "x");
  auto utils = makeUtils();
  const std::uint64_t first = utils->countFiles({dir_ / "tree"});
  const std::uint64_t second = utils->countFiles({dir_ / "one-missing-file"});
  EXPECT_LT(first, second);
  ASSERT_TRUE(runUntil([&] { return delegate_.count("fileCounterReturned") == 2; }));
  std::map<std::uint64_t, std::string> totals;
  std::size_t at = 0;
  for (const auto& event : delegate_.events) {
    // countNumbers holds one number per fileCounterReturned event in the order they came, so the
    // index moves on just for those events, pairing total and number.
    if (event.starts_with("fileCounterReturned")) totals[delegate_.countNumbers[at++]] = event;
  }
  EXPECT_EQ(totals[first], "fileCounterReturned 3");
  EXPECT_EQ(totals[second], "fileCounterReturned 1");
  // Whichever came last, the counter kept for the latest count has gone with its own total.
  EXPECT_EQ(utils->theFileCounter(), nullptr);
}

TEST_F(KVUtilsTest, AMissingClamdIsStartedHalfASecondAfterTheQuestion) {
  const std::string engine = fixtureEngine("data/korvane/engine", kCurrentEngine);
  test::writeFile(engine + "/sbin/clamd", "#!/bin/sh\necho started >> \"$0.starts\"\n", 0755);
  delegate_.clamd = true;
  auto utils = makeUtils(identifiers::kSentry);
  utils->setup();
  // The question itself has an effect: a no sets off a start half a second later, so the marker
  // file is missing on the next line and appears in the loop run after it.
  EXPECT_FALSE(utils->isClamdRunning());
  EXPECT_FALSE(test::exists(engine + "/sbin/clamd.starts"));
  ASSERT_TRUE(runUntil([&] { return test::exists(engine + "/sbin/clamd.starts"); }, 10s));
  // This "clamd" ends at once without serving: the checker says so.
  ASSERT_TRUE(runUntil([&] { return delegate_.count("clamdFailedToStart") == 1; }));
}

TEST_F(KVUtilsTest, FirstLaunchWithTheEngineOnlyInTheSecondCandidate) {
  const std::string system = fixtureEngine("sys/one", kCurrentEngine);
  auto utils = makeUtils();
  utils->setup();
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 1; }));
  // A zero-based position in the list: 0 is the per-user engine, 1 is sys/one.
  EXPECT_EQ(utils->enginePathsEnumerator(), 1u);
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToClamav), plist::Value(system));
  EXPECT_EQ(readFromDomain(identifiers::kApp, keys::kPathToUpdateLog), plist::Value(dir_ / "sys/one/freshclam.log"));
}

TEST_F(KVUtilsTest, AScanAskedForBeforeTheLastHasEndedRunsAfterItWithoutHoldingUpTheMainThread) {
  const std::string engine = dir_ / "data/korvane/engine";
  test::makeFolder(engine + "/bin");
  // Each scan notes its items, takes a moment and finds nothing.
  test::writeFile(engine + "/bin/clamscan",
                  "#!/bin/sh\nfor a; do last=$a; done\necho \"$last\" >> \"$0.items\"\nsleep 0.2\n", 0755);
  test::makeFolder(dir_ / "first");
  test::makeFolder(dir_ / "second");
  test::makeFolder(dir_ / "third");
  auto utils = makeUtils();
  utils->setup();
  DeadlockWatchdog watchdog(30s);
  // A second request before the first scan has been reported started (a double
  // click on Start), and a third one made by the user interface while it
  // handles the end of a scan.
  utils->scanFiles({dir_ / "first"});
  utils->scanFiles({dir_ / "second"});
  delegate_.onScanFinished = [&] {
    // Only the first end asks for the third scan; without the condition each end would ask for
    // another and the count would run past 3.
    if (delegate_.count("scanFinished") == 1) utils->scanFiles({dir_ / "third"});
  };
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanFinished") == 3; }));
  EXPECT_EQ(delegate_.count("scanStarted"), 3u);
  // The script appends its last argument, which is the scanned item, so the file shows both that
  // each ran once and in which order.
  EXPECT_EQ(test::readFile(engine + "/bin/clamscan.items"),
            (dir_ / "first") + "\n" + (dir_ / "second") + "\n" + (dir_ / "third") + "\n");
}

TEST_F(KVUtilsTest, StopAlsoDropsTheScansAskedForMeanwhile) {
  const std::string engine = dir_ / "data/korvane/engine";
  test::makeFolder(engine + "/bin");
  test::writeFile(engine + "/bin/clamscan", "#!/bin/sh\nexec sleep 30\n", 0755);
  auto utils = makeUtils();
  utils->setup();
  DeadlockWatchdog watchdog(30s);
  utils->scanFiles({dir_ / "first"});
  utils->scanFiles({dir_ / "second"});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanStarted") == 1; }));
  utils->stop();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanFinished") == 1; }));
  // Tells the controller that the end has been handled, so a scan still waiting would have nothing
  // left to hold it back.
  utils->setScanning(false);
  EXPECT_FALSE(runUntil([&] { return delegate_.count("scanStarted") == 2; }, 1s));
}

namespace {

// A process whose program is named clamd and which never opens a socket.
std::string silentClamdProgram(const std::string& folder) {
  test::makeFolder(folder);
  const std::string program = folder + "/clamd";
  // Copied under the name clamd, because Linux takes a process's name from the file it runs.
  std::ifstream from("/bin/sleep", std::ios::binary);
  std::ofstream to(program, std::ios::binary);
  to << from.rdbuf();
  // Closed before the program is run: a file still open for writing cannot be executed on Linux.
  to.close();
  chmod(program.c_str(), 0755);
  return program;
}

// What this process writes on its standard output and error meanwhile.
class StandardStreamsCapture {
 public:
  explicit StandardStreamsCapture(const std::string& file) : file_(file) {
    // Text buffered earlier is written out first, or it would land in the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    // Both streams share one open file and so one position, which keeps them from overwriting each
    // other; the copies made by dup2 lose the close-on-exec mark, so child processes write here
    // too.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  ~StandardStreamsCapture() { release(); }
  // Ends the capture and returns what was caught. May be called again: savedOut_ turns -1 at the
  // first call, after which the file is just read.
  std::string release() {
    if (savedOut_ >= 0) {
      std::fflush(stdout);
      std::fflush(stderr);
      dup2(savedOut_, 1);
      dup2(savedErr_, 2);
      close(savedOut_);
      close(savedErr_);
      savedOut_ = savedErr_ = -1;
    }
    return test::readFile(file_);
  }

 private:
  std::string file_;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace

TEST_F(KVUtilsTest, OurClamdThatDoesNotAnswerIsRestartedFiveSecondsLater) {
  const std::string engine = fixtureEngine("data/korvane/engine", kCurrentEngine);
  test::makeFolder(engine + "/etc");
  test::makeFolder(dir_ / "runtime");
  // The socket path names a place nobody serves and the pid file will name the silent process, so
  // ours seems to be running but gives no answer.
  test::writeFile(engine + "/etc/clamd.conf", "LocalSocket " + (dir_ / "runtime/nobody-listens.ctl") + "\nPidFile " +
                                                  (dir_ / "runtime/clamd.pid") + "\n");
  test::writeFile(engine + "/sbin/clamd", "#!/bin/sh\necho started >> \"$0.starts\"\n", 0755);
  // Ours by its pid file, but it never opens the socket.
  process::ChildProcess silent;
  // The copied sleep gets 60 seconds, longer than the three timed waits below together (10, 3 and
  // 20 seconds).
  ASSERT_FALSE(silent.start(silentClamdProgram(dir_ / "stuck"), {"60"}));
  test::writeFile(dir_ / "runtime/clamd.pid", std::to_string(silent.pid()) + "\n");
  LogCapture log;
  delegate_.clamd = true;
  auto utils = makeUtils(identifiers::kSentry);
  utils->setup();
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 1; }));
  // The probe runs on the checker's thread; its answer comes back a moment later.
  EXPECT_TRUE(
      runUntil([&] { return log.contains("clamd running but not responding. Waiting 5s before trying again."); }, 10s));
  // Not at once: only after the wait.
  EXPECT_FALSE(runUntil([&] { return test::exists(engine + "/sbin/clamd.starts"); }, 3s));
  ASSERT_TRUE(runUntil([&] { return test::exists(engine + "/sbin/clamd.starts"); }, 20s));
  EXPECT_TRUE(log.contains("clamd running but still not responding. Let's try starting it again.  Starting clamd..."));
  EXPECT_EQ(delegate_.count("clamdAlreadyRunning"), 0u);
  silent.terminate();
  silent.waitForExit();
}

// A clamdscan, another user's daemon or the system's: none of them is ours,
// so ours is started at once, and a normal start prints no error.
TEST_F(KVUtilsTest, AnotherClamdNeitherCountsNorDelaysOurs) {
  const std::string engine = fixtureEngine("data/korvane/engine", kCurrentEngine);
  test::makeFolder(engine + "/etc");
  test::makeFolder(dir_ / "runtime");
  test::writeFile(engine + "/etc/clamd.conf",
                  "LocalSocket " + (dir_ / "runtime/ours.ctl") + "\nPidFile " + (dir_ / "runtime/clamd.pid") + "\n");
  test::writeFile(engine + "/sbin/clamd", "#!/bin/sh\necho started >> \"$0.starts\"\n", 0755);
  process::ChildProcess foreign;
  // Named clamd but in no pid file of ours, so by name alone it must not be taken for our daemon.
  ASSERT_FALSE(foreign.start(silentClamdProgram(dir_ / "elsewhere"), {"60"}));
  LogCapture log;
  delegate_.clamd = true;
  auto utils = makeUtils(identifiers::kSentry);
  utils->setup();
  StandardStreamsCapture printed(dir_ / "printed.txt");
  utils->checkEngine();
  const bool started = runUntil([&] { return test::exists(engine + "/sbin/clamd.starts"); }, 20s);
  // Released before the assertions, so that their messages reach the real output and not the file.
  const std::string output = printed.release();
  foreign.terminate();
  foreign.waitForExit();
  ASSERT_TRUE(started);
  EXPECT_TRUE(log.contains("starting clamd..."));
  EXPECT_FALSE(log.contains("Waiting 5s"));
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;
}

TEST_F(KVUtilsTest, StopEndsTheSavedSearchesOfTheScanAndOfItsCount) {
  fixtureEngine("data/korvane/engine", kCurrentEngine);  // an engine that takes a list file
  const std::string big = dir_ / "big";
  test::makeFolder(big);
  test::writeFile(big + "/0", "x");
  // So many names are meant to keep both searches busy until stop() arrives.
  constexpr int kEntries = 50000;
  for (int i = 1; i < kEntries; ++i) ASSERT_EQ(link((big + "/0").c_str(), (big + "/" + std::to_string(i)).c_str()), 0);
  // The scan and the count each resolve this file on their own, so there are two walks for stop()
  // to end.
  const std::string search = dir_ / "everything.savedSearch";
  test::writeFile(search,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>RawQueryDict</key>"
                  "<dict><key>RawQuery</key><string>kMDItemFSName == \"*\"cd</string><key>SearchScopes</key>"
                  "<array><string>" +
                      big + "</string></array></dict></dict></plist>\n");
  auto utils = makeUtils();
  utils->setup();
  utils->checkEngine();
  ASSERT_TRUE(runUntil([&] { return delegate_.count("engineFound") == 1; }));
  ASSERT_TRUE(utils->engineSupportsFileListFlag());
  utils->countFiles({search});
  utils->scanFiles({search});
  ASSERT_TRUE(runUntil([&] { return delegate_.count("scanStarted") == 1; }));
  utils->stop();
  ASSERT_TRUE(
      runUntil([&] { return delegate_.count("scanFinished") == 1 && delegate_.count("fileCounterReturned") == 1; }));
  // Neither walk went on to the end, and no line claims what the search found or failed to read.
  const std::string counted = delegate_.first("fileCounterReturned").substr(std::string("fileCounterReturned ").size());
  EXPECT_LT(std::stoi(counted), kEntries);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_FALSE(runUntil([&] { return !delegate_.console.empty(); }, 200ms)) << delegate_.console.front();
}
