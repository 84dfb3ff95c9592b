/*
 * Turns events from the engine, clamd, definitions updates, the power state and the user session
 * into changes of the shared SentryState and calls on the watching, status and core ports. A
 * start-up normally runs from applicationDidFinishLaunching() through the engine check to
 * clamdStarted(), whose continueStartup() starts watching and the watchdog. The flags in
 * SentryState carry decisions from one event to a later one, such as whether to resume watching
 * after sleep. quit() is the common way out, and its quitting flag turns late start-up events into
 * no-ops.
 */
#include "monitor/logic/lifecycle/SentryLifecycle.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

namespace names = desktop::notification_names;

SentryLifecycle::SentryLifecycle(LifecyclePorts ports)
    : p_(ports), prefsHandOff_(ports.loop, ports.workspace, ports.notifications, ports.feedback, ports.program) {}

SentryLifecycle::~SentryLifecycle() {
  stopWatchdog();
  // These timers' callbacks capture this, so none may stay pending once the object is gone.
  p_.loop.cancel(engineRecheck_);
  p_.loop.cancel(clamdRetry_);
}

int SentryLifecycle::ask(const std::string& title, const std::string& defaultButton, const std::string& alternateButton,
                         const std::string& message, std::optional<int> safeResult, const char* otherButton) {
  desktop::Alert alert;
  alert.safeResult = safeResult;
  alert.title = strings::text(title);
  alert.defaultButton = strings::text(defaultButton);
  alert.alternateButton = strings::text(alternateButton);
  alert.message = strings::text(message);
  if (otherButton != nullptr) alert.otherButton = strings::text(otherButton);
  return p_.alerts.runModal(alert);
}

void SentryLifecycle::applicationDidFinishLaunching() {
  p_.core.setup();
  p_.core.checkEngine();
  p_.notifications.observe(names::kSentryShouldRestart,
                           [this](const std::string&, const std::string&) { restartSentry(); });
  p_.notifications.observe(names::kSentryShouldQuit,
                           [this](const std::string&, const std::string&) { quit(QuitSender::Notification); });
  p_.state.startWatchingAfterSleep = false;
  p_.state.startWatchingAfterSessionSwitch = false;
}

void SentryLifecycle::continueStartup() {
  if (p_.state.quitting) return;
  showDefinitionsNote();
  // Tested before startingUp, which goOnWithoutDefinitions() has cleared by then; a start that had
  // to wait for definitions therefore skips the launch-time update below.
  if (p_.state.waitingForDefinitions) {
    // Definitions at last: watching starts as it would have at launch.
    p_.state.waitingForDefinitions = false;
    systemlog::write("the engine has definitions now: watching starts");
    p_.watching.startWatching();
    if (p_.state.quitting) return;
    p_.state.readyToScan = true;
  } else if (p_.state.startingUp) {
    p_.state.startingUp = false;
    p_.watching.startWatching();
    if (p_.state.quitting) return;  // nothing to watch, and the user chose to quit
    // With a launch-time update, readyToScan is not set in this pass. updateDeclined() sets it if
    // the update does not run; otherwise a later pass does, through the last branch, since
    // startingUp is now false.
    if (p_.core.preference(core::keys::kUpdateDefsOnLaunch).value_or(false).boolValue()) {
      updateDefs();
    } else {
      p_.state.readyToScan = true;
    }
  } else {
    p_.state.readyToScan = true;
  }
  if (p_.startupPassed) p_.startupPassed();
  startWatchdog();
  p_.status.stateChanged();
}

void SentryLifecycle::startWatchdog() {
  // Each pass of continueStartup() and each return of the session comes here, so the old timer is
  // cancelled first and a single one keeps ticking.
  stopWatchdog();
  clamdCheckTimer_ = p_.loop.startRepeatingTimer(kWatchdogInterval, [this] { checkClamd(); });
}

void SentryLifecycle::stopWatchdog() {
  if (clamdCheckTimer_ != 0) p_.loop.cancel(clamdCheckTimer_);
  clamdCheckTimer_ = 0;
}

void SentryLifecycle::checkClamd() {
  if (p_.state.relaunchingClamd) return;
  if (p_.core.isClamdRunning()) return;
  systemlog::write("clamd is not responding. Restart it...");
  p_.state.relaunchingClamd = true;
}

void SentryLifecycle::updateDefs() { p_.core.updateDefs(); }

