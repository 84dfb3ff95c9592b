// The monitor's logic on the real core and engine: our clamd started from a
// per-user engine prefix, killed by the test and started again by the
// watchdog, a detection in a watched folder, and quit stopping that clamd.
#include "core/controller/KVUtils.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/selfupdate/UpdateSettings.h"
#include "monitor/logic/KVUtilsSentryCore.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "platform/base/Identifiers.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/UserDefaults.h"
#include "platform/runloop/EventLoop.h"
#include "tests/monitor/ProgramProcesses.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/DeadMount.h"
#include "tests/support/PrivateXdgHome.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;

namespace {

const char* kVersionLine = "ClamAV 1.4.6/27000/Sun Dec 20 10:00:00 2026";

// Gives each test its own home, engine prefix and settings under one temporary folder, and runs
// the real core and engine there; just the desktop side is scripted. Tests wait by turning loop_
// until a log line, a state or a scan log entry shows up, since the monitor's work goes on in that
// loop.
class SentryEngine : public ::testing::Test {
 protected:
  // The settings are written out before a monitor is made, because the monitor reads them through
  // objects of its own, not through this one. An empty answer from synchronize() means that it
  // worked.
  SentryEngine() : xdg_(temp_.path()) {
    test::makeFolder(temp_ / "watched");
    engine_ = std::make_unique<test::TestEngine>(temp_ / "data/korvane/engine");
    engine_->answerVersionWith(std::string(kVersionLine));
    prefs::UserDefaults shared(identifiers::kApp);
    // WatchSubdirs has to be on: several tests put their files into folders below the watched one.
    shared.set(core::keys::kSentryFolderArray,
               plist::Array{plist::Dictionary{{"pathName", temp_ / "watched"}, {"WatchSubdirs", true}}});
    EXPECT_FALSE(shared.synchronize().has_value());
    // The lock lets a line arrive from another thread while said() goes through the list.
    previousSink_ = systemlog::setSink([this](std::string_view line) {
      std::lock_guard lock(linesMutex_);
      lines_.emplace_back(line);
    });
  }

  // The order matters. The monitor goes first, while its loop and ports still live and its last
  // lines still have a sink; the old sink comes back before lines_ is destroyed; and clamd is
  // killed last, for tests that end without a quit or fail before it.
  ~SentryEngine() override {
    sentry_.reset();
    systemlog::setSink(previousSink_);
    test::killOurClamd(engine_->clamdConfig());
  }

  // The views and ports of one desktop session's monitor.
  struct Session {
    test::ScriptedStatus status;
    test::ScriptedAlerts alerts;
    test::ScriptedNotifications notifications;
    test::ScriptedWorkspace workspace;
    test::ScriptedFeedback feedback;
    test::ScriptedProgram program;
  };

  // The reference holds until sentry_ is reset or make() is called again, since either destroys
  // the monitor it names.
  KorvaneSentry_AppDelegate& make() {
    sentry_ = makeIn(status_, alerts_, notifications_, workspace_, feedback_, program_);
    return *sentry_;
  }

  // The caller owns the monitor and must keep the session alive longer than it, so the session is
  // declared first.
  std::unique_ptr<KorvaneSentry_AppDelegate> makeFor(Session& session) {
    return makeIn(session.status, session.alerts, session.notifications, session.workspace, session.feedback,
                  session.program);
  }

  // Monitors made here differ in their views and ports but share the loop, the home and the
  // runtime folder. They therefore meet at the same engine and the same clamd, as two sessions of
  // one user would.
  std::unique_ptr<KorvaneSentry_AppDelegate> makeIn(test::ScriptedStatus& status, test::ScriptedAlerts& alerts,
                                                    test::ScriptedNotifications& notifications,
                                                    test::ScriptedWorkspace& workspace,
                                                    test::ScriptedFeedback& feedback, test::ScriptedProgram& program) {
    return std::make_unique<KorvaneSentry_AppDelegate>(
        SentryPorts{loop_,
                    status,
                    alerts,
                    notifications,
                    workspace,
                    feedback,
                    program,
                    {temp_.path(), "tester", temp_ / "runtime/korvane", 300ms}},
        [this, &alerts](core::KVUtilsDelegate& delegate) {
          // Runs when the monitor asks for its core, and gives the core the same alerts double as
          // the monitor, so a test finds the alerts of both in one place. The list of system
          // candidates is left empty and the version file names a path in the temporary folder, to
          // keep the outcome apart from the machine the test runs on.
          core::KVUtils::Environment environment;
          environment.programIdentifier = identifiers::kSentry;
          environment.application = {"korvane-sentry", "0.1.0"};
          environment.alerts = &alerts;
          environment.systemVersionFile = temp_ / "no-SystemVersion.plist";
          environment.systemCandidates = {};
          return std::make_unique<KVUtilsSentryCore>(
              std::make_unique<core::KVUtils>(delegate, loop_, std::move(environment)));
        });
  }

