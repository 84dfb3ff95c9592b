/*
 * Starts the monitor through the workspace and steers it by notifications, while the question
 * whether it runs goes to a worker. Start, stop and restart requests change no state here;
 * sentryRunning_ changes only when refresh gets its answer. For a relaunch, postponedRelaunch_
 * holds the callback until the monitor is found absent or reports that it has quit, and an empty
 * one means that no relaunch is waiting.
 */
#include "app/logic/sentry/SentryControl.h"

#include "core/controller/KVUtils.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/sentry/SentryProcesses.h"
#include "platform/base/SystemLog.h"

namespace korvane::app {
namespace names = desktop::notification_names;

SentryControl::SentryControl(core::KVUtils& utils, RunLoop& mainThread, desktop::Workspace* workspace,
                             desktop::DistributedNotifications* notifications, std::string sentryExecutable)
    : utils_(utils),
      workspace_(workspace),
      notifications_(notifications),
      sentryExecutable_(std::move(sentryExecutable)),
      processTable_(mainThread) {}

void SentryControl::openSentry() {
  if (workspace_ && !workspace_->launchSuiteProgram(sentryExecutable_)) {
    systemlog::write("the monitor could not be started");
  }
}

void SentryControl::stopSentry() {
  if (notifications_) notifications_->post(names::kSentryShouldQuit, kMainAppSender);
}

void SentryControl::updateSentry() {
  if (notifications_) notifications_->post(names::kSentryShouldRestart, kMainAppSender);
}

void SentryControl::refresh(std::function<void(bool running)> answered) {
  processTable_.run<bool>([name = sentryExecutable_] { return core::SentryProcesses::isSentryRunning(name); },
                          [this, answered = std::move(answered)](bool running) {
                            sentryRunning_ = running;
                            if (answered) answered(running);
                          });
}

void SentryControl::relaunchAfterSentryQuit(std::function<void()> relaunch, std::function<void(bool)> postponed) {
  // Stored before the check, so waitingForSentryToQuit() is already true while the answer is
  // pending; a second call replaces the callback of the first.
  postponedRelaunch_ = std::move(relaunch);
  processTable_.run<bool>([name = sentryExecutable_] { return core::SentryProcesses::checkIfRunningApplication(name); },
                          [this, postponed = std::move(postponed)](bool running) {
                            // Without a session bus the monitor cannot be asked to quit, so
                            // relaunch runs at once even if it is running.
                            if (!running || notifications_ == nullptr) {
                              auto now = std::move(postponedRelaunch_);
                              postponedRelaunch_ = nullptr;
                              if (postponed) postponed(false);
                              if (now) now();
                              return;
                            }
                            // The observer is in place before the request goes out, so a quick
                            // reply is not missed.
                            notifications_->observe(
                                names::kSentryHasQuit,
                                [this](const std::string&, const std::string&) { sentryHasQuitCallback(); });
                            notifications_->post(names::kSentryShouldQuit, kMainAppSender);
                            if (postponed) postponed(true);
                          });
}

void SentryControl::sentryHasQuitCallback() {
  if (!postponedRelaunch_) return;  // heard outside the hand-shake
  // The mark is stored and synced first, because relaunch() may end this process.
  utils_.setPreference(plist::Value(true), core::keys::kSentryDidQuitForUpdate);
  utils_.syncPrefs();
  if (notifications_) notifications_->removeAllObservers();
  // Cleared before the call, so a repeated notice stops at the check above and relaunch runs once.
  auto relaunch = std::move(postponedRelaunch_);
  postponedRelaunch_ = nullptr;
  relaunch();
}

}  // namespace korvane::app
