// The monitor on the real core, engine and clamd while inotify cannot be
// used: the fallback watcher's tool sees an infected file written into a
// watched folder, and its detection reaches the monitor's scan log.
#include "core/controller/KVUtils.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "monitor/logic/KVUtilsSentryCore.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "platform/base/Identifiers.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/UserDefaults.h"
#include "platform/runloop/EventLoop.h"
#include "tests/monitor/ProgramProcesses.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/monitor/WalkProbe.h"
#include "tests/support/PrivateXdgHome.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;

namespace {

// The real tool from the build, not a double: the test covers its start and its reports as well.
const std::string kTool = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-treewatch";

// A source whose start fails, which is how the monitor learns that inotify cannot be used and
// turns to the fallback.
class NoInotify final : public fsevents::FileEventSource {
 public:
  bool start() override { return false; }
  void stop() override {}
};

}  // namespace

TEST(SentryFallbackEngine, AnInfectedFileSeenByTheFallbackWatcherIsScannedThroughOurClamd) {
  test::TempDir temp;
  test::PrivateXdgHome xdg(temp.path());
  // The subfolder is there before the tool's first walk, so the infected file later is the one new
  // thing in it.
  test::makeFolder(temp / "watched/sub");
  test::TestEngine engine(temp / "data/korvane/engine");
  engine.answerVersionWith(test::TestEngine::kVersionLine);
  prefs::UserDefaults shared(identifiers::kApp);
  shared.set(core::keys::kSentryFolderArray,
             plist::Array{plist::Dictionary{{"pathName", temp / "watched"}, {"WatchSubdirs", true}}});
  ASSERT_FALSE(shared.synchronize().has_value());
  // Drops the log lines, as this test goes by flags and the scan log instead. The earlier sink is
  // kept to be put back at the end.
  const auto previous = systemlog::setSink([](std::string_view) {});

  EventLoop loop;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  test::ScriptedNotifications notifications;
  test::ScriptedWorkspace workspace;
  test::ScriptedFeedback feedback;
  test::ScriptedProgram program;
  FolderWatching::Environment environment{temp.path(), "tester", temp / "runtime/korvane", 300ms, kTool, 100ms};
  // Replaces just the making of the stream; the rest of the folder watching stays real.
  environment.makeStream = [](RunLoop&, fsevents::EventStream::Options, fsevents::EventStream::Handlers) {
    return std::make_unique<NoInotify>();
  };
  bool fallbackStarted = false;
  SentryPorts ports{loop, status, alerts, notifications, workspace, feedback, program, environment};
  // Being ready to scan does not tell which watcher is at work, so this flag is awaited too;
  // without it the test could go on before the fallback runs.
  ports.fallbackStarted = [&] { fallbackStarted = true; };
  // The monitor is created last because it works with the loop and the doubles above, which must
  // outlive it.
  auto sentry = std::make_unique<KorvaneSentry_AppDelegate>(ports, [&](core::KVUtilsDelegate& delegate) {
    core::KVUtils::Environment core;
    core.programIdentifier = identifiers::kSentry;
    core.application = {"korvane-sentry", "0.1.0"};
    core.alerts = &alerts;
    core.systemVersionFile = temp / "no-SystemVersion.plist";
    core.systemCandidates = {};
    return std::make_unique<KVUtilsSentryCore>(std::make_unique<core::KVUtils>(delegate, loop, std::move(core)));
  });
  sentry->applicationDidFinishLaunching();
  ASSERT_TRUE(loop.runUntil([&] { return sentry->state().readyToScan && fallbackStarted; }, 90s));
  // The tool's first walk takes note of what is there; a probe shows it has ended.
  std::size_t probeReports = 0;
  const std::string probe = temp / "watched/probe";
  // The counter answers how often the probe has been queued so far. Taking it off the waiting list
  // lets the next sighting count anew: queued, not queued, queued gives 1, 1, 2. The last argument
  // has the probe wait by turning this loop, without which no report would come in.
  test::WalkProbe walks(
      probe,
      [&] {
        const bool queued = sentry->dispatcher().waitingList().count(probe) > 0;
        if (queued) sentry->dispatcher().removeFromWaitingList(probe);
        return probeReports += queued ? 1 : 0;
      },
      [&](const std::function<bool()>& done, std::chrono::milliseconds limit) { return loop.runUntil(done, limit); });
  // A file written during the first walk could be noted as already there and not be reported, so
  // the infected one has to wait for this.
  ASSERT_TRUE(walks.walkEnded());

  // Lies one level down, so it also needs the WatchSubdirs setting to be passed on to the tool.
  test::TestEngine::writeInfectedFile(temp / "watched/sub/seen-by-walking.bin");
  const std::string scanLog = temp / "state/korvane/KorvaneSentry-scan.log";
  EXPECT_TRUE(loop.runUntil(
      [&] { return test::readFile(scanLog).find("seen-by-walking.bin: Korvane.Test.Pattern") != std::string::npos; },
      60s))
      << test::readFile(scanLog);

  // The monitor is told to quit and destroyed before the sink changes back, so its last lines are
  // still dropped. The loop is not turned again after that, so clamd may not have ended yet and is
  // killed last.
  sentry->quit(QuitSender::Menu);
  sentry.reset();
  systemlog::setSink(previous);
  test::killOurClamd(engine.clamdConfig());
}