  // Searches the lines since the fixture was made, and nothing clears them. A text that was logged
  // once stays true, so it cannot serve to wait for a second occurrence.
  bool said(const std::string& text) {
    std::lock_guard lock(linesMutex_);
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Declared before what is built on its path, so it is destroyed after them.
  test::TempDir temp_;
  test::PrivateXdgHome xdg_;
  std::unique_ptr<test::TestEngine> engine_;
  EventLoop loop_;
  test::ScriptedStatus status_;
  test::ScriptedAlerts alerts_;
  test::ScriptedNotifications notifications_;
  test::ScriptedWorkspace workspace_;
  test::ScriptedFeedback feedback_;
  test::ScriptedProgram program_;
  std::unique_ptr<KorvaneSentry_AppDelegate> sentry_;
  systemlog::Sink previousSink_;
  // The mutex and the lines are declared after sentry_ and would be destroyed before it, which is
  // why the destructor resets the monitor by hand.
  std::mutex linesMutex_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST_F(SentryEngine, TheWatchdogStartsAKilledClamdAgainAndScansGoOn) {
  // Other daemons may run beside ours (other tests, other users): the one to
  // kill is the clamd our engine's pid file names, checked to be that clamd.
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  // Being ready to scan is not enough: a file written before the folder is watched could go
  // unnoticed. The 1 is the single entry the fixture put into the folder list.
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  ASSERT_TRUE(test::clamdAnswersPing(engine_->socketPath()));
  const pid_t first = test::ourClamd(engine_->clamdConfig());
  // Guards the kill below: 0 would signal the test's own process group, -1 every process it may
  // signal, and 1 is init.
  ASSERT_GT(first, 1);

  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_TRUE(loop_.runUntil([&] { return test::isGone(first); }, 10s));
  // Waiting with the loop is what lets the watchdog run; a plain sleep here would hold it up as
  // well.
  ASSERT_TRUE(loop_.runUntil([&] { return said("clamd is not responding. Restart it..."); }, 10s));
  // Both are needed: the new clamd may answer a ping while the monitor still counts itself as
  // relaunching.
  ASSERT_TRUE(loop_.runUntil(
      [&] { return !sentry.state().relaunchingClamd && test::clamdAnswersPing(engine_->socketPath()); }, 60s));
  const pid_t second = test::ourClamd(engine_->clamdConfig());
  ASSERT_GT(second, 1);
  EXPECT_NE(second, first);

  // Written after the restart, so its detection shows that the watching outlived the old clamd and
  // that scans reach the new one.
  test::TestEngine::writeInfectedFile(temp_ / "watched/after-restart.bin");
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  EXPECT_TRUE(loop_.runUntil(
      [&] { return test::readFile(scanLog).find("after-restart.bin: Korvane.Test.Pattern") != std::string::npos; },
      60s))
      << test::readFile(scanLog);

  // The program double returns from terminate(), so the count can be read straight after the quit.
  // The end of clamd takes longer, and the loop is turned until its process is gone.
  sentry.quit(QuitSender::Menu);
  EXPECT_EQ(program_.terminated, 1);
  EXPECT_TRUE(loop_.runUntil([&] { return test::isGone(second); }, 30s));
}

// Needs just the core, so the monitor is made but not launched and no clamd has to come up.
TEST_F(SentryEngine, TheLastCheckRecordGoesToTheSharedDomainAndIsReadBack) {
  SentryCore& core = make().core();
  const plist::Value checked(plist::Date::fromUnixSeconds(1'800'000'000));
  core.storeSharedRecord(selfupdate::kLastCheckTimeKey, checked);
  // Read through a fresh object, so the value must have reached the stored domain and not merely
  // the core's memory.
  EXPECT_EQ(prefs::UserDefaults(identifiers::kApp).object(selfupdate::kLastCheckTimeKey), checked);
  // The record must not land in the monitor's own domain as well, where the other programs that
  // read the shared domain would not see it.
  EXPECT_FALSE(prefs::UserDefaults(identifiers::kSentry).object(selfupdate::kLastCheckTimeKey).has_value());
  EXPECT_EQ(core.preference(selfupdate::kLastCheckTimeKey), checked);
  // The shared settings the monitor's user made stay as they were.
  EXPECT_TRUE(prefs::UserDefaults(identifiers::kApp).object(core::keys::kSentryFolderArray).has_value());
}

namespace {

// The paths the scan log holds an answer for ("PATH: OK" or a detection).
std::set<std::string> answeredIn(const std::string& log) {
  std::set<std::string> paths;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '/') continue;
    if (line.ends_with(": OK")) paths.insert(line.substr(0, line.size() - 4));
    if (line.ends_with(" FOUND")) paths.insert(line.substr(0, line.rfind(": ")));
  }
  return paths;
}

}  // namespace

TEST_F(SentryEngine, ClamdKilledDuringABatchLosesNoItemAndTheInfectedFileIsFound) {
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  const pid_t first = test::ourClamd(engine_->clamdConfig());
  ASSERT_GT(first, 1);

  // Enough files that the batch is still far from its end when the tenth answer appears and clamd
  // is killed.
  constexpr int kFiles = 20000;
  test::makeFolder(temp_ / "watched/burst");
  for (int i = 0; i < kFiles; ++i) test::writeFile(temp_ / ("watched/burst/f" + std::to_string(i)), "clean");
  // Written last, after the clean files, so it is likely to be among those still unanswered at the
  // kill.
  test::TestEngine::writeInfectedFile(temp_ / "watched/burst/zz-infected.bin");
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  // Killed as the out-of-memory killer would, once the batch is under way.
  ASSERT_TRUE(loop_.runUntil([&] { return answeredIn(test::readFile(scanLog)).size() >= 10; }, 120s));
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // 20,000 clean files and the infected one make 20,001 different paths; scans repeated after the
  // kill do not raise the number.
  const auto everything = [&] { return answeredIn(test::readFile(scanLog)).size() >= kFiles + 1; };
  // The last answer can be in the log before the scan is wound up, so the end of scanning is
  // awaited too.
  EXPECT_TRUE(loop_.runUntil([&] { return everything() && !sentry.core().scanning(); }, 300s));
  const std::string log = test::readFile(scanLog);
  const std::set<std::string> answered = answeredIn(log);
  // Checks by name rather than by number, since other paths in the log could make up the count
  // while one of these is absent.
  std::size_t missing = 0;
  for (int i = 0; i < kFiles; ++i) missing += answered.count(temp_ / ("watched/burst/f" + std::to_string(i))) == 0;
  EXPECT_EQ(missing, 0u);
  EXPECT_NE(log.find("zz-infected.bin: Korvane.Test.Pattern"), std::string::npos);
  // The first line shows that the kill did hit a running batch and the retry was used; without it
  // the test would prove nothing about lost items. The second would mean that files were given up.
  EXPECT_TRUE(said("were not answered by the engine: they are scanned again"));
  EXPECT_FALSE(said("Not scanned:"));
  const pid_t second = test::ourClamd(engine_->clamdConfig());
  EXPECT_NE(second, first);
  // Counts OK lines with their repeats, so it may exceed the number of answered paths. It is
  // reported and not checked, because how much is scanned again depends on the moment of the kill.
  std::size_t scanned = 0;
  for (std::size_t at = log.find(": OK\n"); at != std::string::npos; at = log.find(": OK\n", at + 1)) ++scanned;
  RecordProperty("files", kFiles + 1);
  RecordProperty("okLines", static_cast<int>(scanned));
  std::printf("files written %d, answered %zu, OK lines (scans) %zu, not scanned 0\n", kFiles + 1, answered.size(),
              scanned);
}

TEST_F(SentryEngine, OneSessionsQuitLeavesTheClamdAnotherSessionUses) {
  // Declared before the second monitor, which uses its doubles until it is destroyed.
  Session other;
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  auto second = makeFor(other);
  second->applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return second->state().readyToScan; }, 90s));
  // Read once both monitors are ready, so this is the clamd they share.
  const pid_t daemon = test::ourClamd(engine_->clamdConfig());
  ASSERT_GT(daemon, 1);