void SentryLifecycle::launchKorvane() {
  if (!p_.workspace.launchSuiteProgram("korvane")) p_.feedback.beep();
}

void SentryLifecycle::engineNotFound() {
  const int answer = ask("SENTRY_ERROR", "LAUNCH_KORVANE", "QUIT_BUTTON", "ENGINE_NOT_FOUND");
  if (answer == desktop::alert_result::kDefault) launchKorvane();
  quit(QuitSender::None);
}

void SentryLifecycle::needToUpdateDB() {
  if (p_.state.quitting) return;
  const bool firstTime = !definitionsAsked_;
  definitionsAsked_ = true;
  // The state is settled before the question opens, and definitionsAsked_ is already set, so a
  // further call made while the alert is up neither asks again nor finds watching still on.
  goOnWithoutDefinitions();
  if (!firstTime) return;
  // Escape waits (the alternate); Quit stays in the menu.
  const int answer = ask("SENTRY_ERROR", "UPDATENOW_BUTTON", "NOT_NOW_BUTTON", "MISSING_DEFS",
                         desktop::alert_result::kAlternate, "LAUNCH_KORVANE");
  if (answer == desktop::alert_result::kDefault) updateDefs();
  if (answer == desktop::alert_result::kOther) launchKorvane();
}

void SentryLifecycle::goOnWithoutDefinitions() {
  if (p_.state.watching) p_.watching.stopWatching();
  // An engine check can report missing definitions repeatedly; the flag, still unset on the first
  // report, keeps the log to one line for each wait.
  if (!p_.state.waitingForDefinitions) systemlog::write("no virus definitions: not watching until there are some");
  p_.state.startingUp = false;
  p_.state.waitingForDefinitions = true;
  p_.state.readyToScan = false;
  showDefinitionsNote();
  p_.status.showImage(StatusImage::Default);
  p_.status.stateChanged();
}

void SentryLifecycle::engineFound() { showDefinitionsNote(); }

void SentryLifecycle::showDefinitionsNote() {
  const auto definitions = p_.core.definitions();
  if (definitions) p_.status.setDefinitionsNote(definitions->note());
}

void SentryLifecycle::updateDeclined() {
  p_.core.notify(strings::format("UPDATE_FAILED", {strings::text("UPDATE_REASON_NO_NETWORK")}));
  // A launch-time update that did not run: scans go on with the definitions in place.
  if (!p_.state.waitingForDefinitions && !p_.state.startingUp && !p_.core.updating()) p_.state.readyToScan = true;
  p_.status.stateChanged();
}

void SentryLifecycle::clamdStarted() {
  clamdFailureSaid_ = false;
  // Only a start that is no relaunch continues the start-up. The flag is cleared after this test,
  // because clearing it earlier would make every relaunch look like a first start.
  if (!p_.state.relaunchingClamd) continueStartup();
  p_.state.relaunchingClamd = false;
  p_.status.stateChanged();
}

void SentryLifecycle::clamdFailedToStart() {
  systemlog::write("clamdFailedToStart");
  // The user is told once for a row of failures; clamdStarted() resets the flag, so a failure
  // after a successful start is announced again.
  if (!clamdFailureSaid_) {
    clamdFailureSaid_ = true;
    p_.core.notify(strings::text("CLAMD_FAILED_TO_START"));
  }
  // Scans wait for clamd; try it again later instead of waiting for ever.
  if (p_.state.relaunchingClamd && clamdRetry_ == 0) {
    // While relaunchingClamd is set, checkClamd() returns at once. Clearing it after 10 seconds
    // lets the watchdog look at clamd again, and the test of clamdRetry_ keeps repeated failures
    // from stacking timers.
    clamdRetry_ = p_.loop.startTimer(kClamdRetryAfterFailure, [this] {
      clamdRetry_ = 0;
      p_.state.relaunchingClamd = false;
    });
  }
}

void SentryLifecycle::updateStarted() {
  p_.core.setUpdating(true);
  p_.state.readyToScan = false;
  p_.status.setAnimation(Animation::Updating);
  p_.status.stateChanged();
}

