/*
 * Shows a definitions update in the status line, the console and the progress display.
 * updateStarted resets the shared state_ and phrase_, the two progress methods change them as the
 * update reports, and updateFinishedWithStatus shows the result, clears the bar and schedules an
 * engine check. updateDeclined covers an update that never started, so it leaves the progress
 * state alone.
 */
#include "app/logic/update/UpdateDisplay.h"

#include "core/controller/KVUtils.h"
#include "core/update/FreshclamProgress.h"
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
  // The timer's callback uses this object, so it must not fire after destruction.
  if (engineCheckTimer_ != 0) mainThread_.cancel(engineCheckTimer_);
}

void UpdateDisplay::updateStarted() {
  utils_.setUpdating(true);
  state_ = ProgressState{0, 100, 0, false, true};
  // Without this, a first phrase equal to the last one of the previous update would be taken for a
  // repeat and not shown.
  phrase_.clear();
  lastFailure_.clear();
  progress_.setProgress(state_);
  const std::string starting = strings::text("UPDATE_STARTING");
  console_.appendToConsole(starting);
  status_.setStatus(starting);
  commands_.revalidateCommands();
}

void UpdateDisplay::updateProgressWithMessage(const std::string& message) {
  const auto phrase = core::FreshclamProgress::phraseFor(message);
  // Messages that yield no phrase, or the phrase already shown, leave the status line as it is.
  if (!phrase || *phrase == phrase_) return;
  phrase_ = *phrase;
  status_.setStatus(core::FreshclamProgress::statusLine(state_.value, phrase_));
}

void UpdateDisplay::updateProgressWithPercentDone(double percent) {
  // Compared in whole percents, before state_ is overwritten: 41.2 to 41.9 moves only the bar,
  // 41.9 to 42.0 rewrites the text too. At 100 the text is left for updateFinishedWithStatus to
  // replace.
  const bool changed = static_cast<int>(percent) != static_cast<int>(state_.value);
  state_.value = percent;
  progress_.setProgress(state_);
  if (changed && percent < 100) status_.setStatus(core::FreshclamProgress::statusLine(percent, phrase_));
}

std::string UpdateDisplay::statusTextFor(int status, bool stoppedByUser) {
  process::ExitStatus exit{process::ExitStatus::Kind::Exited, status};
  exit.stopRequested = stoppedByUser;
  return core::FreshclamOutcome::read(exit, {}).statusText();
}

void UpdateDisplay::updateFinishedWithStatus(int status, bool stoppedByUser) {
  console_.appendToConsole(strings::text("UPDATE_FINISHED"));
  process::ExitStatus exit{process::ExitStatus::Kind::Exited, status};
  exit.stopRequested = stoppedByUser;
  // The recorded outcome wins when there is one; status and stoppedByUser only matter as the
  // fallback.
  const core::FreshclamOutcome outcome = utils_.lastUpdateOutcome().value_or(core::FreshclamOutcome::read(exit, {}));
  const std::string text = outcome.statusText();
  status_.setStatus(text);
  if (!outcome.succeeded()) console_.appendToConsole(outcome.consoleText());
  // A stop by the user is not a failure, so it leaves lastFailure_ empty just as success does.
  lastFailure_ = outcome.succeeded() || outcome.reason() == core::FreshclamOutcome::Reason::Stopped ? std::string()
                                                                                                    : text;
  if (outcome.succeeded()) utils_.postToNotificationCenterWithTitle({}, text);
  stopProgressBar();
  // Must come before revalidateCommands, so that the commands are judged with the update over.
  utils_.setUpdating(false);
  commands_.revalidateCommands();
  // Replaces a check still pending from an earlier update, so two updates ending close together
  // lead to one check.
  if (engineCheckTimer_ != 0) mainThread_.cancel(engineCheckTimer_);
  engineCheckTimer_ = mainThread_.startTimer(kEngineCheckDelay, [this] {
    // The timer has fired, so its id is forgotten before the check; otherwise the destructor or
    // the next update would cancel a spent id.
    engineCheckTimer_ = 0;
    utils_.checkEngine();
  });
}

void UpdateDisplay::updateDeclined() {
  lastFailure_ = strings::format("UPDATE_FAILED", {strings::text("UPDATE_REASON_NO_NETWORK")});
  status_.setStatus(lastFailure_);
  console_.appendToConsole(lastFailure_ + "\n" + strings::format("UPDATE_ADVICE_NO_NETWORK", {std::string()}) + "\n");
  commands_.revalidateCommands();
}

void UpdateDisplay::stopProgressBar() {
  state_.indeterminate = false;
  state_.value = 0;
  state_.animating = false;
  // Sent once, after the three fields are changed, so the display never gets a half-reset state.
  progress_.setProgress(state_);
  progress_.restoreApplicationIcon();
}

}  // namespace korvane::app
