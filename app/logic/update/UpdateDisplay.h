#pragma once
// How a definitions update is shown: the progress bar from 0 to 100, the
// updater's messages in the status line, the result in the console, the
// status line and (for a finished update) a desktop notification, and a fresh
// engine check two seconds after every update, whatever it ended with.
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
  // freshclam's statuses as the updater passes them on.
  static constexpr unsigned kAlreadyUpToDate = 0;
  static constexpr unsigned kUpdated = 1;
  static constexpr unsigned kCancelled = 9;

  UpdateDisplay(core::KVUtils& utils, RunLoop& mainThread, StatusLine& status, Console& console,
                ProgressDisplay& progress, CommandStates& commands);
  ~UpdateDisplay();
  UpdateDisplay(const UpdateDisplay&) = delete;
  UpdateDisplay& operator=(const UpdateDisplay&) = delete;

  void updateStarted();
  void updateProgressWithMessage(const std::string& message);
  void updateProgressWithPercentDone(double percent);
  // stoppedByUser: the user's stop ended the updater (a signal, not freshclam's own status).
  void updateFinishedWithStatus(int status, bool stoppedByUser = false);
  void stopProgressBar();

  static std::string statusTextFor(int status, bool stoppedByUser);

 private:
  core::KVUtils& utils_;
  RunLoop& mainThread_;
  StatusLine& status_;
  Console& console_;
  ProgressDisplay& progress_;
  CommandStates& commands_;
  ProgressState state_;
  RunLoop::TimerId engineCheckTimer_ = 0;
};

}  // namespace korvane::app