  second->quit(QuitSender::Menu);
  // Whether clamd may stop is settled after quit() returns, so the checks below wait for the line
  // that tells the decision.
  ASSERT_TRUE(loop_.runUntil([&] { return said("clamd is still used by another program of this user"); }, 30s));
  EXPECT_TRUE(test::clamdAnswersPing(engine_->socketPath()));
  // A ping alone would also pass if clamd had been stopped and started again; the same process id
  // rules that out.
  EXPECT_EQ(test::ourClamd(engine_->clamdConfig()), daemon);
  // Gone before the file is written, so the detection below can come from the first monitor alone.
  second.reset();

  test::TestEngine::writeInfectedFile(temp_ / "watched/after-the-other-quit.bin");
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  EXPECT_TRUE(loop_.runUntil(
      [&] {
        return test::readFile(scanLog).find("after-the-other-quit.bin: Korvane.Test.Pattern") != std::string::npos;
      },
      60s));
  // No other monitor uses clamd by now, so this quit has to stop it.
  sentry.quit(QuitSender::Menu);
  EXPECT_TRUE(loop_.runUntil([&] { return test::isGone(daemon); }, 30s));
}

TEST_F(SentryEngine, AClamdThatStopsAnsweringIsRestartedAndTheWaitingFileScanned) {
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  const pid_t first = test::ourClamd(engine_->clamdConfig());
  ASSERT_GT(first, 1);
  // Stopping differs from killing: the process and its socket remain, so a check that merely looks
  // for them would find nothing amiss. Just the missing answer gives it away.
  ASSERT_EQ(kill(first, SIGSTOP), 0);  // it still accepts connections, and answers none

  // Written while clamd is stopped, so its scan has to hang first; the detection awaited later
  // must come from the clamd that takes over.
  test::TestEngine::writeInfectedFile(temp_ / "watched/while-stopped.bin");
  ASSERT_TRUE(loop_.runUntil([&] { return said("clamd does not answer while it scans"); }, 120s));
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  EXPECT_TRUE(loop_.runUntil(
      [&] { return test::readFile(scanLog).find("while-stopped.bin: Korvane.Test.Pattern") != std::string::npos; },
      180s))
      << test::readFile(scanLog);
  // A stopped process does not act on SIGTERM until it is continued, so the restart has to do more
  // than ask it to quit. This checks that it was not left behind beside the new one.
  EXPECT_TRUE(test::isGone(first));
  EXPECT_FALSE(said("Not scanned:"));
}

