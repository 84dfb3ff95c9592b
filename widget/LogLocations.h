#pragma once
// The files the status panel reads and opens.
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

namespace korvane::widget {

struct LogLocations {
  std::string sentryScanLog;     // the monitor's scan log
  std::string scheduledScanLog;  // the main application's (and the runner's) scan log
  std::string defaultUpdateLog;  // the update log when "PathToUpdateLog" is not set

  // This user's files: the logs folder of the XDG state home, and the update
  // log of the per-user engine.
  static LogLocations forThisUser();

  // The update log to open: the stored "PathToUpdateLog" (text, or data holding
  // the bytes of a path that is not UTF-8) with "~" expanded, else the default.
  std::string updateLog(const std::optional<plist::Value>& stored) const;
};

}  // namespace korvane::widget
