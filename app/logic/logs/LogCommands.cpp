/*
 * Opens the scan and update logs through the opener and rotates a log on a serial worker. Paths
 * and the size limit come from the preferences object at each call, so a changed setting takes
 * effect with the next one.
 */
#include "app/logic/logs/LogCommands.h"

#include "core/controller/KVUtils.h"
#include "platform/base/SystemLog.h"
#include "platform/logs/LogRotation.h"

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

// Returns before the rotation has run, so work that needs the rotated log belongs in done. The job
// holds its own copies of path and limits, and the preferences are read here rather than on the
// worker.
void LogCommands::rotateLogFile(const std::string& path, std::function<void()> done) {
  logs::RotationLimits limits;
  limits.sizeKilobytes = static_cast<std::uint64_t>(utils_.preferences().rotateScanlogWhenSizeReaches());
  rotations_.run<logs::RotationResult>([path, limits] { return logs::LogRotation::rotate(path, limits); },
                                       [path, done = std::move(done)](logs::RotationResult result) {
                                         // A failure is only logged; done still runs below.
                                         if (!result.ok())
                                           systemlog::write("scan log " + path + " not rotated: " + result.error);
                                         if (done) done();
                                       });
}

}  // namespace korvane::app
