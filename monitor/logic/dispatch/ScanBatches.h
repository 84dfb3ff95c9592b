#pragma once
// Starts a scan of what the dispatcher found settled, ends it, and aborts.
//
// startScan: deferred while clamd is being restarted (the ready list stays);
// otherwise readyToScan goes false and, unless a scan runs already (its end
// makes the monitor ready again), the ready list is taken, paths that are
// gone (read off the loop's thread) or excluded are dropped, and what is left
// is scanned through the core. An abort meanwhile drops that batch.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ports/Alerts.h"
#include "monitor/logic/SentryCore.h"
#include "monitor/logic/SentryState.h"
#include "monitor/logic/dispatch/Dispatcher.h"
#include "monitor/logic/status/StatusView.h"

namespace korvane::monitor {

class ScanBatches {
 public:
  ScanBatches(SentryState& state, Dispatcher& dispatcher, SentryCore& core, StatusView& status,
              desktop::Alerts& alerts);

  void startScan();
  void scanStarted();
  void scanFinishedWithStatus(int status);
  void scanCrashed(const std::string& reason);
  // Asks first; only "YES" aborts (the default "NO" is also what Escape gives).
  // An abort stops the batch being scanned; files still waiting or settling
  // stay queued, since forgetting them would leave changed files unscanned.
  void abortScans();
  // Forgets every waiting and ready path and stops the running scan.
  void reallyAbortScans();
  // What is done once a burst (a batch of kLargeBatch paths or more) has been
  // scanned and nothing waits; unset: the heap is trimmed at once.
  void setAfterBurst(std::function<void()> afterBurst) { afterBurst_ = std::move(afterBurst); }

 private:
  void backToIdle();
  void scanExisting(const std::vector<std::string>& batch);
  static void deferWhileClamdRelaunches();

  static constexpr std::size_t kLargeBatch = 1000;

  SentryState& state_;
  Dispatcher& dispatcher_;
  SentryCore& core_;
  StatusView& status_;
  desktop::Alerts& alerts_;
  std::size_t largestBatchSinceIdle_ = 0;
  std::function<void()> afterBurst_;
  bool starting_ = false;  // the batch's items are being looked at
  std::uint64_t startRound_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane::monitor
