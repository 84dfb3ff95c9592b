#pragma once
// The main application's logs: the scan log rotated at the start of every
// scan (on a worker, beside the scan: compressing a large log takes seconds), and the scan log (the
// monitor's while Alt is held) and the update log opened with the user's
// default application. Rotation failures are silent; the scan goes on.
#include <functional>
#include <string>

#include "desktop/logs/LogOpener.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

class LogCommands {
 public:
  LogCommands(core::KVUtils& utils, RunLoop& mainThread, desktop::LogOpener& opener);

  bool canOpenScanLog() const;
  bool canOpenUpdateLog();
  void openScanLog(bool altHeld);
  void openUpdateLog();

  // Rotates the log at path with the size limit of the preferences, and runs
  // ready on the main thread as soon as the log is there to be written: at
  // once when it is, else once the rotation has created it (or failed to).
  void rotateLogFile(const std::string& path, std::function<void()> ready);

 private:
  core::KVUtils& utils_;
  desktop::LogOpener& opener_;
  threads::SerialWorker rotations_;
};

}  // namespace korvane::app
