/*
 * Drives a real KorvaneSentry_AppDelegate through launch, engine checks, updates, watchdog
 * restarts, session changes, folder watching and quitting, with scripted doubles around it. The
 * fixture hands the doubles to the delegate through SentryPorts; the tests then play the core's
 * part by calling callbacks such as clamdAlreadyRunning or updateFinishedWithStatus themselves,
 * and read what the doubles recorded. Timers run on virtual time, while the folder stream reports
 * from a thread in real time, so tests that touch files wait with advanceUntil. The core double is
 * made by the delegate's own factory, so `core` is usable only once sentry() has returned.
 */
#include "monitor/logic/status/SentryMenus.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/DeadMount.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <future>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;
namespace names = desktop::notification_names;
using desktop::alert_result::kAlternate;
using desktop::alert_result::kDefault;
using desktop::alert_result::kOther;

namespace {

// Gives the preference value for watched folders: one dictionary per path, in the order given,
// each with its subfolders included.
plist::Value folders(const std::vector<std::string>& paths) {
  plist::Array list;
  for (const auto& path : paths) list.push_back(plist::Dictionary{{"pathName", path}, {"WatchSubdirs", true}});
  return list;
}

struct Lifecycle : ::testing::Test {
  Lifecycle() {
    // The default watched folder has to exist before a delegate starts watching. "private" is not
    // made here; tests that need it on disk make it themselves.
    test::makeFolder(temp / "w");
    strings::setProgramTable("korvane-sentry");
  }

  // Builds a new delegate together with a new core double. A second call in one test destroys the
  // earlier delegate, so references to it must not be used again, but the other doubles keep what
  // they recorded. Set updateOnLaunch and walkAnswerWithin before the call, because they are read
  // during it.
  KorvaneSentry_AppDelegate& sentry(std::vector<std::string> watched = {}) {
    // An empty list means the default folder, so a test that wants nothing to watch must overwrite
    // the preference after this call.
    if (watched.empty()) watched = {temp / "w"};
    made = std::make_unique<KorvaneSentry_AppDelegate>(
        SentryPorts{loop, status, alerts, notifications, workspace, feedback, program, watchEnvironment(),
                    [this](std::size_t n) { watches = n; }},
        [this, watched](core::KVUtilsDelegate&) {
          auto scripted = std::make_unique<test::ScriptedCore>();
          // The delegate takes ownership of the double; this raw pointer only looks into it and is
          // valid as long as that delegate lives.
          core = scripted.get();
          core->prefs[core::keys::kSentryFolderArray] = folders(watched);
          core->prefs[core::keys::kUpdateDefsOnLaunch] = updateOnLaunch;
          return scripted;
        });
    return *made;
  }

  // The private folder lies beside "w", not in it, so what is written there is no change in the
  // default watched folder.
  FolderWatching::Environment watchEnvironment() const {
    FolderWatching::Environment environment{temp.path(), "tester", temp / "private", 500ms};
    environment.walkAnswerWithin = walkAnswerWithin;
    return environment;
  }

  // Launched, clamd confirmed, and the stream's watches set.
  KorvaneSentry_AppDelegate& running() {
    auto& s = sentry();
    s.applicationDidFinishLaunching();
    s.clamdAlreadyRunning();
    // Waiting here keeps a test from writing files before the stream can notice them. EXPECT is
    // used because ASSERT needs a function that returns void.
    EXPECT_TRUE(loop.runUntil([&] { return watches.has_value(); }));
    return s;
  }

  // Virtual time moves on while the stream's thread reports in real time.
  bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds realLimit = 10s) {
    // The limit is counted on the real clock, since virtual time says nothing about how long the
    // stream's thread has had to report.
    const auto end = std::chrono::steady_clock::now() + realLimit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      // Each round first lets the loop run what has arrived, then moves virtual time by 250 ms so
      // that timers waiting on it come due.
      loop.runUntil(done, 50ms);
      loop.advance(250ms);
    }
    // Asked once more, so a condition that came true in the last round counts even if the limit
    // has passed.
    return done();
  }

  test::TempDir temp;
  test::VirtualTimeRunLoop loop;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  test::ScriptedNotifications notifications;
  test::ScriptedWorkspace workspace;
  test::ScriptedFeedback feedback;
  test::ScriptedProgram program;
  bool updateOnLaunch = false;
  // How long a folder walk may wait for an answer; generous by default, and shortened by the test
  // with dead shares.
  std::chrono::milliseconds walkAnswerWithin = 10s;
  test::ScriptedCore* core = nullptr;
  // Empty until the watch count is first reported, which keeps "not set yet" apart from a count of
  // zero. sentry() does not reset it.
  std::optional<std::size_t> watches;
  // Declared last so that it is destroyed first, while the doubles it works with still exist.
  std::unique_ptr<KorvaneSentry_AppDelegate> made;
};

}  // namespace

