// Watching as the monitor starts and stops it: the stream only after the
// scan log's rotation, the fallback watcher where the stream cannot start or
// runs out of watches, new volumes while watching, and the checks for a new
// version of Korvane.
#include "monitor/logic/KorvaneSentry_AppDelegate.h"

#include "core/selfupdate/UpdateSettings.h"
#include "platform/base/PreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/PostedTasks.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/monitor/WalkProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;
using desktop::alert_result::kAlternate;
using desktop::alert_result::kDefault;

namespace {

const std::string kTool = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-treewatch";

// A stream that cannot start, or one that starts and then runs out of watches.
class StandInStream final : public fsevents::FileEventSource {
 public:
  StandInStream(RunLoop& loop, fsevents::EventStream::Handlers handlers, bool starts, int& stops)
      : loop_(loop), handlers_(std::move(handlers)), starts_(starts), stops_(stops) {}
  bool start() override {
    if (!starts_) return false;
    loop_.post([problem = handlers_.problem] {
      problem({fsevents::WatchProblem::Kind::WatchLimit, "/w/deep",
               "The limit of inotify watches is reached (raise fs.inotify.max_user_watches)"});
    });
    return true;
  }
  void stop() override { ++stops_; }

 private:
  RunLoop& loop_;
  fsevents::EventStream::Handlers handlers_;
  bool starts_;
  int& stops_;
};

// Whether another open file waits, blocked, for the flock that fd holds: a
// waiter's line in /proc/locks ("->") names the same device and inode as the
// lock of fd in its fdinfo ("lock:\t1: FLOCK  ADVISORY  WRITE pid 00:2d:5678 0 EOF").
bool someoneWaitsForTheLockOf(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  std::string file;
  for (std::string line; std::getline(info, line);) {
    if (!line.starts_with("lock:")) continue;
    std::istringstream words(line);
    const std::vector<std::string> word{std::istream_iterator<std::string>(words), {}};
    if (word.size() > 6) file = " " + word[6] + " ";
  }
  if (file.empty()) return false;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> ") != std::string::npos && line.find(file) != std::string::npos) return true;
  }
  return false;
}

class ScriptedUpdateCheck final : public SentryUpdateCheck {
 public:
  void checkSilently(const std::string& feed, bool, Done done) override {
    feeds.push_back(feed);
    done(answer, {});
  }
  bool answer = false;
  std::vector<std::string> feeds;
};