void SentryLifecycle::updateFinishedWithStatus(const process::ExitStatus& status) {
  p_.status.setAnimation(Animation::None);
  p_.status.showImage(p_.state.waitingForDefinitions ? StatusImage::Default : StatusImage::Watching);
  // A stop we asked for is no failure, however freshclam ended (it dies of the
  // SIGTERM); a signal we did not send (the out-of-memory killer) is a crash.
  // A failure says why in plain words; trying again is the user's choice.
  const core::FreshclamOutcome outcome = p_.core.lastUpdateOutcome().value_or(core::FreshclamOutcome::read(status, {}));
  const bool stopped = outcome.reason() == core::FreshclamOutcome::Reason::Stopped;
  if (!stopped) p_.core.notify(outcome.statusText());
  if (!outcome.succeeded() && !stopped) systemlog::write(outcome.consoleText());
  p_.core.setUpdating(false);
  // A second update ending within 2 seconds of the first replaces the pending check, so the engine
  // is checked once, 2 seconds after the later one.
  p_.loop.cancel(engineRecheck_);
  engineRecheck_ = p_.loop.startTimer(kEngineRecheckAfterUpdate, [this] {
    engineRecheck_ = 0;
    p_.core.checkEngine();
  });
  p_.status.stateChanged();
}

void SentryLifecycle::goingToSleep() {
  if (p_.state.watching) {
    p_.watching.stopWatching();
    // Set only when watching was really on, so waking does not start what was off before. If the
    // session is already in the background, watching is off, and waking leaves it off until the
    // session returns.
    p_.state.startWatchingAfterSleep = true;
  }
  systemlog::write("Nighty night!");
}

void SentryLifecycle::wakingUp() {
  systemlog::write("Wakey wakey!");
  if (p_.state.startWatchingAfterSleep) {
    p_.watching.startWatching();
    p_.state.startWatchingAfterSleep = false;
  }
}

void SentryLifecycle::sessionResignedActive() {
  if (p_.state.watching) {
    p_.watching.stopWatching();
    p_.state.startWatchingAfterSessionSwitch = true;
  }
  // The watchdog stops before clamd does; otherwise its next tick would take the intended stop for
  // a clamd that no longer responds.
  stopWatchdog();
  p_.core.quitClamd();
  systemlog::write("Stopping clamd for Fast User Switching");
}

void SentryLifecycle::sessionBecameActive() {
  systemlog::write("Restarting clamd after Fast User Switching");
  p_.core.startClamd();
  startWatchdog();
  if (p_.state.startWatchingAfterSessionSwitch) {
    p_.watching.startWatching();
    p_.state.startWatchingAfterSessionSwitch = false;
  }
}

void SentryLifecycle::powerOff() { p_.core.quitClamd(); }

void SentryLifecycle::restartSentry() {
  if (!p_.program.startRelauncher()) {
    systemlog::write("The monitor cannot restart itself: the relaunch helper did not start");
  }
  quit(QuitSender::None);
}

void SentryLifecycle::quit(QuitSender sender) {
  if (p_.state.quitting) return;
  if (sender == QuitSender::Shortcut) {
    // "NO" is the default and the safe answer: only "YES" quits.
    if (ask("REALLY_QUIT", "NO", "YES", "REALLY_QUIT_MESSAGE", desktop::alert_result::kDefault) !=
        desktop::alert_result::kAlternate)
      return;
  }
  // Set only after the question, so answering "NO" leaves the monitor as it was. From here a
  // second quit() returns at the top, including one caused by the calls below.
  p_.state.quitting = true;
  p_.watching.stopWatching();
  stopWatchdog();
  p_.core.quitClamd();
  if (p_.quitting) p_.quitting();
  // Observers go before the farewell is posted, so no restart or quit request is handled during
  // the last steps; terminate() comes last because it ends the program.
  p_.notifications.removeAllObservers();
  p_.notifications.post(names::kSentryHasQuit, kSender);
  p_.program.terminate();
}

void SentryLifecycle::addRemoveFolders(std::function<void(bool posted)> done) {
  prefsHandOff_.addRemoveFolders(std::move(done));
}

void SentryLifecycle::nothingToWatch() {
  const int answer = ask("SENTRY_ERROR", "OPEN_PREFS", "QUIT_BUTTON", "NOTHING_TO_WATCH_MESSAGE.");
  if (answer == desktop::alert_result::kDefault) {
    // Quit once the main application has been asked (or could not be).
    p_.state.quitting = true;
    // While the main application is being waited for, quitting is already true, so
    // continueStartup() does nothing and other calls of quit() return.
    addRemoveFolders([this](bool) {
      // Must be cleared first, or quit() would return at its own guard and the monitor would keep
      // running.
      p_.state.quitting = false;
      quit(QuitSender::None);
    });
    return;
  }
  quit(QuitSender::None);
}

}  // namespace korvane::monitor
