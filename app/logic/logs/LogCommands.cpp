#include "app/logic/logs/LogCommands.h"

#include "core/controller/KVUtils.h"
#include "platform/base/SystemLog.h"
#include "platform/logs/LogRotation.h"

#include <sys/stat.h>
#include <utility>

namespace korvane::app {

LogCommands::LogCommands(core::KVUtils& utils, RunLoop& mainThread, desktop::LogOpener& opener)
    : utils_(utils), opener_(opener), rotations_(mainThread) {}

bool LogCommands::canOpenScanLog() const { return desktop::LogOpener::canOpen(utils_.pathToScanLog()); }

bool LogCommands::canOpenUpdateLog() { return desktop::LogOpener::canOpen(utils_.updateLogPath()); }

void LogCommands::openScanLog(bool altHeld) {
  const std::string path = utils_.pathToScanLog();
  opener_.openLogFile(altHeld ? desktop::LogOpener::sentryLogBeside(path) : path);
}

void LogCommands::openUpdateLog() { opener_.openLogFile(utils_.updateLogPath()); }

void LogCommands::rotateLogFile(const std::string& path, std::function<void()> ready) {
  logs::RotationLimits limits;
  limits.sizeKilobytes = static_cast<std::uint64_t>(utils_.preferences().rotateScanlogWhenSizeReaches());
  // Compressing a large log takes a while; a scan writing through the log's
  // appender loses no line to it, so it need not wait. Only a missing log,
  // which the rotation creates at once, is waited for.
  rotations_.run<bool>(
      [path] {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
      },
      [this, path, limits, ready = std::move(ready)](bool present) mutable {
        if (present && ready) std::exchange(ready, nullptr)();
        rotations_.run<logs::RotationResult>(
            [path, limits] { return logs::LogRotation::rotate(path, limits); },
            [path, ready = std::move(ready)](logs::RotationResult result) {
              if (result.outcome == logs::RotationResult::Outcome::Postponed)
                systemlog::write("scan log " + path + " not rotated yet: " + result.error);
              if (!result.ok()) systemlog::write("scan log " + path + " not rotated: " + result.error);
              if (ready) ready();
            });
      });
}

}  // namespace korvane::app
