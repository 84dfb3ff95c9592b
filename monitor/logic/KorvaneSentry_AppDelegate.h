#pragma once
// The monitor's application delegate: the object the core controller, the
// dispatcher and the desktop talk to. It holds no rules of its own; each call
// goes to the collaborator for its part (lifecycle, watching, scan batches).
//
// Build it on the main thread with the program's run loop and views; the core
// comes from coreFactory, which is given this object as the core's delegate.
#include <functional>
#include <memory>

#include "core/controller/KVUtilsDelegate.h"
#include "desktop/ports/SessionEvents.h"
#include "desktop/ports/UserNotifications.h"
#include "monitor/logic/SentryCore.h"
#include "monitor/logic/SentryState.h"
#include "monitor/logic/dispatch/Dispatcher.h"
#include "monitor/logic/detections/SentryDetections.h"
#include "monitor/logic/dispatch/HeapRelease.h"
#include "monitor/logic/dispatch/ScanBatches.h"
#include "monitor/logic/lifecycle/SentryLifecycle.h"
#include "monitor/logic/selfupdate/SentryUpdates.h"
#include "monitor/logic/volumes/VolumeItems.h"
#include "monitor/logic/volumes/VolumeMonitoring.h"
#include "monitor/logic/watch/FolderWatching.h"

namespace korvane::monitor {

struct SentryPorts {
  RunLoop& loop;
  StatusView& status;
  desktop::Alerts& alerts;
  desktop::DistributedNotifications& notifications;
  desktop::Workspace& workspace;
  desktop::SystemFeedback& feedback;
  SentryProgram& program;
  FolderWatching::Environment watchEnvironment;
  std::function<void(std::size_t watches)> watchesReady = {};  // for tests and diagnostics
  // Detection notifications with a click; none: the core's plain ones.
  desktop::UserNotifications* userNotifications = nullptr;
  // New volumes; none: volumes are never offered for scanning.
  desktop::MountEvents* mounts = nullptr;
  // Whether the fallback watcher's tool may run (the path to run it from);
  // empty: checked (ToolPermissions), never repaired.
  std::function<void(const std::string& tool, FolderWatching::FallbackToolChecked done)> fallbackToolUsable = {};
  std::function<void()> fallbackStarted = {};  // for tests and diagnostics
  // Checks for a new version of Korvane; none: never checked.
  SentryUpdateCheck* updateCheck = nullptr;
  // The wall clock of those checks' record; none: the system's.
  std::function<plist::Date()> clock = {};
};

class KorvaneSentry_AppDelegate final : public core::KVUtilsDelegate, public DispatcherDelegate {
 public:
  using CoreFactory = std::function<std::unique_ptr<SentryCore>(core::KVUtilsDelegate& delegate)>;

  KorvaneSentry_AppDelegate(SentryPorts ports, const CoreFactory& coreFactory);
  ~KorvaneSentry_AppDelegate() override;

  // ---- entry points (menus, desktop, the main application) ----
  void applicationDidFinishLaunching();
  void updateDefs() { lifecycle_.updateDefs(); }
  void launchKorvane() { lifecycle_.launchKorvane(); }
  void startWatching() { watching_.startWatching(); }
  void stopWatching() { watching_.stopWatching(); }
  void restartWatching() { watching_.restartWatching(); }
  void abortScans() { batches_.abortScans(); }
  void addRemoveFolders() { lifecycle_.addRemoveFolders(); }
  void quit(QuitSender sender) { lifecycle_.quit(sender); }
  desktop::SessionEventHandlers sessionEventHandlers();

  // ---- KVUtilsDelegate ----
  void scanStarted() override { batches_.scanStarted(); }
  void scanAnswered(const core::ScanAnswers& answers) override { batches_.scanAnswered(answers); }
  void scanFinishedWithStatus(const process::ExitStatus& status) override {
    batches_.scanFinishedWithStatus(status.code);
  }
  void scanCrashed(const std::string& name, const std::string& reason) override {
    batches_.scanCrashed(name + ": " + reason);
  }
  void infectionFound(const std::string& infectionName, const std::string& inFile) override;
  void engineNotFound() override { lifecycle_.engineNotFound(); }
  void needToUpdateDB() override { lifecycle_.needToUpdateDB(); }
  void engineFoundWithVersionString(const std::string&) override { lifecycle_.engineFound(); }
  void updateDeclined() override { lifecycle_.updateDeclined(); }
  void clamdStarted() override { lifecycle_.clamdStarted(); }
  void clamdAlreadyRunning() override { lifecycle_.clamdStarted(); }
  void clamdFailedToStart() override { lifecycle_.clamdFailedToStart(); }
  void updateStarted() override { lifecycle_.updateStarted(); }
  void updateFinishedWithStatus(const process::ExitStatus& status) override {
    lifecycle_.updateFinishedWithStatus(status);
  }
  bool useClamd() override { return true; }
  bool wantScanStatusUpdates() override { return wantScanStatusUpdates_; }
  void setWantScanStatusUpdates(bool want) override { wantScanStatusUpdates_ = want; }
  bool wantUpdatePercentages() override { return wantUpdatePercentages_; }
  void setWantUpdatePercentages(bool want) override { wantUpdatePercentages_ = want; }

  // ---- DispatcherDelegate ----
  bool readyToScan() override { return state_.readyToScan; }
  void startScan() override { batches_.startScan(); }

  // ---- collaborators (for the views and tests) ----
  const SentryState& state() const { return state_; }
  SentryCore& core() { return *core_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  FolderWatching& watching() { return watching_; }
  SentryLifecycle& lifecycle() { return lifecycle_; }
  SentryDetections& detections() { return detections_; }
  VolumeMonitoring* volumes() { return volumes_.get(); }
  SentryUpdates& updates() { return updates_; }
  const HeapRelease& heapRelease() const { return heapRelease_; }

 private:
  SentryState state_;
  bool wantScanStatusUpdates_ = false;
  bool wantUpdatePercentages_ = true;
  std::unique_ptr<SentryCore> core_;
  Dispatcher dispatcher_;
  FolderWatching watching_;
  ScanBatches batches_;
  HeapRelease heapRelease_;
  SentryUpdates updates_;
  SentryLifecycle lifecycle_;
  SentryDetections detections_;
  VolumeItems volumeItems_;
  std::unique_ptr<VolumeMonitoring> volumes_;
};

}  // namespace korvane::monitor
