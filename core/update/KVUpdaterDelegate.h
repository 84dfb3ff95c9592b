#pragma once
// What the definitions updater asks of its controller and tells it. Every
// report and every question is handled on the main thread (the updater waits
// for each one there).
#include <string>

namespace korvane::core {

class KVUpdaterDelegate {
 public:
  virtual ~KVUpdaterDelegate() = default;

  virtual void updateStarted() = 0;
  // The updater's exit status, passed on unchanged (a signal that ended it counts
  // as its number); KVUpdater::kCouldNotStart when the program could not be started.
  virtual void updateFinishedWithStatus(int status) = 0;
  virtual bool updaterNeedsExit1FreshclamFlag() = 0;
  virtual void setUpdaterNeedsExit1FreshclamFlag(bool flag) = 0;
  virtual bool logUpdates() = 0;
  virtual std::string enginePath() = 0;
  virtual std::string updateLogPath() = 0;
  virtual bool wantUpdatePercentages() = 0;

  // Optional: progress, only while percentages are wanted.
  virtual void updateProgressWithMessage(const std::string& message) { (void)message; }
  virtual void updateProgressWithPercentDone(double percent) { (void)percent; }
};

}  // namespace korvane::core
