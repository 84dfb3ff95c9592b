#pragma once
// The main application's logs: the scan log rotated before every scan (on a
// worker: compressing a large log takes seconds), and the scan log (the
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

  // Rotates the log at path with the size limit of the preferences, then
  // runs done on the main thread whatever came of it.
  void rotateLogFile(const std::string& path, std::function<void()> done);

 private:
  core::KVUtils& utils_;
  desktop::LogOpener& opener_;
  threads::SerialWorker rotations_;
};

}  // namespace korvane::app
