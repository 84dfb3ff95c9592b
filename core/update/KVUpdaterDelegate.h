#pragma once
// What the definitions updater asks of its controller and tells it. Every
// report and every question is handled on the main thread (the updater waits
// for each one there).
#include <optional>
#include <string>

#include "core/engine/setup/KVEngineSetup.h"
#include "core/update/FreshclamOutcome.h"
#include "platform/process/ExitStatus.h"

namespace korvane::core {

class KVUpdaterDelegate {
 public:
  virtual ~KVUpdaterDelegate() = default;

  virtual void updateStarted() = 0;
  // How the updater ended: its exit code (KVUpdater::kCouldNotStart when it
  // could not be started at all) or the signal that ended it, and whether a
  // stop we were asked for ended it.
  virtual void updateFinishedWithStatus(const process::ExitStatus& status) = 0;
  // Optional: what the run's status and output mean, right before updateFinishedWithStatus.
  virtual void updateOutcomeRead(const FreshclamOutcome& outcome) { (void)outcome; }
  virtual bool updaterNeedsExit1FreshclamFlag() = 0;
  virtual void setUpdaterNeedsExit1FreshclamFlag(bool flag) = 0;
  virtual bool logUpdates() = 0;
  virtual std::optional<std::string> enginePath() const = 0;  // none once no candidate is left
  virtual std::string updateLogPath() = 0;
  virtual bool wantUpdatePercentages() = 0;

  // Optional: the engine's short version ("1.4.6"); from 0.103 on freshclam
  // shows its download progress only when asked to.
  virtual std::string engineShortVersionString() { return {}; }
  // Optional, asked as an update starts: when this user cannot update the
  // engine in use, the per-user engine to set up first. The update then goes
  // on with that engine once perUserEngineSetUp has been told.
  virtual std::optional<KVEngineSetup::Options> perUserEngineToSetUp() { return std::nullopt; }
  // The per-user engine at prefix is ready; enginePath and updateLogPath are
  // asked again right after this returns.
  virtual void perUserEngineSetUp(const std::string& prefix) { (void)prefix; }

  // Optional: progress, only while percentages are wanted.
  virtual void updateProgressWithMessage(const std::string& message) { (void)message; }
  virtual void updateProgressWithPercentDone(double percent) { (void)percent; }
};

}  // namespace korvane::core
