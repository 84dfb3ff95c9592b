#pragma once
// One invocation of the schedule runner: "scan" runs the scheduled scan, any
// other single argument the scheduled definitions update. Everything the
// runner touches outside its own logic comes in through RunnerServices, so
// tests can drive it with scripted pieces.
#include <functional>
#include <string>
#include <vector>

#include "runner/DesktopActions.h"
#include "runner/ProgramLauncher.h"
#include "runner/ResultRecorder.h"
#include "runner/RunnerPreferences.h"

namespace korvane::runner {

struct RunnerServices {
  PreferenceReader preferences;
  ResultRecorder& results;
  ProgramLauncher& launcher;
  DesktopActions& desktop;
  std::function<std::string()> headerDate;  // the date text of a scan-log header, now
  std::string scanLogPath;
};

class ScheduleRunner {
 public:
  static constexpr const char* kWrongArgumentsLine =
      "Oops, something went wrong whilst setting the schedule. Please launch Korvane and try saving your "
      "schedule prefs again.";
  static constexpr const char* kUpdateStartingLine = "perform update schedule";

  static constexpr const char* kFoundMalwareKey = keys::kDidScheduleFindMalware;
  static constexpr const char* kLastRanKey = keys::kScheduledScanLastRanAt;
  static constexpr const char* kOutcomeKey = keys::kScheduledScanOutcome;
  static constexpr const char* kUnscannedKey = keys::kScheduledScanUnscannedItems;
  static constexpr const char* kLastUpdateKey = keys::kLastSuccessfulDefsUpdate;

  explicit ScheduleRunner(RunnerServices services);

  // arguments: the command line after the program's name. Always returns 0.
  int run(const std::vector<std::string>& arguments);

 private:
  void scan();
  void update();
  LaunchOutcome launch(const std::string& program, const std::vector<std::string>& args);
  outcome::ScanOutcome scanPath(const std::string& program, const std::vector<std::string>& args);
  void recordScan(const outcome::ScanOutcome& result);
  void openOrAlert(const std::optional<std::string>& path);

  RunnerServices services_;
  RunnerPreferences preferences_;
};

}  // namespace korvane::runner
