#pragma once
// How a definitions update is shown: the progress bar from 0 to 100, a
// percentage and a phrase in the status line (never freshclam's raw lines),
// the result in the console (why it failed, in plain words), the status line
// ("Update failed: ...") and, for a finished update, a desktop notification;
// and a fresh engine check two seconds after every update, whatever it ended
// with. Trying again is the user's choice.
#include <chrono>

#include "app/logic/views/CommandStates.h"
#include "app/logic/views/Console.h"
#include "app/logic/views/ProgressDisplay.h"
#include "app/logic/views/StatusLine.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

class UpdateDisplay {
 public:
  static constexpr std::chrono::milliseconds kEngineCheckDelay{2000};

  UpdateDisplay(core::KVUtils& utils, RunLoop& mainThread, StatusLine& status, Console& console,
                ProgressDisplay& progress, CommandStates& commands);
  ~UpdateDisplay();
  UpdateDisplay(const UpdateDisplay&) = delete;
  UpdateDisplay& operator=(const UpdateDisplay&) = delete;

  void updateStarted();
  void updateProgressWithMessage(const std::string& message);
  void updateProgressWithPercentDone(double percent);
  // stoppedByUser: the user's stop ended the updater (a signal, not freshclam's
  // own status). The core's reading of the run's output refines the text.
  void updateFinishedWithStatus(int status, bool stoppedByUser = false);
  // The update asked for did not start (no network, not tried again).
  void updateDeclined();
  void stopProgressBar();
  // "Update failed: ..." of the last update, until one starts again; empty otherwise.
  const std::string& lastFailure() const { return lastFailure_; }

  // The status line's text for an update that ended with status and printed nothing telling.
  static std::string statusTextFor(int status, bool stoppedByUser);

 private:
  core::KVUtils& utils_;
  RunLoop& mainThread_;
  StatusLine& status_;
  Console& console_;
  ProgressDisplay& progress_;
  CommandStates& commands_;
  ProgressState state_;
  std::string phrase_;  // what freshclam does now, for the status line
  std::string lastFailure_;
  RunLoop::TimerId engineCheckTimer_ = 0;
};

}  // namespace korvane::app
