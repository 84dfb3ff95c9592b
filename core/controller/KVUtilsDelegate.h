#pragma once
// What the core controller tells its user interface. Every call arrives on
// the main thread. The first four are required; the rest do nothing unless a
// delegate overrides them, and the queries answer false.
#include <cstdint>
#include <string>

#include "core/engine/KVEngineAbilities.h"
#include "core/scan/EngineAnswers.h"
#include "platform/base/ScanOutcome.h"
#include "platform/process/ExitStatus.h"

namespace korvane::core {

class KVUtilsDelegate {
 public:
  virtual ~KVUtilsDelegate() = default;

  virtual void scanStarted() = 0;
  // How the engine ended: status.code is its exit code, or the signal that
  // ended it (status.signaled()); status.stopRequested says a stop we were
  // asked for ended it, so "stopped" is shown exactly for the user's stops.
  virtual void scanFinishedWithStatus(const process::ExitStatus& status) = 0;
  // The same end with what the engine did: clean, infected, incomplete, not
  // scanned, stopped or crashed, with the engine's counts and its error text.
  // A delegate that shows a verdict takes this one.
  virtual void scanFinishedWithOutcome(const outcome::ScanOutcome& result) { scanFinishedWithStatus(result.status); }
  // The scan could not run: name says what failed ("EngineDidNotStart", ...),
  // reason says why, in words for the log and the console.
  virtual void scanCrashed(const std::string& name, const std::string& reason) = 0;
  virtual void infectionFound(const std::string& infectionName, const std::string& inFile) = 0;
  // The items of the scan the engine left without an answer or refused; sent
  // right before scanFinishedWithStatus or scanCrashed.
  virtual void scanAnswered(const ScanAnswers& answers) { (void)answers; }

  virtual void updateProgressBarWithCountOfFilesScannedSoFar(std::uint64_t count) { (void)count; }
  virtual void appendToConsole(const std::string& text) { (void)text; }
  virtual void engineNotFound() {}
  virtual void engineFoundWithVersionString(const std::string& version) { (void)version; }
  virtual void needToUpdateDB() {}
  virtual void needToUpdateEngineDisplayVersionString(const std::string& version) { (void)version; }
  // What this user can do with the engine in use (KVUtils::engineAbilities()):
  // sent before the outcome of each engine check that found an engine, and
  // when an update has switched to the per-user engine.
  virtual void engineAbilitiesChanged(const KVEngineAbilities& abilities) { (void)abilities; }
  virtual void clamdStarted() {}
  virtual void clamdAlreadyRunning() {}
  virtual void clamdFailedToStart() {}
  // After quitClamd: whether our daemon has gone (true when none was running).
  virtual void clamdQuit(bool stopped) { (void)stopped; }
  virtual void updateStarted() {}
  // An update asked for did not start: no network, and the user chose not to
  // try again (or nobody could be asked). Work that waited for it goes on or
  // is dropped now.
  virtual void updateDeclined() {}
  // How freshclam ended, as for scans (KVUpdater::kCouldNotStart when it could
  // not be started); updating is cleared right after this returns.
  virtual void updateFinishedWithStatus(const process::ExitStatus& status) { (void)status; }
  // The total of the count that KVUtils::countFiles numbered forCount; a
  // count cut short by a stop still arrives, with its partial total.
  virtual void fileCounterReturned(std::int32_t total, std::uint64_t forCount) { (void)total, (void)forCount; }
  virtual void updateProgressWithMessage(const std::string& message) { (void)message; }
  virtual void updateProgressWithPercentDone(double percent) { (void)percent; }

  // Asked once, at construction.
  virtual bool useClamd() { return false; }
  virtual bool wantScanStatusUpdates() { return false; }
  virtual void setWantScanStatusUpdates(bool want) { (void)want; }
  virtual bool wantUpdatePercentages() { return false; }
  virtual void setWantUpdatePercentages(bool want) { (void)want; }
};

}  // namespace korvane::core