TEST_F(Lifecycle, StartUpWaitsForOurClamdBeforeWatching) {
  auto& s = sentry();
  EXPECT_TRUE(s.useClamd());
  EXPECT_FALSE(s.wantScanStatusUpdates());
  EXPECT_TRUE(s.wantUpdatePercentages());
  s.applicationDidFinishLaunching();
  // Comparing the whole list also fixes the order, and shows that launching alone asks for no
  // update when updateOnLaunch is false.
  EXPECT_EQ(core->calls, (std::vector<std::string>{"setup", "checkEngine"}));
  EXPECT_TRUE(s.state().startingUp);
  EXPECT_FALSE(s.state().watching);

  s.clamdStarted();
  EXPECT_FALSE(s.state().startingUp);
  EXPECT_TRUE(s.state().watching);
  EXPECT_TRUE(s.state().readyToScan);
  EXPECT_TRUE(s.lifecycle().watchdogRunning());
  EXPECT_EQ(status.folders, (std::vector<std::string>{temp / "w"}));
}

TEST_F(Lifecycle, UpdateOnLaunchKeepsScansBackUntilTheEngineIsConfirmedAgain) {
  // Has to come before sentry(), whose factory copies it into the preferences.
  updateOnLaunch = true;
  auto& s = sentry();
  s.applicationDidFinishLaunching();
  s.clamdAlreadyRunning();
  EXPECT_EQ(core->count("updateDefs"), 1u);
  EXPECT_FALSE(s.state().readyToScan);

  s.updateStarted();
  EXPECT_TRUE(core->updating());
  EXPECT_EQ(status.animation, Animation::Updating);
  // Exit status 1 counts as a completed update, yet scans stay held back until the engine is
  // confirmed again.
  s.updateFinishedWithStatus(process::ExitStatus{process::ExitStatus::Kind::Exited, 1});
  EXPECT_FALSE(core->updating());
  EXPECT_EQ(status.animation, Animation::None);
  EXPECT_FALSE(s.state().readyToScan);
  // Pins the delay to the millisecond: the one check so far is from launch, after 1999 ms there is
  // still one, and at 2000 ms there are two.
  loop.advance(1999ms);
  EXPECT_EQ(core->count("checkEngine"), 1u);
  loop.advance(1ms);
  EXPECT_EQ(core->count("checkEngine"), 2u);
  s.clamdAlreadyRunning();
  EXPECT_TRUE(s.state().readyToScan);
}

TEST_F(Lifecycle, EachUpdateStatusHasItsNotification) {
  using Kind = process::ExitStatus::Kind;
  // Builds the expected text the way a failure is announced, with the reason's own text put into
  // UPDATE_FAILED.
  const auto failed = [](const char* reason) { return strings::format("UPDATE_FAILED", {strings::text(reason)}); };
  // SIGTERM appears twice on purpose: with the third member true nothing is said, without it the
  // same signal is a crash. The flag decides, not the signal number.
  const struct {
    process::ExitStatus status;
    std::vector<std::string> said;
  } rows[] = {{{Kind::Exited, 0}, {strings::text("UPDATE_ALREADY")}},
              {{Kind::Exited, 1}, {strings::text("UPDATE_COMPLETE")}},
              // freshclam's configuration error: said, not taken for a stop
              {{Kind::Exited, 9}, {failed("UPDATE_REASON_CONFIGURATION")}},
              {{Kind::Exited, 2}, {failed("UPDATE_REASON_OTHER")}},
              {{Kind::Exited, 52}, {failed("UPDATE_REASON_NO_NETWORK")}},
              // a stop we asked for, which freshclam dies of
              {{Kind::Signaled, SIGTERM, true}, {}},
              // the out-of-memory killer's SIGKILL is no stop
              {{Kind::Signaled, SIGKILL}, {failed("UPDATE_REASON_CRASHED")}},
              {{Kind::Signaled, SIGTERM}, {failed("UPDATE_REASON_CRASHED")}}};
  auto& s = running();
  for (const auto& row : rows) {
    // All rows share one delegate and core, so the notifications are cleared and the check count
    // is taken anew for each row.
    core->notifications.clear();
    const auto checks = core->count("checkEngine");
    s.updateFinishedWithStatus(row.status);
    const std::string what = std::to_string(row.status.code) + (row.status.signaled() ? " (signal)" : "");
    EXPECT_EQ(core->notifications, row.said) << what;
    // Each outcome, even the silent stop, must lead to exactly one new engine check after the
    // two-second delay.
    loop.advance(2000ms);
    EXPECT_EQ(core->count("checkEngine"), checks + 1) << "engine re-checked after status " << what;
  }
}

