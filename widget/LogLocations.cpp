/*
 * Builds the log paths of the current user and prefers a stored update log to the default.
 */
#include "widget/LogLocations.h"

#include "platform/base/Paths.h"
#include "platform/plist/PathValue.h"

namespace korvane::widget {

LogLocations LogLocations::forThisUser() {
  const std::string logs = paths::logsFolder();
  // The values are assigned by position, so their order must match the member declarations.
  return LogLocations{
      logs + "/KorvaneSentry-scan.log",
      logs + "/korvane-scan.log",
      paths::perUserEnginePrefix() + "/share/clamav/freshclam.log",
  };
}

std::string LogLocations::updateLog(const std::optional<plist::Value>& stored) const {
  const auto path = plist::pathFromValue(stored);
  if (!path) return defaultUpdateLog;
  return paths::expandTilde(*path);
}

}  // namespace korvane::widget