namespace {

// Makes base/name/name/... (levels deep) one folder at a time, as no single
// call may take the whole path, and writes an infected file at the bottom;
// answers the file's path.
std::string writeDeepInfectedFile(const std::string& base, const std::string& name, int levels) {
  // O_PATH is enough for a folder that serves only as the starting point of mkdirat() and
  // openat().
  int folder = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string path = base;
  // Each step names one short component relative to the folder above, and closes that folder once
  // the next is open, so one descriptor is held however deep it goes. If a step fails, folder is
  // -1, the loop ends, and the write below fails its check.
  for (int i = 0; i < levels && folder >= 0; ++i) {
    mkdirat(folder, name.c_str(), 0755);
    const int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = next;
    // Put together for the caller to look up in the log; it is not handed to a system call here.
    path += "/" + name;
  }
  const int file = openat(folder, "deep-infected.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string content = test::TestEngine::infectedContent();
  EXPECT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(file);
  close(folder);
  return path + "/deep-infected.bin";
}

}  // namespace

TEST_F(SentryEngine, FilesAtPathsOfAnyLengthAreScanned) {
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  // Five levels of 201 characters with their slashes make 1,005, and "/deep-infected.bin" adds 18:
  // with the temporary folder in front the path passes 1,024 but stays below 4,096.
  const std::string name(200, 'n');
  // Past a list line of clamdscan's (1,024 bytes), and past what the kernel takes in one call.
  const std::string longer = writeDeepInfectedFile(temp_ / "watched", name, 5);
  // Twenty-one levels of 200 make 4,200 before the file name, past the 4,096 bytes the kernel
  // takes. The other letter keeps this tree apart from the first, and each name stays under the
  // 255 a file system allows.
  const std::string longest = writeDeepInfectedFile(temp_ / "watched", std::string(199, 'm'), 21);
  ASSERT_GT(longer.size(), 1024u);
  ASSERT_LT(longer.size(), 4096u);
  ASSERT_GT(longest.size(), 4200u);
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  const auto detected = [&](const std::string& path) {
    return test::readFile(scanLog).find(path + ": Korvane.Test.Pattern") != std::string::npos;
  };
  EXPECT_TRUE(loop_.runUntil([&] { return detected(longer) && detected(longest); }, 120s)) << test::readFile(scanLog);
  // The list of detections is filled apart from the scan log, so it gets a wait of its own.
  EXPECT_TRUE(loop_.runUntil([&] { return sentry.detections().list().size() >= 2; }, 30s));
  EXPECT_FALSE(said("Not scanned:"));
}

TEST_F(SentryEngine, ATreeMovedInIsScannedOneFileAtATime) {
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    // The remainder spreads the files over a0, a1 and a2, a hundred in each; the first three
    // rounds make the folders before anything is written there.
    const std::string folder = temp_ / ("outside/tree/a" + std::to_string(i % 3) + "/b/c");
    if (i < 3) test::makeFolder(folder);
    test::writeFile(folder + "/f" + std::to_string(i), "clean");
  }
  // One rename brings in the whole tree, so the kernel reports the top folder and not the files
  // inside; the monitor has to find those itself. Both places lie in the temporary folder, as
  // rename() does not work across file systems.
  ASSERT_EQ(rename((temp_ / "outside/tree").c_str(), (temp_ / "watched/tree").c_str()), 0);
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  // A file still to be scanned may be waiting, ready or being measured, so each of these is looked
  // at. Without this the log could be read before a second scan of some file had come.
  const auto idle = [&] {
    return !sentry.core().scanning() && sentry.dispatcher().waitingList().empty() &&
           sentry.dispatcher().readyList().empty() && !sentry.dispatcher().measuring();
  };
  ASSERT_TRUE(loop_.runUntil([&] { return answeredIn(test::readFile(scanLog)).size() >= kFiles && idle(); }, 120s));
  const std::string log = test::readFile(scanLog);
  std::size_t scans = 0;
  for (std::size_t at = log.find(": OK\n"); at != std::string::npos; at = log.find(": OK\n", at + 1)) ++scans;
  std::printf("files moved in %d, scans %zu\n", kFiles, scans);
  // The wait above made sure of 300 different paths, so any number beyond 300 here means that a
  // file was scanned twice.
  EXPECT_EQ(scans, static_cast<std::size_t>(kFiles));
}