TEST_F(Lifecycle, TwoUpdatesLeaveOneWatchdog) {
  auto& s = running();
  for (int i = 0; i < 2; ++i) {
    s.updateStarted();
    s.updateFinishedWithStatus(process::ExitStatus{process::ExitStatus::Kind::Exited, 0});
    loop.advance(2000ms);
    // Confirming the engine after each update is the step at which a second watchdog could be
    // started beside the first.
    s.clamdAlreadyRunning();
  }
  const auto before = core->count("isClamdRunning");
  loop.advance(5000ms);
  // One watchdog asks once a second, so five seconds give five questions; two of them would give
  // ten.
  EXPECT_EQ(core->count("isClamdRunning"), before + 5);
}

TEST_F(Lifecycle, TheWatchdogRestartsClamdWithoutStartingUpAgain) {
  auto& s = running();
  core->clamdRunning = false;
  loop.advance(1000ms);
  EXPECT_TRUE(s.state().relaunchingClamd);
  // Counted after the tick that found clamd gone, so the next three seconds must add nothing.
  const auto asked = core->count("isClamdRunning");
  loop.advance(3000ms);
  EXPECT_EQ(core->count("isClamdRunning"), asked) << "no question while a restart is under way";

  s.clamdStarted();
  EXPECT_FALSE(s.state().relaunchingClamd);
  EXPECT_TRUE(s.state().watching);
  EXPECT_EQ(core->count("updateDefs"), 0u);
}

TEST_F(Lifecycle, AClamdThatWillNotStartIsSaidOnceAndTriedAgainLater) {
  auto& s = running();
  core->clamdRunning = false;
  loop.advance(1000ms);
  s.clamdFailedToStart();
  // A repeated failure report within the same attempt must not produce a second notification.
  s.clamdFailedToStart();
  EXPECT_EQ(core->notifications.size(), 1u);
  // The flag stays set after the failure, which keeps the watchdog from trying again before the
  // retry delay is over.
  EXPECT_TRUE(s.state().relaunchingClamd);
  loop.advance(SentryLifecycle::kClamdRetryAfterFailure);
  EXPECT_FALSE(s.state().relaunchingClamd);
  // Once the flag is cleared, the next watchdog tick finds clamd still not running and begins
  // another restart.
  loop.advance(1000ms);
  EXPECT_TRUE(s.state().relaunchingClamd);
}

TEST_F(Lifecycle, SwitchedOutTheSessionStopsClamdAndNothingRestartsItUntilItComesBack) {
  auto& s = running();
  auto handlers = s.sessionEventHandlers();
  handlers.sessionResignedActive();
  EXPECT_FALSE(s.state().watching);
  EXPECT_EQ(core->count("quitClamd"), 1u);
  const auto asked = core->count("isClamdRunning");
  // Ten seconds would bring ten questions if the watchdog were still running.
  loop.advance(10000ms);
  EXPECT_EQ(core->count("isClamdRunning"), asked);
  EXPECT_EQ(core->count("startClamd"), 0u);

  handlers.sessionBecameActive();
  // Coming back starts clamd at once, without waiting for a watchdog tick to miss it.
  EXPECT_EQ(core->count("startClamd"), 1u);
  EXPECT_TRUE(s.state().watching);
  loop.advance(1000ms);
  // Exactly one more question after one second: the watchdog is back, and there is only one.
  EXPECT_EQ(core->count("isClamdRunning"), asked + 1);
}

