#pragma once
// The files the status panel reads and opens.
#include <string>

namespace korvane::widget {

struct LogLocations {
  std::string sentryScanLog;     // the monitor's scan log
  std::string scheduledScanLog;  // the main application's (and the runner's) scan log
  std::string defaultUpdateLog;  // the update log when "PathToUpdateLog" is not set

  // This user's files: the logs folder of the XDG state home, and the update
  // log of the per-user engine.
  static LogLocations forThisUser();
};

}  // namespace korvane::widget
