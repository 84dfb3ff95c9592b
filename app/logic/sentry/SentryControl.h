#pragma once
// The monitor as the main application controls it: start it (a running one
// only comes forward), ask it to quit or to restart over the session bus, know
// whether it runs (the menu's toggle), and the hand-shake that makes it quit
// before a relaunch of this program and start again afterwards.
#include <functional>
#include <optional>
#include <string>

#include "platform/threads/SerialWorker.h"
#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/Workspace.h"

namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

class SentryControl {
 public:
  static constexpr const char* kMainAppSender = "KorvaneMainApp";
  static constexpr const char* kSentryExecutable = "korvane-sentry";

  // workspace and notifications may be missing (no desktop, no session bus).
  // sentryExecutable: the monitor's executable name, beside ours.
  SentryControl(core::KVUtils& utils, RunLoop& mainThread, desktop::Workspace* workspace,
                desktop::DistributedNotifications* notifications, std::string sentryExecutable = kSentryExecutable);

  void openSentry();
  void stopSentry();
  void updateSentry();

  // The last answer of the process table, asked again by refresh (the menu
  // asks whenever it is about to show); none until the first answer.
  std::optional<bool> sentryRunning() const { return sentryRunning_; }
  void refresh(std::function<void(bool running)> answered = {});

  // The relaunch of this program (a new version was installed): with the
  // monitor running it is asked to quit first and relaunch runs once it has;
  // otherwise relaunch runs at once. postponed tells which happened.
  void relaunchAfterSentryQuit(std::function<void()> relaunch, std::function<void(bool postponed)> postponed = {});
  void sentryHasQuitCallback();
  bool waitingForSentryToQuit() const { return static_cast<bool>(postponedRelaunch_); }

 private:
  core::KVUtils& utils_;
  desktop::Workspace* workspace_;
  desktop::DistributedNotifications* notifications_;
  std::string sentryExecutable_;
  threads::SerialWorker processTable_;  // /proc is read off the main thread
  std::optional<bool> sentryRunning_;
  std::function<void()> postponedRelaunch_;
};

}  // namespace korvane::app
