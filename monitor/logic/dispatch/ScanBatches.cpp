#include "monitor/logic/dispatch/ScanBatches.h"

#include <algorithm>
#include <malloc.h>

#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

ScanBatches::ScanBatches(SentryState& state, Dispatcher& dispatcher, SentryCore& core, StatusView& status,
                         desktop::Alerts& alerts)
    : state_(state), dispatcher_(dispatcher), core_(core), status_(status), alerts_(alerts) {}

void ScanBatches::startScan() {
  if (state_.relaunchingClamd) {
    systemlog::write("clamd is relaunching. Defer this scan until later...");
    return;
  }
  state_.readyToScan = false;
  if (core_.scanning()) return;
  const std::vector<std::string> batch = dispatcher_.grabItemsToScan();
  core_.prepareScanExclusions();
  const std::vector<core::PathFilter> excludes = core_.counterExcludes();
  std::vector<std::string> toScan;
  toScan.reserve(batch.size());
  for (const std::string& path : batch) {
    if (!Dispatcher::itemExists(path)) continue;
    const bool excluded = std::any_of(excludes.begin(), excludes.end(),
                                      [&](const core::PathFilter& filter) { return filter.accepts(path); });
    if (!excluded) toScan.push_back(path);
  }
  if (toScan.empty()) {
    state_.readyToScan = true;
    return;
  }
  core_.setScanning(true);
  status_.stateChanged();
  largestBatchSinceIdle_ = std::max(largestBatchSinceIdle_, toScan.size());
  core_.scanFiles(toScan);
}

void ScanBatches::scanStarted() { status_.setAnimation(Animation::Scanning); }

void ScanBatches::backToIdle() {
  status_.setAnimation(Animation::None);
  status_.showImage(StatusImage::Watching);
  core_.setScanning(false);
  state_.readyToScan = true;
  status_.stateChanged();
  // After a burst the heap holds the freed paths of every batch; hand it back
  // to the system once nothing waits, so an idle monitor is small again.
  if (largestBatchSinceIdle_ >= kLargeBatch && dispatcher_.waitingList().empty() && dispatcher_.readyList().empty()) {
    largestBatchSinceIdle_ = 0;
    if (afterBurst_) {
      afterBurst_();
    } else {
      malloc_trim(0);
    }
  }
}

void ScanBatches::scanFinishedWithStatus(int status) {
  (void)status;  // detections were announced one by one
  backToIdle();
}

void ScanBatches::scanCrashed(const std::string& reason) {
  systemlog::write("scanCrashed: " + reason);
  status_.stopAnimation();
  backToIdle();
}

void ScanBatches::abortScans() {
  desktop::Alert alert;
  alert.title = strings::text("REALLY_ABORT_SCANS");
  alert.message = strings::text("CONFIRM_ABORT_SCANS_MESSAGE");
  alert.defaultButton = strings::text("NO");
  alert.alternateButton = strings::text("YES");
  if (alerts_.runModal(alert) != desktop::alert_result::kDefault) reallyAbortScans();
}

void ScanBatches::reallyAbortScans() {
  dispatcher_.removeAllItems();
  core_.stopScan();
}

}  // namespace korvane::monitor
