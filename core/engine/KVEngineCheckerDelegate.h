#pragma once
// What the engine checker tells its controller and asks of it. The reports
// arrive on the main thread (through the checker's RunLoop), except the three
// setters, which the checker calls on its own thread while it reads the
// engine's version output; enginePath is asked on the checker's thread and on
// the threads that call clamdRunning, clamdResponding and quitClamd.
#include <string>

namespace korvane::core {

class KVEngineCheckerDelegate {
 public:
  virtual ~KVEngineCheckerDelegate() = default;

  virtual void engineNotFound() = 0;
  virtual void engineCheckFailedTryAgain() = 0;
  virtual void engineFoundWithVersionString(const std::string& versionString) = 0;
  virtual void needToUpdateDB() = 0;
  virtual void needToUpdateEngine() = 0;

  virtual bool updaterNeedsExit1FreshclamFlag() = 0;
  virtual void setUpdaterNeedsExit1FreshclamFlag(bool flag) = 0;
  virtual bool engineSupportsFileListFlag() = 0;
  virtual void setEngineSupportsFileListFlag(bool flag) = 0;
  virtual std::string engineShortVersionString() = 0;
  virtual void setEngineShortVersionString(const std::string& version) = 0;

  virtual bool useClamd() = 0;
  virtual std::string enginePath() = 0;

  // Optional: sent after every daemon start.
  virtual void clamdStarted() {}
  virtual void clamdFailedToStart() {}
};

}  // namespace korvane::core
