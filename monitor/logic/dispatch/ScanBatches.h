#pragma once
// Starts a scan of what the dispatcher found settled, ends it, and aborts.
//
// startScan: deferred while clamd is being restarted (the ready list stays);
// otherwise readyToScan goes false and, unless a scan runs already (its end
// makes the monitor ready again), the ready list is taken, paths that are
// gone (read off the loop's thread) or excluded are dropped, and what is left
// is scanned through the core. An abort meanwhile drops that batch.
//
// A batch is done only when the engine answered for each of its items. Items
// it left unanswered (clamd unreachable, the engine ended by a signal, the
// scan stopped at its time limit) go back to the head of the ready list and
// are scanned once clamd is back; while clamd stays away (kClamdWaitTicks
// deferred ticks, or kUnreachableBatches batches in a row that could not
// reach it) they are scanned by clamscan. An item that still gets no answer
// after kMostAttempts scans, one the engine refused, and one that hung a scan
// past its time limit are reported as not scanned, by path. Items too long
// for a line of the engine's list file go in batches of their own, as
// arguments; items longer than the kernel takes in one call go in batches of
// their own too, opened a piece at a time and handed to clamd as open files.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/ports/Alerts.h"
#include "monitor/logic/SentryCore.h"
#include "monitor/logic/SentryState.h"
#include "monitor/logic/dispatch/Dispatcher.h"
#include "monitor/logic/dispatch/DescriptorScan.h"
#include "monitor/logic/dispatch/ScanDeadline.h"
#include "core/scan/EngineAnswers.h"
#include "monitor/logic/status/StatusView.h"

namespace korvane::monitor {

class ScanBatches {
 public:
  static constexpr int kMostAttempts = 3;
  static constexpr int kClamdWaitTicks = 30;
  static constexpr int kUnreachableBatches = 3;
  static constexpr std::size_t kLongItemsABatch = 64;

  ScanBatches(SentryState& state, Dispatcher& dispatcher, SentryCore& core, StatusView& status, desktop::Alerts& alerts,
              RunLoop& loop, ScanDeadline::Ping ping = {});

  void startScan();
  void scanStarted();
  void scanAnswered(const core::ScanAnswers& answers) { answers_ = answers; }
  void scanFinishedWithStatus(int status);
  void scanCrashed(const std::string& reason);
  // Asks first; only "YES" aborts (the default "NO" is also what Escape gives).
  // An abort stops the batch being scanned; files still waiting or settling
  // stay queued, since forgetting them would leave changed files unscanned.
  void abortScans();
  // Stops the running scan (its batch is not scanned again); what waits stays queued.
  void reallyAbortScans();
  // What is done once a burst (a batch of kLargeBatch paths or more) has been
  // scanned and nothing waits; unset: the heap is trimmed at once.
  void setAfterBurst(std::function<void()> afterBurst) { afterBurst_ = std::move(afterBurst); }
  // Where detections of the scans the monitor makes itself go (name, path).
  void setInfectionFound(std::function<void(const std::string&, const std::string&)> found) {
    infectionFound_ = std::move(found);
  }
  // What of a batch may be scanned, before the exclusions (VolumeItems).
  using BatchFilter = std::function<std::vector<std::string>(std::vector<std::string> batch)>;
  void setBatchFilter(BatchFilter filter) { batchFilter_ = std::move(filter); }

 private:
  void backToIdle();
  void scanExisting(const std::vector<std::string>& batch, bool withClamscan);
  // The part of toScan that goes now; the rest waits at the head.
  std::vector<std::string> takeThisBatch(std::vector<std::string> toScan);
  void scanByDescriptors(const std::vector<std::string>& batch);
  static void deferWhileClamdRelaunches();
  // Whether this tick's batch waits for clamd (false: it goes now, maybe by clamscan).
  bool waitForClamd(bool& withClamscan);
  void overrun(ScanDeadline::Overrun overrun);
  // What the engine did not answer goes back or is reported.
  void settleBatch();
  void reportNotScanned(const std::vector<std::pair<std::string, std::string>>& items);

  static constexpr std::size_t kLargeBatch = 1000;

  SentryState& state_;
  Dispatcher& dispatcher_;
  SentryCore& core_;
  StatusView& status_;
  desktop::Alerts& alerts_;
  std::size_t largestBatchSinceIdle_ = 0;
  std::function<void()> afterBurst_;
  BatchFilter batchFilter_;
  bool starting_ = false;             // the batch's items are being looked at
  std::vector<std::string> current_;  // the batch being scanned
  bool currentByClamscan_ = false;
  std::optional<core::ScanAnswers> answers_;
  std::optional<ScanDeadline::Overrun> overrun_;
  bool aborted_ = false;
  std::unordered_map<std::string, int> attempts_;  // scans an item went unanswered in
  int deferredTicks_ = 0;
  int unreachableBatches_ = 0;
  ScanDeadline deadline_;
  DescriptorScan descriptorScan_;
  std::function<void(const std::string&, const std::string&)> infectionFound_;
  std::uint64_t startRound_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane::monitor
