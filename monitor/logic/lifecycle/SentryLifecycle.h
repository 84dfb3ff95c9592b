#pragma once
// The monitor's life: start-up gated on the engine and our clamd, the
// one-second clamd watchdog, definitions updates, sleep and wake, the session
// going to the background and coming back, restart on the main application's
// request, and quitting (which stops only the clamd the core started for us).
#include <chrono>
#include <optional>
#include <string>

#include "desktop/ports/Alerts.h"
#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/Workspace.h"
#include "monitor/logic/SentryCore.h"
#include "monitor/logic/SentryState.h"
#include "monitor/logic/lifecycle/PrefsHandOff.h"
#include "monitor/logic/lifecycle/SentryProgram.h"
#include "monitor/logic/status/StatusView.h"
#include "monitor/logic/watch/FolderWatching.h"
#include "platform/process/ExitStatus.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

// Who asked to quit: only the keyboard shortcut asks the user first.
enum class QuitSender { Shortcut, Menu, Notification, Signal, None };

struct LifecyclePorts {
  RunLoop& loop;
  SentryCore& core;
  SentryState& state;
  FolderWatching& watching;
  StatusView& status;
  desktop::Alerts& alerts;
  desktop::DistributedNotifications& notifications;
  desktop::Workspace& workspace;
  desktop::SystemFeedback& feedback;
  SentryProgram& program;
  std::function<void()> startupPassed = {};  // every pass of continueStartup (the update checks)
  std::function<void()> quitting = {};       // quit, before the program ends
};

class SentryLifecycle {
 public:
  static constexpr std::chrono::milliseconds kWatchdogInterval{1000};
  static constexpr std::chrono::milliseconds kEngineRecheckAfterUpdate{2000};
  // A clamd that would not start is tried again after this long (scans wait meanwhile).
  static constexpr std::chrono::milliseconds kClamdRetryAfterFailure{10000};
  static constexpr const char* kSender = "KorvaneSentry";

  explicit SentryLifecycle(LifecyclePorts ports);
  ~SentryLifecycle();
  SentryLifecycle(const SentryLifecycle&) = delete;
  SentryLifecycle& operator=(const SentryLifecycle&) = delete;

  void applicationDidFinishLaunching();
  void continueStartup();
  void checkClamd();
  void updateDefs();
  void launchKorvane();

  void engineNotFound();
  // No signature at all: asked once a run (update now, not now, open Korvane);
  // every answer keeps the monitor running, watching nothing until an engine
  // check finds definitions. After that it waits without asking.
  void needToUpdateDB();
  // An engine check passed: what its definitions are worth goes to the status.
  void engineFound();
  // The update asked for did not start (no network, not tried again).
  void updateDeclined();
  void clamdStarted();
  void clamdFailedToStart();
  void updateStarted();
  void updateFinishedWithStatus(const process::ExitStatus& status);

  void goingToSleep();
  void wakingUp();
  void sessionResignedActive();
  void sessionBecameActive();
  void powerOff();

  void restartSentry();
  void quit(QuitSender sender);
  void addRemoveFolders(std::function<void(bool posted)> done = {});
  void nothingToWatch();

  bool watchdogRunning() const { return clamdCheckTimer_ != 0; }
  PrefsHandOff& prefsHandOff() { return prefsHandOff_; }

 private:
  void startWatchdog();
  void stopWatchdog();
  int ask(const std::string& title, const std::string& defaultButton, const std::string& alternateButton,
          const std::string& message, std::optional<int> safeResult = std::nullopt, const char* otherButton = nullptr);
  void goOnWithoutDefinitions();
  void showDefinitionsNote();

  LifecyclePorts p_;
  PrefsHandOff prefsHandOff_;
  RunLoop::TimerId clamdCheckTimer_ = 0;
  RunLoop::TimerId engineRecheck_ = 0;
  RunLoop::TimerId clamdRetry_ = 0;
  bool clamdFailureSaid_ = false;
  bool definitionsAsked_ = false;
};

}  // namespace korvane::monitor
