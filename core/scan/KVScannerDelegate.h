#pragma once
// What the scanner asks of the controller that owns it. Queries are answered
// on the scanner's thread from settings made before the scan was requested;
// callbacks are delivered on the main thread.
#include <optional>
#include <string>
#include <vector>

#include "core/scan/EngineAnswers.h"
#include "platform/base/ScanOutcome.h"
#include "platform/process/ChildProcess.h"

namespace korvane::core {

// Why a scan could not run, as a caught exception says it: a fixed name for
// the kind of failure and the reason in words.
struct KVScanFailure {
  std::string name;
  std::string reason;
};

class KVScannerDelegate {
 public:
  virtual ~KVScannerDelegate() = default;

  // Callbacks (main thread). The scanner waits for scanStarted,
  // scanFinishedWithStatus, scanCrashed and updateProgressWithPercentDone.
  virtual void scanStarted() = 0;
  // The engine's exit status exactly as the child ended (code, or signal),
  // and whether we had asked it to stop.
  virtual void scanFinishedWithStatus(process::ExitStatus status) = 0;
  // The run's outcome as the engine's report decided it (its status included).
  virtual void scanFinishedWithOutcome(const outcome::ScanOutcome& result) { scanFinishedWithStatus(result.status); }
  virtual void scanCrashed(const KVScanFailure& failure) = 0;
  // "PATH: NAME FOUND"; PATH holds the exact bytes of the file's path.
  virtual void infectionFound(const std::string& detectionLine) = 0;
  // Which items the engine left without an answer (or refused), sent right
  // before scanFinishedWithStatus or scanCrashed; the scanner waits for it.
  virtual void scanAnswered(const ScanAnswers& /*answers*/) {}
  virtual void updateProgressWithMessage(const std::string& /*message*/) {}
  virtual void updateProgressBar() {}
  virtual void appendToConsole(const std::string& /*text*/) {}
  virtual void updateProgressWithPercentDone(double /*percent*/) {}

  // Queries (scanner thread).
  virtual std::optional<std::vector<std::string>> obtainFilesForSavedSearchAtPath(const std::string& path) = 0;
  virtual bool engineSupportsFileListFlag() const = 0;
  virtual bool quarantineFiles() const = 0;
  virtual bool scanEmailFiles() const = 0;
  virtual bool logScans() const = 0;
  virtual bool suppressSummary() const = 0;
  virtual bool useClamd() const = 0;
  virtual std::vector<std::string> exclusionStrings() const = 0;
  virtual std::vector<std::string> exclusionStringsForRootVolScan() const = 0;
  virtual std::optional<std::string> enginePath() const = 0;
  virtual std::string pathToScanLog() const = 0;
  virtual std::vector<std::string> pathsToScan() const = 0;
  virtual std::optional<std::string> quarantineLocation() const = 0;
  virtual std::optional<std::string> additionalCmdArgs() const = 0;
  virtual bool wantScanStatusUpdates() const = 0;
  // The local socket of a clamd this program started, when it answers: the
  // scanner then settles doubtful detections through it.
  virtual std::optional<std::string> ownClamdSocket() const { return std::nullopt; }
  // The socket of a running clamd to spread this scan over every core with;
  // none scans with clamscan.
  virtual std::optional<std::string> parallelScanSocket() const { return std::nullopt; }
  // Why a scan meant for every core runs with clamscan after all (for the console).
  virtual std::optional<std::string> parallelScanFallbackReason() const { return std::nullopt; }
};

}  // namespace korvane::core
