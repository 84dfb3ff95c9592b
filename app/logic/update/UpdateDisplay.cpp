/*
 * Carries a definitions update from its start to its result across the progress bar, console,
 * status line and commands. One ProgressState is kept, changed in place and passed on whole.
 * updateStarted() comes first, then messages and percentages, and updateFinishedWithStatus()
 * resets the bar, clears the updating flag and arms a one-shot timer for the engine check.
 */
#include "app/logic/update/UpdateDisplay.h"

#include "core/controller/KVUtils.h"
#include "platform/base/StringTable.h"

namespace korvane::app {

UpdateDisplay::UpdateDisplay(core::KVUtils& utils, RunLoop& mainThread, StatusLine& status, Console& console,
                             ProgressDisplay& progress, CommandStates& commands)
    : utils_(utils),
      mainThread_(mainThread),
      status_(status),
      console_(console),
      progress_(progress),
      commands_(commands) {}

UpdateDisplay::~UpdateDisplay() {
  // The timer's callback uses this object, so it must not outlive it.
  if (engineCheckTimer_ != 0) mainThread_.cancel(engineCheckTimer_);
}

void UpdateDisplay::updateStarted() {
  utils_.setUpdating(true);
  // In field order: from 0 to 100, standing at 0, not indeterminate, animating.
  state_ = ProgressState{0, 100, 0, false, true};
  progress_.setProgress(state_);
  const std::string starting = strings::text("UPDATE_STARTING");
  console_.appendToConsole(starting);
  status_.setStatus(starting);
  commands_.revalidateCommands();
}

void UpdateDisplay::updateProgressWithMessage(const std::string& message) { status_.setStatus(message); }

void UpdateDisplay::updateProgressWithPercentDone(double percent) {
  state_.value = percent;
  progress_.setProgress(state_);
}

std::string UpdateDisplay::statusTextFor(int status, bool stoppedByUser) {
  // The user's stop outranks the code: status 0 with stoppedByUser still reads as cancelled.
  if (stoppedByUser) return strings::text("UPDATE_CANCELLED");
  // As unsigned, a negative status matches none of the cases: -1 becomes 4294967295 and takes the
  // default, whose text is given the signed -1.
  switch (static_cast<unsigned>(status)) {
    case kAlreadyUpToDate: return strings::text("UPDATE_ALREADY");
    case kUpdated: return strings::text("UPDATE_COMPLETE");
    case kCancelled: return strings::text("UPDATE_CANCELLED");
    default: return strings::format("UPDATE_CRASHED", {status});
  }
}

void UpdateDisplay::updateFinishedWithStatus(int status, bool stoppedByUser) {
  console_.appendToConsole(strings::text("UPDATE_FINISHED"));
  const std::string text = statusTextFor(status, stoppedByUser);
  status_.setStatus(text);
  const auto code = static_cast<unsigned>(status);
  if (!stoppedByUser && (code == kAlreadyUpToDate || code == kUpdated)) {
    utils_.postToNotificationCenterWithTitle({}, text);
  }
  stopProgressBar();
  utils_.setUpdating(false);
  commands_.revalidateCommands();
  // A second update that ends within the delay replaces the pending check. Ends at 0 s and 1.5 s
  // give a single check, at 3.5 s.
  if (engineCheckTimer_ != 0) mainThread_.cancel(engineCheckTimer_);
  engineCheckTimer_ = mainThread_.startTimer(kEngineCheckDelay, [this] {
    // Cleared once fired, so neither the destructor nor a later update cancels a spent timer.
    engineCheckTimer_ = 0;
    utils_.checkEngine();
  });
}

void UpdateDisplay::stopProgressBar() {
  state_.indeterminate = false;
  state_.value = 0;
  state_.animating = false;
  progress_.setProgress(state_);
  progress_.restoreApplicationIcon();
}

}  // namespace korvane::app