struct Watching : ::testing::Test {
  Watching() {
    test::makeFolder(temp / "w");
    test::makeFolder(temp / "logs");
    strings::setProgramTable("korvane-sentry");
    previousSink = systemlog::setSink([this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
  }
  ~Watching() override {
    made.reset();
    systemlog::setSink(previousSink);
  }

  KorvaneSentry_AppDelegate& sentry() {
    FolderWatching::Environment environment{temp.path(), "tester", temp / "private", 300ms, tool, 50ms};
    environment.makeStream = [this](RunLoop& l, fsevents::EventStream::Options o,
                                    fsevents::EventStream::Handlers h) -> std::unique_ptr<fsevents::FileEventSource> {
      ++streamsMade;
      if (stream) return std::make_unique<StandInStream>(l, std::move(h), *stream == "runs out", streamStops);
      return std::make_unique<fsevents::EventStream>(l, std::move(o), std::move(h));
    };
    SentryPorts ports{loop,          status,      alerts,
                      notifications, workspace,   feedback,
                      program,       environment, [this](std::size_t n) { watches = n; }};
    ports.mounts = &mounts;
    ports.fallbackToolUsable = [this](const std::string& checked, FolderWatching::FallbackToolChecked done) {
      checkedTools.push_back(checked);
      done(toolUsable ? std::optional(checked) : std::nullopt);
    };
    ports.fallbackStarted = [this] { ++fallbackStarts; };
    ports.updateCheck = &updateCheck;
    ports.clock = [this] { return wallClock(); };
    made = std::make_unique<KorvaneSentry_AppDelegate>(ports, [this](core::KVUtilsDelegate&) {
      auto scripted = std::make_unique<test::ScriptedCore>();
      core = scripted.get();
      core->scanLog = temp / "logs/KorvaneSentry-scan.log";
      core->prefs[keys::kSentryFolderArray] = plist::Array{
          plist::Dictionary{{"pathName", temp / "w"}, {"WatchSubdirs", true}}};
      for (auto& [key, value] : prefs) core->prefs[key] = value;
      core->ownPrefs = ownPrefs;
      return scripted;
    });
    made->applicationDidFinishLaunching();
    made->clamdAlreadyRunning();
    return *made;
  }

  bool said(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  bool notified(const std::string& key) const {
    return std::find(core->notifications.begin(), core->notifications.end(), strings::text(key)) !=
           core->notifications.end();
  }
  bool waiting(const std::string& path) { return made->dispatcher().waitingList().count(path) > 0; }
  // The fallback tool's walks, seen through a probe in the watched folder.
  test::WalkProbe walks() {
    return test::WalkProbe(
        temp / "w/probe",
        [this] {
          // The probe stays queued: count its reports by taking it off each time.
          const bool queued = waiting(temp / "w/probe");
          if (queued) made->dispatcher().removeFromWaitingList(temp / "w/probe");
          return probeReports += queued ? 1 : 0;
        },
        [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
          return loop.runUntil(done, limit);
        });
  }
  std::size_t probeReports = 0;
  // The wall clock runs with the loop's virtual time.
  plist::Date wallClock() const {
    return plist::Date::fromUnixSeconds(1'800'000'000 + std::chrono::duration<double>(loop.now()).count());
  }
  plist::Value hoursAgo(double hours) const {
    return plist::Value(plist::Date{wallClock().sinceReferenceDate - hours * 3600});
  }

  test::TempDir temp;
  test::VirtualTimeRunLoop loop;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  test::ScriptedNotifications notifications;
  test::ScriptedWorkspace workspace;
  test::ScriptedFeedback feedback;
  test::ScriptedProgram program;
  test::ScriptedMounts mounts;
  ScriptedUpdateCheck updateCheck;
  std::map<std::string, plist::Value> prefs;
  std::map<std::string, plist::Value> ownPrefs;  // the monitor's own domain
  std::optional<std::string> stream;             // "cannot start" or "runs out"; none: the real inotify stream
  std::string tool = kTool;
  int streamStops = 0;
  int streamsMade = 0;
  bool toolUsable = true;
  std::vector<std::string> checkedTools;
  int fallbackStarts = 0;
  std::optional<std::size_t> watches;
  test::ScriptedCore* core = nullptr;
  std::unique_ptr<KorvaneSentry_AppDelegate> made;
  systemlog::Sink previousSink;
  std::mutex mutex;
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(Watching, TheStreamStartsOnlyOnceTheScanLogIsRotated) {
  prefs[keys::kRotateScanlogWhenSizeReaches] = 1;  // kilobytes
  test::writeFile(temp / "logs/KorvaneSentry-scan.log", std::string(4096, 'x'));
  // Another program rotates the log: ours waits for its lock.
  const int lock = open((temp / "logs/.KorvaneSentry-scan.log.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  auto& s = sentry();
  EXPECT_TRUE(s.state().watching);
  // The rotation has begun and waits for the lock; the stream waits for it.
  ASSERT_TRUE(loop.runUntil([&] { return someoneWaitsForTheLockOf(lock); }));
  ASSERT_TRUE(test::runTasksPostedSoFar(loop));
  EXPECT_FALSE(watches.has_value());
  EXPECT_FALSE(s.watching().streamRunning());

  close(lock);
  ASSERT_TRUE(loop.runUntil([&] { return watches.has_value(); }));
  struct stat archive = {};
  EXPECT_EQ(stat((temp / "logs/KorvaneSentry-scan.log.0.bz2").c_str(), &archive), 0) << "rotated before watching";
  EXPECT_EQ(test::readFile(temp / "logs/KorvaneSentry-scan.log"), "");
}

TEST_F(Watching, AStopDuringTheRotationStartsNoStream) {
  const int lock = open((temp / "logs/.KorvaneSentry-scan.log.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  auto& s = sentry();
  ASSERT_TRUE(loop.runUntil([&] { return someoneWaitsForTheLockOf(lock); }));  // the rotation is under way
  s.stopWatching();
  EXPECT_FALSE(s.watching().streamRunning());
  close(lock);
  // A second start rotates after the first on the same worker, and its result
  // comes after the first one's: once its stream runs, the stopped start has
  // had its say, and the only stream made is the second one.
  s.startWatching();
  ASSERT_TRUE(loop.runUntil([&] { return watches.has_value(); }));
  EXPECT_EQ(streamsMade, 1);
  EXPECT_TRUE(s.watching().streamRunning());
}

TEST_F(Watching, AStreamThatCannotStartHandsTheFoldersToTheFallbackWatcher) {
  stream = "cannot start";
  auto& s = sentry();
  ASSERT_TRUE(loop.runUntil([&] { return fallbackStarts == 1; }));
  EXPECT_EQ(checkedTools, std::vector<std::string>{kTool});
  EXPECT_TRUE(said("File events cannot be watched with inotify"));
  ASSERT_TRUE(walks().walkEnded());

  test::writeFile(temp / "w/new.txt", "x");
  EXPECT_TRUE(loop.runUntil([&] { return waiting(temp / "w/new.txt"); }));
  test::writeFile(temp / "logs/KorvaneSentry-scan.log", "the monitor's own log is not queued");

  // Sleep and wake: the tool is stopped and started afresh; its check is not repeated.
  s.lifecycle().goingToSleep();
  EXPECT_FALSE(s.watching().fallbackWatching());
  s.lifecycle().wakingUp();
  ASSERT_TRUE(loop.runUntil([&] { return fallbackStarts == 2; }));
  EXPECT_EQ(checkedTools.size(), 1u);
  ASSERT_TRUE(walks().walkEnded());
  test::writeFile(temp / "w/after-wake.txt", "x");
  EXPECT_TRUE(loop.runUntil([&] { return waiting(temp / "w/after-wake.txt"); }));
}

TEST_F(Watching, RunningOutOfWatchesHandsEveryFolderToTheFallbackWatcher) {
  stream = "runs out";
  auto& s = sentry();
  ASSERT_TRUE(loop.runUntil([&] { return fallbackStarts == 1; }));
  EXPECT_EQ(streamStops, 1);
  EXPECT_FALSE(s.watching().streamRunning());
  EXPECT_TRUE(s.watching().fallbackWatching());
  ASSERT_EQ(core->notifications.size(), 1u);
  EXPECT_NE(core->notifications[0].find("fs.inotify.max_user_watches"), std::string::npos);
}

TEST_F(Watching, AFallbackToolThatMayNotRunIsSaidAndTheMonitorGoesOn) {
  stream = "cannot start";
  toolUsable = false;
  auto& s = sentry();
  ASSERT_TRUE(loop.runUntil([&] { return notified("FALLBACK_WATCHER_UNUSABLE"); }));
  EXPECT_EQ(fallbackStarts, 0);
  EXPECT_TRUE(s.state().watching);
  EXPECT_EQ(program.terminated, 0);
}

TEST_F(Watching, AFallbackToolThatEndsByItselfIsSaid) {
  stream = "cannot start";
  tool = temp / "dying-tool";
  test::writeFile(tool, "#!/bin/sh\nexit 1\n", 0755);
  sentry();
  ASSERT_TRUE(loop.runUntil([&] { return notified("FALLBACK_WATCHER_STOPPED"); }));
  EXPECT_TRUE(said("it ended with status 1"));
  EXPECT_FALSE(made->watching().fallbackWatching());
  EXPECT_TRUE(made->state().watching);
}

TEST_F(Watching, NewVolumesAreOfferedFromTheFirstStartOfWatchingUntilQuit) {
  prefs[keys::kSentryScanVolumes] = true;
  test::makeFolder(temp / "STICK");
  auto& s = sentry();
  EXPECT_TRUE(said("Watch for new volumes"));
  ASSERT_TRUE(mounts.handler);
  fs::MountEvent event;
  event.volume.mountPoint = temp / "STICK";
  event.volume.totalBytes = 64 << 20;
  event.volume.freeBytes = 32 << 20;
  mounts.handler({event});
  EXPECT_TRUE(waiting(temp / "STICK"));

  s.lifecycle().goingToSleep();
  s.lifecycle().wakingUp();
  EXPECT_EQ(mounts.subscriptions, 1);
  s.quit(QuitSender::Menu);
  EXPECT_FALSE(mounts.handler);
}

TEST_F(Watching, WithoutScanVolumesNoMountIsWatched) {
  sentry();
  EXPECT_EQ(mounts.subscriptions, 0);
}

TEST_F(Watching, UpdateChecksNeedTheSharedSetting) {
  sentry();
  EXPECT_TRUE(said("Sentry not allowed to check for Korvane updates"));
  EXPECT_FALSE(made->updates().dailyTimerRunning());
  loop.advance(10s);
  EXPECT_TRUE(updateCheck.feeds.empty());
}

TEST_F(Watching, AFoundVersionIsOfferedAndHandedToTheMainApplication) {
  prefs[selfupdate::kAutomaticChecksKey] = true;
  prefs["SelfUpdateFeedURL"] = "https://updates.example/korvane.xml";
  updateCheck.answer = true;
  auto& s = sentry();
  // A second start-up pass (after a definitions update) replaces the timers.
  s.clamdAlreadyRunning();
  loop.advance(4999ms);
  EXPECT_TRUE(updateCheck.feeds.empty());
  alerts.answerNext(kDefault);
  loop.advance(1ms);
  EXPECT_EQ(updateCheck.feeds, std::vector<std::string>{"https://updates.example/korvane.xml"});
  EXPECT_EQ(alerts.shown().back().title, strings::text("KORVANE_UPDATE_AVAILABLE_TITLE"));
  EXPECT_EQ(workspace.opened, std::vector<std::string>{"korvane://update"});
  // Recorded where the main application keeps it, not in the monitor's own domain.
  EXPECT_EQ(core->prefs.at(selfupdate::kLastCheckTimeKey), plist::Value(wallClock()));
  EXPECT_FALSE(core->ownPrefs.count(selfupdate::kLastCheckTimeKey));

  alerts.answerNext(kAlternate);
  loop.advance(86400s);
  EXPECT_EQ(updateCheck.feeds.size(), 2u) << "one daily timer";
  EXPECT_EQ(workspace.opened.size(), 1u);
  alerts.escapeNext();
  loop.advance(86400s);
  EXPECT_EQ(updateCheck.feeds.size(), 3u);
  EXPECT_EQ(workspace.opened.size(), 1u) << "Escape opens nothing";

  core->ownPrefs[selfupdate::kAutomaticChecksKey] = true;
  core->ownPrefs[selfupdate::kLastCheckTimeKey] = hoursAgo(48);  // as an older version left it
  s.quit(QuitSender::Menu);
  EXPECT_EQ(core->ownPrefs.count(selfupdate::kAutomaticChecksKey), 0u);
  EXPECT_EQ(core->ownPrefs.count(selfupdate::kLastCheckTimeKey), 0u);
  EXPECT_FALSE(s.updates().dailyTimerRunning());
}

TEST_F(Watching, TheMainApplicationsChecksPutTheMonitorsOffForADay) {
  prefs[selfupdate::kAutomaticChecksKey] = true;
  prefs[selfupdate::kLastCheckTimeKey] = hoursAgo(20);  // the main application checked
  auto& s = sentry();
  loop.advance(10s);
  EXPECT_TRUE(updateCheck.feeds.empty()) << "not again after start-up";
  loop.advance(4h - 10s);
  ASSERT_EQ(updateCheck.feeds.size(), 1u) << "a day after the main application's check";

  // The main application checks again 6 h later: the monitor's next is a day after that.
  loop.advance(6h);
  core->prefs[selfupdate::kLastCheckTimeKey] = plist::Value(wallClock());
  loop.advance(24h - 1ms);
  EXPECT_EQ(updateCheck.feeds.size(), 1u);
  loop.advance(1ms);
  EXPECT_EQ(updateCheck.feeds.size(), 2u);
  EXPECT_EQ(core->prefs.at(selfupdate::kLastCheckTimeKey), plist::Value(wallClock()));
  loop.advance(24h);
  EXPECT_EQ(updateCheck.feeds.size(), 3u);
  s.quit(QuitSender::Menu);
}

TEST_F(Watching, AnOlderVersionsOwnCopyOfTheRecordDoesNotHideTheSharedOne) {
  prefs[selfupdate::kAutomaticChecksKey] = true;
  prefs[selfupdate::kLastCheckTimeKey] = hoursAgo(20);     // the main application checked
  ownPrefs[selfupdate::kLastCheckTimeKey] = hoursAgo(48);  // as an older version left it
  auto& s = sentry();
  EXPECT_EQ(core->ownPrefs.count(selfupdate::kLastCheckTimeKey), 0u);
  loop.advance(10s);
  EXPECT_TRUE(updateCheck.feeds.empty()) << "the shared record tells of a check 20 hours ago";
  loop.advance(4h - 10s);
  EXPECT_EQ(updateCheck.feeds.size(), 1u);
  s.quit(QuitSender::Menu);
}

TEST(HeapRelease, WaitsUntilTheMonitorHasStayedIdle) {
  test::VirtualTimeRunLoop loop;
  bool idle = false;
  HeapRelease release(loop, [&] { return idle; });
  release.releaseSoon();
  loop.advance(HeapRelease::kAfterIdleFor);
  EXPECT_EQ(release.releases(), 0) << "still busy";
  EXPECT_TRUE(release.pending());
  idle = true;
  loop.advance(HeapRelease::kAfterIdleFor - 1ms);
  EXPECT_EQ(release.releases(), 0);
  release.releaseSoon();  // another burst ended: counted from its end
  loop.advance(HeapRelease::kAfterIdleFor - 1ms);
  EXPECT_EQ(release.releases(), 0);
  loop.advance(1ms);
  EXPECT_EQ(release.releases(), 1);
  EXPECT_FALSE(release.pending());
}