TEST_F(SentryEngine, AWatchedFolderRemovedAndMadeAgainIsWatchedAgain) {
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  // rmdir() takes an empty folder only, so nothing may be written there before this.
  ASSERT_EQ(rmdir((temp_ / "watched").c_str()), 0);
  // Awaited before the folder is made again; otherwise the two changes could run together and the
  // loss go unseen.
  ASSERT_TRUE(loop_.runUntil([&] { return said("was removed or moved away; it is watched again"); }, 30s));
  test::makeFolder(temp_ / "watched/again");
  // May be written before the new watch stands, so it has to be found even if no event tells of
  // it. The file after the next wait tests the watch itself.
  test::TestEngine::writeInfectedFile(temp_ / "watched/again/came-back.bin");
  ASSERT_TRUE(loop_.runUntil([&] { return said("is back: it is watched again"); }, 30s));
  test::TestEngine::writeInfectedFile(temp_ / "watched/again/after.bin");
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  const auto detected = [&](const char* name) {
    return test::readFile(scanLog).find(std::string(name) + ": Korvane.Test.Pattern") != std::string::npos;
  };
  EXPECT_TRUE(loop_.runUntil([&] { return detected("came-back.bin") && detected("after.bin"); }, 60s))
      << test::readFile(scanLog);
}

