#include "runner/ScheduleRunner.h"

#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "runner/EnginePrograms.h"
#include "runner/ScanArguments.h"
#include "runner/ScanLogHeader.h"

namespace korvane::runner {

ScheduleRunner::ScheduleRunner(RunnerServices services)
    : services_(std::move(services)), preferences_(services_.preferences) {}

int ScheduleRunner::run(const std::vector<std::string>& arguments) {
  // Without an engine there is nothing to run and nothing to say.
  const auto prefix = preferences_.enginePrefix();
  if (!prefix || !paths::exists(engine::scanner(*prefix))) return 0;

  if (arguments.size() != 1) {
    systemlog::write(kWrongArgumentsLine);
    return 0;
  }
  if (arguments.front() == "scan") {
    scan();
  } else {
    systemlog::write(kUpdateStartingLine);
    update();
  }
  return 0;
}

LaunchOutcome ScheduleRunner::launch(const std::string& program, const std::vector<std::string>& args) {
  LaunchOutcome outcome = services_.launcher.run(program, args);
  if (!outcome.started()) {
    systemlog::write(text::format("Could not start %@: %@", {program, outcome.error}));
  }
  return outcome;
}

void ScheduleRunner::scan() {
  const std::string& log = services_.scanLogPath;
  // The engine creates the log when it is missing, but not its folder.
  if (const std::string folder = paths::parentFolder(log); !folder.empty()) paths::makeFolders(folder);

  const ScanArguments arguments(log, preferences_.flag(RunnerPreferences::kScanEmail),
                                preferences_.enabledExclusions());
  bool found = false;
  std::size_t attempted = 0;
  std::size_t scanned = 0;
  // The list is read again after every scan: it may change while we run.
  for (std::size_t index = 0; index < preferences_.scheduledScanCount(); ++index) {
    ++attempted;
    const auto path = preferences_.scheduledPath(index);
    if (!path) {
      systemlog::write(text::format("Scheduled scan entry %d names no path; skipped", {static_cast<int>(index)}));
      continue;
    }
    ScanLogHeader::appendToExisting(log, ScanLogHeader::text(services_.headerDate(), *path));
    const auto prefix = preferences_.enginePrefix();
    if (!prefix) {
      systemlog::write(text::format("No engine to scan %@ with", {*path}));
      continue;
    }
    const LaunchOutcome outcome = launch(engine::scanner(*prefix), arguments.forPath(*path));
    // Status 2 and above: the engine could not do this scan (a refused
    // option, an unreadable database), so it says nothing about the files.
    if (outcome.exitedWith(0) || outcome.exitedWith(1)) ++scanned;
    if (outcome.exitedWith(1)) found = true;
  }

  // A schedule none of whose scans was done did not "find nothing": keep the
  // last real result instead of claiming a clean scan.
  if (attempted == 0 || scanned > 0) {
    services_.results.record({{kFoundMalwareKey, plist::Value(found)}, {kLastRanKey, plist::Date::now()}});
  } else {
    systemlog::write("No scheduled scan could be done; the last scan result is kept");
  }

  if (preferences_.flag(RunnerPreferences::kAutoOpenScanLog)) openOrAlert(log);
}

void ScheduleRunner::update() {
  const auto prefix = preferences_.enginePrefix();
  if (!prefix) return;
  const auto updateLog = preferences_.updateLogPath();
  const LaunchOutcome outcome = launch(engine::updater(*prefix), engine::updateArguments(updateLog));
  if (outcome.exitedWith(0) || outcome.exitedWith(1)) {
    services_.results.record({{kLastUpdateKey, plist::Date::now()}});
  }
  if (preferences_.flag(RunnerPreferences::kAutoOpenUpdateLog)) openOrAlert(updateLog);
}

void ScheduleRunner::openOrAlert(const std::optional<std::string>& path) {
  if (path && paths::exists(*path) && services_.desktop.openWithDefaultApplication(*path)) return;
  services_.desktop.alertSound();
}

}  // namespace korvane::runner