TEST_F(Lifecycle, SleepStopsWatchingAndWakingStartsItAgain) {
  auto& s = running();
  auto handlers = s.sessionEventHandlers();
  handlers.goingToSleep();
  EXPECT_FALSE(s.state().watching);
  // Sleep leaves clamd running, unlike switching the session out or powering off.
  EXPECT_EQ(core->count("quitClamd"), 0u);
  handlers.wakingUp();
  EXPECT_TRUE(s.state().watching);
  handlers.powerOff();
  EXPECT_EQ(core->count("quitClamd"), 1u);
}

TEST_F(Lifecycle, OnlyTheShortcutAsksBeforeQuitting) {
  auto& s = running();
  // The refusal is the default button and the consent the alternate one, so an answer of kDefault
  // must leave everything as it was.
  alerts.answerNext(kDefault);  // "NO"
  s.quit(QuitSender::Shortcut);
  EXPECT_EQ(program.terminated, 0);
  EXPECT_TRUE(s.state().watching);

  alerts.answerNext(kAlternate);  // "YES"
  s.quit(QuitSender::Shortcut);
  EXPECT_EQ(program.terminated, 1);
  EXPECT_FALSE(s.state().watching);
  EXPECT_FALSE(s.lifecycle().watchdogRunning());
  EXPECT_EQ(core->count("quitClamd"), 1u);
  // The whole list is compared, so the quit notice is posted once and nothing else was posted
  // since launch.
  EXPECT_EQ(notifications.posted,
            (std::vector<std::pair<std::string, std::string>>{{names::kSentryHasQuit, "KorvaneSentry"}}));
  // Quitting must also take back the observers, or a later notification would still reach a
  // delegate that has shut down.
  EXPECT_TRUE(notifications.observers.empty());
}

TEST_F(Lifecycle, EscapeOnReallyQuitKeepsTheMonitorRunning) {
  auto& s = running();
  // What Escape means depends on the alert: here it is the refusal, whereas in the start-up
  // questions it quits.
  alerts.escapeNext();
  s.quit(QuitSender::Shortcut);
  EXPECT_EQ(alerts.shown().back().title, strings::text("REALLY_QUIT"));
  EXPECT_EQ(program.terminated, 0);
  EXPECT_TRUE(s.state().watching);
  EXPECT_EQ(core->count("quitClamd"), 0u);
}

TEST_F(Lifecycle, EscapeOnTheStartUpQuestionsStartsNothing) {
  // Each asks "do this, or quit": Escape quits and does nothing else.
  for (const char* question : {"ENGINE_NOT_FOUND", "NOTHING_TO_WATCH_MESSAGE."}) {
    // These doubles outlive the delegate made in each round, so what the previous question left
    // must be cleared.
    workspace.launched.clear();
    notifications.posted.clear();
    program.terminated = 0;
    auto& s = sentry();
    const std::string which = question;
    if (which == "NOTHING_TO_WATCH_MESSAGE.") core->prefs[core::keys::kSentryFolderArray] = plist::Array{};
    // With the main application already present, a wrongly chosen "open preferences" would post
    // its request at once and be caught below.
    program.owners[identifiers::kApp] = true;
    s.applicationDidFinishLaunching();
    alerts.escapeNext();
    if (which == "ENGINE_NOT_FOUND") s.engineNotFound();
    if (which == "NOTHING_TO_WATCH_MESSAGE.") s.clamdAlreadyRunning();
    EXPECT_EQ(alerts.shown().back().message, strings::text(question));
    EXPECT_TRUE(workspace.launched.empty()) << question;
    EXPECT_EQ(core->count("updateDefs"), 0u) << question;
    // The list need not be empty, since quitting posts its own notice; only the request to open
    // the preferences is ruled out.
    for (const auto& [name, sender] : notifications.posted) EXPECT_NE(name, names::kShouldOpenPrefs) << question;
    EXPECT_EQ(program.terminated, 1) << question;
  }
}

