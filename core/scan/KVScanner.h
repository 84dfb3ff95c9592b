#pragma once
// Runs one scan at a time with clamscan (or clamdscan, when the delegate uses
// clamd) as a child process on a worker thread of its own, or spread over
// every core through a running clamd when the delegate names one: builds the command
// line from the delegate's settings, writes the scan log, reports every file
// reached and every detection, and reports the exit status when the engine
// ends. The child can be suspended, resumed and stopped from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/scan/EngineAnswers.h"
#include "core/scan/KVScannerDelegate.h"
#include "core/scan/ScanLog.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "platform/threads/SerialWorker.h"

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace korvane::clamd {
class ParallelClamdScan;
}

namespace korvane::core {

class KVDetectionConfirmer;

class KVScanner {
 public:
  // delegate and mainLoop must outlive the scanner.
  KVScanner(KVScannerDelegate& delegate, RunLoop& mainLoop);
  // The longest item a list-file line carries whole (clamdscan reads a line
  // into 1,024 bytes with its line break).
  static constexpr std::size_t kLongestListLine = 1022;
  // After a stop at destruction, how long the engine has before SIGKILL.
  static constexpr std::chrono::milliseconds kGraceOnQuit{3000};

  // Stops the scan in hand, drops those waiting and ends the worker.
  // Destroy it when no scan runs or while the main loop still runs.
  ~KVScanner();
  KVScanner(const KVScanner&) = delete;
  KVScanner& operator=(const KVScanner&) = delete;

  void start();  // starts the worker thread

  // Hands a scan to the worker and returns at once; a scan asked for while
  // another runs follows it. withClamscan: this scan runs clamscan even where
  // the delegate uses clamd (when the daemon cannot be had).
  void runScanOnFiles(std::vector<std::string> paths, bool withClamscan = false);

  bool pause();  // toggles suspension; answers the new paused state
  bool suspendScan();
  bool resumeScan();
  // Stops every scan asked for so far: the running child is asked to end (a
  // suspended child is continued at once so that it can) and any check of
  // doubtful detections ends; each such scan reports the status its child
  // ended with, marked as stopped on request.
  void stop();

  bool delegateWantsUpdates() const { return delegateWantsUpdates_; }
  bool usingClamd() const { return usingClamd_; }
  bool paused() const { return paused_; }
  std::string scanListTempFilePath() const;
  // The current date as the clamdscan header shows it (the locale's medium
  // date and time).
  std::string formattedDate(std::time_t when) const;

 private:
  void runScan(const std::vector<std::string>& paths, std::uint64_t scan, bool withClamscan);
  std::vector<std::string> itemsOfThisScan(const std::vector<std::string>& paths, bool& useListFile,
                                           std::string& listText);
  void reportAnswers(const ScanAnswers& answers);
  void runThroughClamd(const std::vector<std::string>& paths, const std::string& socket, std::uint64_t scan,
                       std::time_t started);
  bool stopRequestedFor(std::uint64_t scan) const;
  void endRunningScan();  // with childMutex_ held
  bool clamdSocketIsLocal(const std::string& engine) const;

  KVScannerDelegate& delegate_;
  RunLoop& mainLoop_;
  const bool delegateWantsUpdates_;
  const bool usingClamd_;
  std::unique_ptr<icu::DateFormat> dateFormatter_;

  // The running child and the list file, reached from other threads.
  mutable std::mutex childMutex_;
  std::shared_ptr<process::ChildProcess> unixTask_;
  std::shared_ptr<clamd::ParallelClamdScan> parallel_;  // a scan through clamd, instead of a child
  KVDetectionConfirmer* confirmer_ = nullptr;
  std::string scanListTempFilePath_;
  std::atomic<bool> paused_{false};
  // Scans are numbered as they are asked for; a stop covers those asked for before it.
  std::uint64_t requested_ = 0;
  std::uint64_t stoppedThrough_ = 0;

  bool logScans_ = false;
  ScanLog log_;
  threads::SerialWorker worker_;  // last: it ends before what its tasks use
};

}  // namespace korvane::core
