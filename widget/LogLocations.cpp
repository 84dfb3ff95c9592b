/*
 * Builds the log paths of the current user and chooses the update log, where a stored path wins
 * over the default.
 */
#include "widget/LogLocations.h"

#include "platform/base/Paths.h"
#include "platform/logs/LogNames.h"
#include "platform/plist/PathValue.h"

namespace korvane::widget {

LogLocations LogLocations::forThisUser() {
  const std::string folder = paths::logsFolder();
  return LogLocations{
      folder + "/" + logs::kSentryScanLogName,
      folder + "/" + logs::kMainScanLogName,
      paths::perUserEnginePrefix() + "/share/clamav/freshclam.log",
  };
}

std::string LogLocations::updateLog(const std::optional<plist::Value>& stored) const {
  const auto path = plist::pathFromValue(stored);
  // Covers a value that yields no path; the default needs no tilde expansion.
  if (!path) return defaultUpdateLog;
  return paths::expandTilde(*path);
}

}  // namespace korvane::widget
