#pragma once
// Runs one scan at a time with clamscan (or clamdscan, when the delegate uses
// clamd) as a child process on a worker thread of its own: builds the command
// line from the delegate's settings, writes the scan log, reports every file
// reached and every detection, and reports the exit status when the engine
// ends. The child can be suspended, resumed and stopped from any thread.
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/scan/KVScannerDelegate.h"
#include "core/scan/ScanLog.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace korvane::core {

class KVDetectionConfirmer;

class KVScanner {
 public:
  // delegate and mainLoop must outlive the scanner.
  KVScanner(KVScannerDelegate& delegate, RunLoop& mainLoop);
  // Ends the worker after the scan in hand (whose child is asked to stop).
  // Destroy it when no scan runs or while the main loop still runs.
  ~KVScanner();
  KVScanner(const KVScanner&) = delete;
  KVScanner& operator=(const KVScanner&) = delete;

  void start();  // starts the worker thread

  // Hands a scan to the worker; waits while an earlier request is pending or
  // running, so never call it on the main thread during a scan.
  void runScanOnFiles(std::vector<std::string> paths);

  bool pause();  // toggles suspension; answers the new paused state
  bool suspendScan();
  bool resumeScan();
  // Asks the child to end (a suspended child is continued at once so that it
  // can) and ends any check of doubtful detections; the scan then reports the
  // status the child ended with, marked as stopped on request.
  void stop();

  bool delegateWantsUpdates() const { return delegateWantsUpdates_; }
  bool usingClamd() const { return usingClamd_; }
  bool paused() const { return paused_; }
  std::string scanListTempFilePath() const;
  // The current date as the clamdscan header shows it (the locale's medium
  // date and time).
  std::string formattedDate(std::time_t when) const;

 private:
  void main();
  void runScan();
  std::vector<std::string> itemsOfThisScan(bool& useListFile, std::string& listText);
  bool clamdSocketIsLocal(const std::string& engine) const;

  KVScannerDelegate& delegate_;
  RunLoop& mainLoop_;
  const bool delegateWantsUpdates_;
  const bool usingClamd_;
  std::unique_ptr<icu::DateFormat> dateFormatter_;

  // The hand-over: lock_ is true while no scan is requested; a scan runs with
  // mutex_ held.
  std::mutex mutex_;
  std::condition_variable condition_;
  bool lock_ = true;
  bool cancelled_ = false;
  std::vector<std::string> thePathsToScan_;

  // The running child and the list file, reached from other threads.
  mutable std::mutex childMutex_;
  std::shared_ptr<process::ChildProcess> unixTask_;
  KVDetectionConfirmer* confirmer_ = nullptr;
  std::string scanListTempFilePath_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopRequested_{false};

  bool logScans_ = false;
  ScanLog log_;
  std::thread thread_;
};

}  // namespace korvane::core
