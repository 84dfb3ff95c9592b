// The monitor's logic wired to the real desktop adapters on a private session
// bus: a stand-in logind's sleep and session changes, and the main
// application's requests as inter-process notifications.
#include "core/prefs/KVPreferenceKeys.h"
#include "desktop/DBusDistributedNotifications.h"
#include "desktop/LogindSessionEvents.h"
#include "desktop/QtRunLoop.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "tests/desktop/FakeLogind.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;
namespace names = desktop::notification_names;

namespace {

// Builds the monitor's delegate on the real run loop and notification adapter, with the other
// ports scripted, and takes it through its launch, so that a test begins with temp/w being
// watched.
struct SentryOnTheBus : ::testing::Test {
  SentryOnTheBus() {
    test::qtApp();
    test::makeFolder(temp / "w");
    sentry = std::make_unique<KorvaneSentry_AppDelegate>(
        SentryPorts{loop,
                    status,
                    alerts,
                    distributed,
                    workspace,
                    feedback,
                    program,
                    {temp.path(), "tester", temp / "private", 200ms}},
        [this](core::KVUtilsDelegate&) {
          // The delegate owns the core. The fixture keeps a plain pointer to script and check it,
          // which is valid only as long as sentry lives.
          auto scripted = std::make_unique<test::ScriptedCore>();
          core = scripted.get();
          // Stored before the core is handed over, so the launch already finds the one folder to
          // watch.
          core->prefs[core::keys::kSentryFolderArray] = plist::Array{
              plist::Dictionary{{"pathName", temp / "w"}, {"WatchSubdirs", true}}};
          return scripted;
        });
    sentry->applicationDidFinishLaunching();
    // Reported by the test, since the scripted core starts no clamd that could announce itself.
    sentry->clamdAlreadyRunning();
  }

  test::TempDir temp;
  desktop::QtRunLoop loop;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  desktop::DBusDistributedNotifications distributed;
  test::ScriptedWorkspace workspace;
  test::ScriptedFeedback feedback;
  test::ScriptedProgram program;
  test::ScriptedCore* core = nullptr;
  // Declared last and so destroyed first, while the loop, the ports and the folder it was built
  // from still exist.
  std::unique_ptr<KorvaneSentry_AppDelegate> sentry;
};

}  // namespace

TEST_F(SentryOnTheBus, SleepAndSessionSwitchesFromLogindReachTheMonitor) {
  test::FakeLogind logind;
  ASSERT_TRUE(logind.registered());
  desktop::LogindSessionEvents events(sentry->sessionEventHandlers(), QDBusConnection::sessionBus());
  ASSERT_TRUE(events.start());
  // The delay lock must be held before sleep is announced, or its release further down would prove
  // nothing.
  ASSERT_TRUE(test::spinUntil([&] { return events.holdsSleepDelay() && logind.lastLockHeld(); }));
  ASSERT_TRUE(sentry->state().watching);

  logind.prepareForSleep(true);
  ASSERT_TRUE(test::spinUntil([&] { return !sentry->state().watching; }));
  // Watching stopped before the system was let go to sleep.
  EXPECT_TRUE(test::spinUntil([&] { return !logind.lastLockHeld(); }));
  logind.prepareForSleep(false);
  ASSERT_TRUE(test::spinUntil([&] { return sentry->state().watching; }));
  // Sleep only pauses the watching; clamd is left running through it.
  EXPECT_EQ(core->count("quitClamd"), 0u);

  // Unlike sleep, an inactive session also shuts clamd down and stops the watchdog, and the return
  // of the session brings both back.
  logind.setActive(false);
  ASSERT_TRUE(test::spinUntil([&] { return core->count("quitClamd") == 1; }));
  EXPECT_FALSE(sentry->state().watching);
  EXPECT_FALSE(sentry->lifecycle().watchdogRunning());
  logind.setActive(true);
  ASSERT_TRUE(test::spinUntil([&] { return core->count("startClamd") == 1; }));
  EXPECT_TRUE(sentry->state().watching);
  EXPECT_TRUE(sentry->lifecycle().watchdogRunning());
}

TEST_F(SentryOnTheBus, TheMainApplicationAsksItToQuitAndHearsThatItHas) {
  // The main application: a connection of its own on the same bus.
  desktop::DBusDistributedNotifications mainApp(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "main-app"));
  std::vector<std::string> heard;
  // Observed before the request is posted, or the answer could pass while nobody listens.
  mainApp.observe(names::kSentryHasQuit,
                  [&](const std::string&, const std::string& sender) { heard.push_back(sender); });
  ASSERT_TRUE(mainApp.post(names::kSentryShouldQuit, "KorvaneMainApp"));
  // Both are waited for together, because the answer crosses the bus and may arrive after
  // terminate() was already called.
  ASSERT_TRUE(test::spinUntil([&] { return program.terminated == 1 && !heard.empty(); }));
  EXPECT_EQ(heard, std::vector<std::string>{"KorvaneSentry"});
  EXPECT_EQ(core->count("quitClamd"), 1u);
  // A request from the main application is carried out without asking the user.
  EXPECT_TRUE(alerts.shown().empty());
}