TEST_F(Lifecycle, TheMainApplicationCanMakeItQuitOrRestart) {
  running();
  notifications.deliver(names::kSentryShouldQuit);
  EXPECT_EQ(program.terminated, 1);
  EXPECT_EQ(program.relaunchers, 0);
  // Unlike the shortcut, a request from the main application is carried out without a question.
  EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(Lifecycle, RestartStartsTheHelperAndQuits) {
  running();
  notifications.deliver(names::kSentryShouldRestart);
  EXPECT_EQ(program.relaunchers, 1);
  EXPECT_EQ(program.terminated, 1);
}

TEST_F(Lifecycle, AddRemoveFoldersWaitsForTheMainApplicationWithoutBlocking) {
  auto& s = running();
  s.addRemoveFolders();
  EXPECT_EQ(workspace.launched, std::vector<std::string>{"korvane"});
  // The call has returned although the main application owns no name yet; until it does, nothing
  // may be posted.
  loop.advance(3000ms);
  EXPECT_TRUE(notifications.posted.empty());
  program.owners[identifiers::kApp] = true;
  // A single 250 ms step after the name appears is enough for the waiting timer to notice it.
  loop.advance(250ms);
  EXPECT_EQ(notifications.posted,
            (std::vector<std::pair<std::string, std::string>>{{names::kShouldOpenPrefs, "KorvaneSentry"}}));
  // The timer that waited for the main application must be gone once its request is posted.
  EXPECT_EQ(loop.activeTimers(), 2u) << "the dispatcher's and the watchdog's";
}

TEST_F(Lifecycle, AddRemoveFoldersGivesUpAfterThirtySeconds) {
  auto& s = running();
  s.addRemoveFolders();
  // 29 s without a beep and one more second with it place the limit at 30 s.
  loop.advance(29000ms);
  EXPECT_EQ(feedback.beeps, 0);
  loop.advance(1000ms);
  EXPECT_EQ(feedback.beeps, 1);
  // An application that turns up after the wait was given up must not receive the old request.
  program.owners[identifiers::kApp] = true;
  loop.advance(5000ms);
  EXPECT_TRUE(notifications.posted.empty());

  // A launch that fails beeps at once instead of waiting; the count goes from 1 to 2 because it is
  // never reset.
  workspace.launchSucceeds = false;
  program.owners.clear();
  s.addRemoveFolders();
  EXPECT_EQ(feedback.beeps, 2);
}

TEST_F(Lifecycle, NothingToWatchAsksAndQuitsEitherWay) {
  auto& s = sentry();
  // Overwritten after sentry(), because an empty argument there would bring back the default
  // folder.
  core->prefs[core::keys::kSentryFolderArray] = plist::Array{};
  s.applicationDidFinishLaunching();
  alerts.answerNext(kAlternate);  // "QUIT"
  s.clamdAlreadyRunning();
  EXPECT_FALSE(s.state().watching);
  EXPECT_EQ(program.terminated, 1);
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].message, strings::text("NOTHING_TO_WATCH_MESSAGE."));
}

TEST_F(Lifecycle, NothingToWatchCanOpenThePreferencesFirst) {
  auto& s = sentry();
  core->prefs[core::keys::kSentryFolderArray] = plist::Array{};
  program.owners[identifiers::kApp] = true;
  s.applicationDidFinishLaunching();
  alerts.answerNext(kDefault);  // "OPEN_PREFS"
  s.clamdAlreadyRunning();
  // The request for the preferences must come first in the list, ahead of the notice that the
  // monitor has quit.
  EXPECT_EQ(notifications.posted.at(0).first, names::kShouldOpenPrefs);
  EXPECT_EQ(program.terminated, 1);
  EXPECT_FALSE(s.state().readyToScan);
}

TEST_F(Lifecycle, AFileWrittenInAWatchedFolderReachesTheCoreAsABatch) {
  auto& s = running();
  // "w" has no subfolders at this point, so it needs a single watch.
  EXPECT_EQ(*watches, 1u);
  test::writeFile(temp / "w/new.bin", "payload");
  test::makeFolder(temp / "private");
  ASSERT_TRUE(advanceUntil([&] { return !core->scans.empty(); }));
  EXPECT_EQ(core->scans[0], std::vector<std::string>{temp / "w/new.bin"});
  EXPECT_TRUE(s.core().scanning());
}

