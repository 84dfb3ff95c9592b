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
    deferWhileClamdRelaunches();
    return;
  }
  state_.readyToScan = false;
  if (core_.scanning() || starting_) return;
  // Whether the items still exist is read off the loop's thread: a volume
  // whose server went away while its items waited must not freeze the monitor.
  starting_ = true;
  const std::uint64_t round = ++startRound_;
  dispatcher_.keepExisting(dispatcher_.grabItemsToScan(),
                           [this, round, alive = std::weak_ptr<bool>(alive_)](std::vector<std::string> existing) {
                             if (!alive.lock() || round != startRound_) return;  // aborted meanwhile
                             starting_ = false;
                             if (state_.relaunchingClamd) {  // began meanwhile: the next tick tries again
                               dispatcher_.putBackItemsToScan(std::move(existing));
                               state_.readyToScan = true;
                               deferWhileClamdRelaunches();
                               return;
                             }
                             scanExisting(existing);
                           });
}

void ScanBatches::deferWhileClamdRelaunches() {
  systemlog::write("clamd is relaunching. Defer this scan until later...");
}

void ScanBatches::scanExisting(const std::vector<std::string>& batch) {
  core_.prepareScanExclusions();
  const std::vector<core::PathFilter> excludes = core_.counterExcludes();
  std::vector<std::string> toScan;
  toScan.reserve(batch.size());
  for (const std::string& path : batch) {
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
  alert.safeResult = desktop::alert_result::kDefault;
  if (alerts_.runModal(alert) == desktop::alert_result::kAlternate) reallyAbortScans();
}

void ScanBatches::reallyAbortScans() {
  if (starting_) {  // its batch is dropped, and no scan will make the monitor ready again
    starting_ = false;
    ++startRound_;
    state_.readyToScan = true;
  }
  core_.stopScan();
}

}  // namespace korvane::monitor