TEST_F(SentryEngine, AWatchedMountUnmountedAndMountedAgainIsWatchedAgain) {
  std::string why;
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // The mounts below then stay out of sight of the rest of the system. Both skips come before
  // make(), so no monitor or clamd has been started by then.
  if (!test::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
  // Mounted before the launch, so the monitor watches the mounted file system and not the folder
  // beneath it.
  ASSERT_EQ(mount("tmpfs", (temp_ / "watched").c_str(), "tmpfs", 0, "size=1m"), 0);
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  // A plain umount() fails with EBUSY if a process keeps something open there, so this also checks
  // that watching does not pin the mount.
  ASSERT_EQ(umount((temp_ / "watched").c_str()), 0);
  ASSERT_TRUE(loop_.runUntil([&] { return said("was unmounted; it is watched again once it is back"); }, 30s));
  ASSERT_EQ(mount("tmpfs", (temp_ / "watched").c_str(), "tmpfs", 0, "size=1m"), 0);
  test::TestEngine::writeInfectedFile(temp_ / "watched/on-the-stick.bin");
  ASSERT_TRUE(loop_.runUntil([&] { return said("is back: it is watched again"); }, 30s));
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  EXPECT_TRUE(loop_.runUntil(
      [&] { return test::readFile(scanLog).find("on-the-stick.bin: Korvane.Test.Pattern") != std::string::npos; }, 60s))
      << test::readFile(scanLog);
  // The monitor goes before the mount it watches. Detaching works even if something is still in
  // use there, and it lets the temporary folder be removed afterwards.
  sentry_.reset();
  umount2((temp_ / "watched").c_str(), MNT_DETACH);
}

TEST_F(SentryEngine, AFileWrittenSlowlyIsScannedOnceWhenItsWriterClosesIt) {
  auto& sentry = make();
  sentry.applicationDidFinishLaunching();
  ASSERT_TRUE(loop_.runUntil([&] { return sentry.state().readyToScan && said("Watching 1 folders"); }, 90s));
  const std::string path = temp_ / "watched/slow.bin";
  const std::string scanLog = temp_ / "state/korvane/KorvaneSentry-scan.log";
  // The marker first, then a line now and then, the file open all along: a
  // writer slower than the settle tick, as a download or a copy over a slow link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string marker = test::TestEngine::infectedContent();
  ASSERT_EQ(write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
  // Five pauses of 1.5 seconds keep the file open for at least 7.5 seconds while the loop runs, so
  // a monitor that went by quiet spells alone would scan too early. The 5 seconds are merely an
  // upper limit for each wait.
  for (int i = 0; i < 5; ++i) {
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    loop_.runUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    const std::string line = "more " + std::to_string(i) + "\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(loop_.runUntil(
      [&] { return test::readFile(scanLog).find("slow.bin: Korvane.Test.Pattern") != std::string::npos; }, 60s));
  // Lets any further scan of the file finish before the records are counted.
  ASSERT_TRUE(loop_.runUntil(
      [&] {
        return !sentry.core().scanning() && sentry.dispatcher().waitingList().empty() &&
               sentry.dispatcher().readyList().empty();
      },
      30s));
  const std::string log = test::readFile(scanLog);
  std::size_t records = 0;
  // Counts the answers for this path whatever they say, so a scan before the close shows up as a
  // second record, be it OK or a detection.
  for (std::size_t at = log.find(path + ": "); at != std::string::npos; at = log.find(path + ": ", at + 1)) ++records;
  EXPECT_EQ(records, 1u) << log;
  EXPECT_EQ(log.find(path + ": OK"), std::string::npos);
  EXPECT_EQ(sentry.detections().list().size(), 1u);
}