TEST_F(Lifecycle, NothingOfOursIsQueuedFromAWatchedFolderThatHoldsIt) {
  test::makeFolder(temp / "w/Quarantine");
  test::makeFolder(temp / "private");
  auto& s = sentry();
  // Set between creating the delegate and launching it, so both paths are known before watching
  // starts.
  core->quarantine = temp / "w/Quarantine";
  core->scanLog = temp / "w/KorvaneSentry-scan.log";
  s.applicationDidFinishLaunching();
  s.clamdAlreadyRunning();
  ASSERT_TRUE(loop.runUntil([&] { return watches.has_value(); }));

  test::writeFile(temp / "w/Quarantine/moved-here.exe", "q");
  test::writeFile(temp / "w/KorvaneSentry-scan.log", "log line\n");
  // Shares the prefix "Quarantine" with the excluded folder but lies beside it, so a plain
  // comparison of leading characters would wrongly drop it. It is written last, after the two
  // files that must not appear.
  test::writeFile(temp / "w/Quarantine-notes.txt", "n");
  ASSERT_TRUE(advanceUntil([&] { return !core->scans.empty(); }));
  EXPECT_EQ(core->scans[0], std::vector<std::string>{temp / "w/Quarantine-notes.txt"});
}

TEST_F(Lifecycle, AWatchedFolderRemovedWhileWatchedIsSaid) {
  auto& s = running();
  // rmdir removes only an empty folder, which "w" still is here.
  ASSERT_EQ(rmdir((temp / "w").c_str()), 0);
  ASSERT_TRUE(advanceUntil([&] { return !core->notifications.empty(); }));
  EXPECT_NE(core->notifications[0].find(temp / "w"), std::string::npos) << core->notifications[0];
  // Losing even the only watched folder is reported but does not end watching.
  EXPECT_TRUE(s.state().watching);
}

TEST_F(Lifecycle, TheEngineAndDefinitionsAlertsLeadWhereTheirButtonsSay) {
  const struct {
    bool engineMissing;
    int answer;
    std::size_t launches, updates;
    int terminated;
  } rows[] = {
      {true, kDefault, 1, 0, 1},     // LAUNCH_KORVANE, then quit
      {true, kAlternate, 0, 0, 1},   // QUIT_BUTTON
      {false, kDefault, 0, 1, 0},    // UPDATENOW_BUTTON
      {false, kAlternate, 0, 0, 0},  // NOT_NOW_BUTTON (Escape): it runs on, watching nothing
      {false, kOther, 1, 0, 0},      // LAUNCH_KORVANE, and it runs on
  };
  for (const auto& row : rows) {
    // Launches and terminations pile up in the fixture's doubles, while the updateDefs count
    // starts at zero with each new core.
    workspace.launched.clear();
    program.terminated = 0;
    auto& s = sentry();
    s.applicationDidFinishLaunching();
    alerts.answerNext(row.answer);
    if (row.engineMissing) {
      s.engineNotFound();
    } else {
      s.needToUpdateDB();
    }
    EXPECT_EQ(workspace.launched.size(), row.launches) << row.engineMissing << row.answer;
    EXPECT_EQ(core->count("updateDefs"), row.updates) << row.engineMissing << row.answer;
    EXPECT_EQ(program.terminated, row.terminated) << row.engineMissing << row.answer;
    EXPECT_EQ(alerts.shown().back().message, strings::text(row.engineMissing ? "ENGINE_NOT_FOUND" : "MISSING_DEFS"));
  }
}

