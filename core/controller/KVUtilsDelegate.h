#pragma once
// What the core controller tells its user interface. Every call arrives on
// the main thread. The first four are required; the rest do nothing unless a
// delegate overrides them, and the queries answer false.
#include <cstdint>
#include <string>

namespace korvane::core {

class KVUtilsDelegate {
 public:
  virtual ~KVUtilsDelegate() = default;

  virtual void scanStarted() = 0;
  virtual void scanFinishedWithStatus(int status) = 0;
  // why the scan could not run (the engine could not be started)
  virtual void scanCrashed(const std::string& failure) = 0;
  virtual void infectionFound(const std::string& infectionName, const std::string& inFile) = 0;

  virtual void updateProgressBarWithCountOfFilesScannedSoFar(std::uint64_t count) { (void)count; }
  virtual void appendToConsole(const std::string& text) { (void)text; }
  virtual void engineNotFound() {}
  virtual void engineFoundWithVersionString(const std::string& version) { (void)version; }
  virtual void needToUpdateDB() {}
  virtual void needToUpdateEngineDisplayVersionString(const std::string& version) { (void)version; }
  virtual void clamdStarted() {}
  virtual void clamdAlreadyRunning() {}
  virtual void clamdFailedToStart() {}
  virtual void updateStarted() {}
  // updating is cleared right after this returns
  virtual void updateFinishedWithStatus(int status) { (void)status; }
  virtual void fileCounterReturned(std::int32_t total) { (void)total; }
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
