/*
 * Carries out one scheduled command: it checks for the engine, runs a scan of each listed path or
 * a definitions update, and records the result. A scan goes through a serving daemon or the
 * command-line scanner; either way each path yields one outcome, and these are combined before
 * anything is stored. Failures go to the system log and into the recorded outcome, not into the
 * exit code. Preferences are mostly read at the moment of use, so a long scan follows changes made
 * meanwhile.
 */
#include "runner/ScheduleRunner.h"

#include "platform/base/EngineReport.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "runner/DaemonScan.h"
#include "runner/EnginePrograms.h"
#include "runner/ScanArguments.h"
#include "runner/ScanLogHeader.h"

namespace korvane::runner {

// services_ is declared before preferences_ in the class, so it is already filled when the reader
// is copied out of it. Swapping the two members would copy from an object not yet constructed.
ScheduleRunner::ScheduleRunner(RunnerServices services)
    : services_(std::move(services)), preferences_(services_.preferences) {}

int ScheduleRunner::run(const std::vector<std::string>& arguments) {
  // Without an engine there is nothing to run and nothing to say.
  const auto prefix = preferences_.enginePrefix();
  // The scanner stands for the whole engine: an update also ends here when the scanner is missing,
  // and this comes before the argument count is looked at.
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

// Serves programs whose exit status is all that matters, such as the updater. Scans need the
// printed output as well and go through scanPath().
LaunchOutcome ScheduleRunner::launch(const std::string& program, const std::vector<std::string>& args) {
  LaunchOutcome outcome = services_.launcher.run(program, args);
  if (!outcome.started()) {
    systemlog::write(text::format("Could not start %@: %@", {program, outcome.error}));
  }
  return outcome;
}

outcome::ScanOutcome ScheduleRunner::scanPath(const std::string& program, const std::vector<std::string>& args) {
  outcome::EngineReport report;
  LaunchOutcome launched = services_.launcher.scan(program, args, report);
  if (!launched.started()) {
    systemlog::write(text::format("Could not start %@: %@", {program, launched.error}));
    // With no status, the last line passes a default ExitStatus, so the report itself has to carry
    // the failure.
    report.addEngineFailure(launched.error);
  }
  return report.outcome(launched.status.value_or(process::ExitStatus{}));
}

void ScheduleRunner::scan() {
  const std::string& log = services_.scanLogPath;
  // The engine creates the log when it is missing, but not its folder.
  if (const std::string folder = paths::parentFolder(log); !folder.empty()) paths::makeFolders(folder);

  // Built once before the loop, so the mail option and the exclusions stay fixed for the whole
  // run, unlike the path list, the engine prefix and the processor-core flag, which are read again
  // for each path.
  const ScanArguments arguments(log, preferences_.flag(RunnerPreferences::kScanEmail),
                                preferences_.enabledExclusions());
  std::vector<outcome::ScanOutcome> runs;
  // The list is read again after every scan: it may change while we run.
  for (std::size_t index = 0; index < preferences_.scheduledScanCount(); ++index) {
    const auto path = preferences_.scheduledPath(index);
    if (!path) {
      systemlog::write(text::format("Scheduled scan entry %d names no path; skipped", {static_cast<int>(index)}));
      continue;
    }
    // The header must be written before the engine starts, since the engine's own lines are meant
    // to follow it directly.
    ScanLogHeader::appendToExisting(log, ScanLogHeader::text(services_.headerDate(), *path));
    const auto prefix = preferences_.enginePrefix();
    if (!prefix) {
      systemlog::write(text::format("No engine to scan %@ with", {*path}));
      continue;
    }
    const std::vector<std::string> args = arguments.forPath(*path);
    // Over every core when a clamd of the engine serves already; clamscan otherwise.
    std::optional<outcome::ScanOutcome> throughDaemon;
    // An absent key counts as on. throughDaemon stays empty when the flag is off or no socket is
    // serving, and the path then goes to scanPath().
    if (preferences_.flag(RunnerPreferences::kUseAllProcessorCores, true)) {
      if (const auto socket = DaemonScan::servingSocket(*prefix))
        throughDaemon = DaemonScan::run(*socket, *path, args, log);
    }
    runs.push_back(throughDaemon ? *throughDaemon : scanPath(engine::scanner(*prefix), args));
    // This reference into runs holds only until the next push_back, which may move the elements,
    // so it must not outlive this pass of the loop.
    const outcome::ScanOutcome& run = runs.back();
    if (!run.problem.empty()) systemlog::write(text::format("Scheduled scan of %@: %@", {*path, run.problem}));
  }
  // Reached even when no path was scanned; recordScan() then gets the combination of an empty
  // list.
  recordScan(outcome::EngineReport::combined(runs));

  if (preferences_.flag(RunnerPreferences::kAutoOpenScanLog)) openOrAlert(log);
}

void ScheduleRunner::recordScan(const outcome::ScanOutcome& result) {
  ResultValues values;
  // Only a run that looked at the files says something about them: one that
  // scanned nothing, crashed or was stopped leaves the last real result
  // standing beside its own outcome, unless it found something.
  const bool finished = result.verdict == outcome::Verdict::Clean || result.verdict == outcome::Verdict::Incomplete;
  // Two infected files in a run that later crashed still store true and a new date. A Clean
  // verdict with nothing scanned stores neither, and a Clean verdict with files scanned stores
  // false and the date.
  if (result.infectedFiles > 0 || (finished && result.scannedAnything())) {
    values.push_back({kFoundMalwareKey, plist::Value(result.infectedFiles > 0)});
    values.push_back({kLastRanKey, plist::Date::now()});
  } else {
    systemlog::write("The scheduled scan did not run its course; the last scan result is kept");
  }
  // Outcome and unscanned count are stored in both cases, and all values go out in a single
  // record() call, so the date and its outcome are handed over together.
  values.push_back({kOutcomeKey, plist::Value(std::string(outcome::verdictName(result.verdict)))});
  values.push_back({kUnscannedKey, plist::Value(static_cast<std::int64_t>(result.unscannedItems))});
  services_.results.record(values);
}

void ScheduleRunner::update() {
  const auto prefix = preferences_.enginePrefix();
  if (!prefix) return;
  const auto updateLog = preferences_.updateLogPath();
  const LaunchOutcome outcome = launch(engine::updater(*prefix), engine::updateArguments(updateLog));
  // Exit codes 0 and 1 both count as a successful update. Another code, an end by signal or a
  // failed start leaves the stored date as it was.
  if (outcome.exitedWith(0) || outcome.exitedWith(1)) {
    services_.results.record({{kLastUpdateKey, plist::Date::now()}});
  }
  if (preferences_.flag(RunnerPreferences::kAutoOpenUpdateLog)) openOrAlert(updateLog);
}

// The sound is the fallback for three cases, tested in this order: no path, no file at the path,
// or an opener that reports failure.
void ScheduleRunner::openOrAlert(const std::optional<std::string>& path) {
  if (path && paths::exists(*path) && services_.desktop.openWithDefaultApplication(*path)) return;
  services_.desktop.alertSound();
}

}  // namespace korvane::runner