// No signature at all: asked once; the monitor runs on, says it does not watch,
// keeps its menu (Update) usable, and starts watching once a check finds some.
TEST_F(Lifecycle, WithoutDefinitionsItRunsOnWatchingNothingUntilThereAreSome) {
  auto& s = sentry();
  s.applicationDidFinishLaunching();
  alerts.escapeNext();
  s.needToUpdateDB();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown().back().alternateButton, strings::text("NOT_NOW_BUTTON"));
  EXPECT_EQ(program.terminated, 0);
  EXPECT_FALSE(s.state().startingUp);
  EXPECT_TRUE(s.state().waitingForDefinitions);
  EXPECT_FALSE(s.state().watching);
  EXPECT_FALSE(s.state().readyToScan);
  MenuState menu;
  // Only this flag is carried into the menu state, so the Update item depends on start-up having
  // ended although no definitions were found.
  menu.startingUp = s.state().startingUp;
  EXPECT_TRUE(SentryMenus::enabled(SentryCommand::UpdateDefs, menu));
  // An update that failed and the check after it: no question again.
  s.updateStarted();
  s.updateFinishedWithStatus(process::ExitStatus{process::ExitStatus::Kind::Exited, 11});
  // Lets the engine check that follows an update come due; the next line supplies its result.
  loop.advance(2000ms);
  s.needToUpdateDB();
  EXPECT_EQ(alerts.shown().size(), 1u);
  EXPECT_FALSE(s.state().watching);
  // Definitions at last (an engine check passed, clamd answers): watching starts.
  s.clamdAlreadyRunning();
  EXPECT_TRUE(loop.runUntil([&] { return watches.has_value(); }));
  EXPECT_TRUE(s.state().watching);
  EXPECT_TRUE(s.state().readyToScan);
  EXPECT_FALSE(s.state().waitingForDefinitions);
}

// A share whose server is gone, inside a watched folder and as a watched folder
// of its own: files elsewhere are still scanned, and quitting does not wait.
TEST_F(Lifecycle, AShareThatNeverAnswersHoldsUpNeitherWatchingNorQuitting) {
  std::string why;
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // Keeps the dead mounts out of the rest of the system.
  if (!test::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
  test::makeFolder(temp / "w/share");
  test::makeFolder(temp / "net");
  test::DeadMount inside(temp / "w/share");
  test::DeadMount beside(temp / "net");
  if (!inside.mounted() || !beside.mounted()) GTEST_SKIP() << inside.reason() << beside.reason();
  // Must precede sentry(), which reads it; with two dead shares the default would make the test
  // wait far longer.
  walkAnswerWithin = 300ms;
  auto& s = sentry({temp / "net", temp / "w"});
  s.applicationDidFinishLaunching();
  s.clamdAlreadyRunning();
  ASSERT_TRUE(loop.runUntil([&] { return watches.has_value(); }, 30s));
  EXPECT_EQ(*watches, 1u) << "w alone: the share inside is another volume, the one beside is given up";
  test::writeFile(temp / "w/new.bin", "payload");
  ASSERT_TRUE(advanceUntil([&] { return !core->scans.empty(); }));
  EXPECT_EQ(core->scans[0], std::vector<std::string>{temp / "w/new.bin"});

  // Runs on another thread so that a quit stuck on a dead share can be timed instead of hanging
  // the test.
  auto quitting = std::async(std::launch::async, [&] { s.quit(QuitSender::Menu); });
  const bool returned = quitting.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  // Both shares are released before get(): a quit still blocked on one could otherwise never
  // return, and get() would wait with it.
  inside.release();
  beside.release();
  quitting.get();
  EXPECT_TRUE(returned) << "quitting waited for the dead share";
  EXPECT_EQ(program.terminated, 1);
}

// A stick mounted on a folder made inside a watched folder (as under
// /media/USER), with "SentryScanVolumes" off: the new folder is no way around
// the volume rules, and what else changed is scanned.
TEST_F(Lifecycle, AVolumeMountedInsideAWatchedFolderIsNotScannedWithoutAsking) {
  std::string why;
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (!test::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
  // Watching begins before the mount, so the volume arrives as a change inside a folder that is
  // already watched.
  running();
  test::makeFolder(temp / "w/STICK");
  ASSERT_EQ(mount("korvane-test", (temp / "w/STICK").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  test::writeFile(temp / "w/STICK/on-the-stick.bin", "s");
  test::writeFile(temp / "w/beside.bin", "b");
  ASSERT_TRUE(advanceUntil([&] { return !core->scans.empty(); }));
  // Detached before the fixture removes its folder, since a mount point cannot be deleted while
  // something is mounted on it.
  umount2((temp / "w/STICK").c_str(), MNT_DETACH);
  // Checks each batch, not just the first, since a file from the stick could also turn up in a
  // later one.
  for (const auto& batch : core->scans)
    for (const auto& path : batch) EXPECT_EQ(path.find(temp / "w/STICK"), std::string::npos) << path;
  EXPECT_NE(std::find(core->scans[0].begin(), core->scans[0].end(), temp / "w/beside.bin"), core->scans[0].end());
}
