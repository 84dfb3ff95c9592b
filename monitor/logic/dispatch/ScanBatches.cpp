#include "monitor/logic/dispatch/ScanBatches.h"

#include <algorithm>
#include <functional>
#include <malloc.h>

#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/base/VisibleText.h"
#include "core/scan/KVScanner.h"
#include "platform/fs/LongPath.h"

namespace korvane::monitor {

ScanBatches::ScanBatches(SentryState& state, Dispatcher& dispatcher, SentryCore& core, StatusView& status,
                         desktop::Alerts& alerts, RunLoop& loop, ScanDeadline::Ping ping)
    : state_(state),
      dispatcher_(dispatcher),
      core_(core),
      status_(status),
      alerts_(alerts),
      deadline_(
          loop, [this] { return core_.ownClamdSocket(); }, [this](ScanDeadline::Overrun why) { overrun(why); },
          std::move(ping)),
      descriptorScan_(loop) {}

bool ScanBatches::waitForClamd(bool& withClamscan) {
  withClamscan = unreachableBatches_ >= kUnreachableBatches;
  if (!state_.relaunchingClamd) {
    deferredTicks_ = 0;
    return false;
  }
  if (++deferredTicks_ < kClamdWaitTicks) {
    deferWhileClamdRelaunches();
    return true;
  }
  if (deferredTicks_ == kClamdWaitTicks)
    systemlog::write("clamd is still not back: waiting files are scanned with clamscan meanwhile");
  withClamscan = true;
  return false;
}

void ScanBatches::startScan() {
  bool withClamscan = false;
  if (waitForClamd(withClamscan)) return;
  state_.readyToScan = false;
  if (core_.scanning() || starting_) return;
  // Whether the items still exist is read off the loop's thread: a volume
  // whose server went away while its items waited must not freeze the monitor.
  starting_ = true;
  const std::uint64_t round = ++startRound_;
  dispatcher_.keepExisting(
      dispatcher_.grabItemsToScan(),
      [this, round, withClamscan, alive = std::weak_ptr<bool>(alive_)](std::vector<std::string> existing) {
        if (!alive.lock() || round != startRound_) return;  // aborted meanwhile
        starting_ = false;
        if (state_.relaunchingClamd && !withClamscan) {  // began meanwhile: the next tick tries again
          dispatcher_.putBackItemsToScan(std::move(existing));
          state_.readyToScan = true;
          deferWhileClamdRelaunches();
          return;
        }
        scanExisting(existing, withClamscan);
      });
}

void ScanBatches::deferWhileClamdRelaunches() {
  systemlog::write("clamd is relaunching. Defer this scan until later...");
}

void ScanBatches::scanExisting(const std::vector<std::string>& existing, bool withClamscan) {
  const std::vector<std::string> batch = batchFilter_ ? batchFilter_(existing) : existing;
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
  toScan = takeThisBatch(std::move(toScan));
  core_.setScanning(true);
  status_.stateChanged();
  largestBatchSinceIdle_ = std::max(largestBatchSinceIdle_, toScan.size());
  current_ = toScan;
  currentByClamscan_ = withClamscan;
  answers_.reset();
  overrun_.reset();
  aborted_ = false;
  deadline_.begin(toScan.size());
  if (toScan.front().size() > fs::kLongestKernelPath) {
    scanByDescriptors(toScan);
  } else if (withClamscan) {
    core_.scanFilesWithClamscan(toScan);
  } else {
    core_.scanFiles(toScan);
  }
}

std::vector<std::string> ScanBatches::takeThisBatch(std::vector<std::string> toScan) {
  // Items the engine's programs cannot open go first, then those too long for
  // a list line, a few at a time; the rest wait at the head for the next batch.
  const auto overlong = [](const std::string& path) { return path.size() > fs::kLongestKernelPath; };
  const auto tooLongForAList = [](const std::string& path) { return path.size() > core::KVScanner::kLongestListLine; };
  for (const auto& kind :
       {std::function<bool(const std::string&)>(overlong), std::function<bool(const std::string&)>(tooLongForAList)}) {
    if (std::none_of(toScan.begin(), toScan.end(), kind)) continue;
    std::vector<std::string> now;
    std::vector<std::string> rest;
    for (std::string& path : toScan)
      (kind(path) && now.size() < kLongItemsABatch ? now : rest).push_back(std::move(path));
    dispatcher_.putBackItemsToScan(std::move(rest));
    return now;
  }
  return toScan;
}

void ScanBatches::scanByDescriptors(const std::vector<std::string>& batch) {
  status_.setAnimation(Animation::Scanning);
  descriptorScan_.scan(batch, core_.ownClamdSocket(), core_.scanLogPath(), [this](DescriptorScan::Result result) {
    for (const auto& [path, name] : result.detections)
      if (infectionFound_) infectionFound_(name, path);
    answers_ = std::move(result.answers);
    scanFinishedWithStatus(0);
  });
}

void ScanBatches::overrun(ScanDeadline::Overrun why) {
  if (descriptorScan_.running()) {
    // Its file may never open: the batch is settled now, without it.
    descriptorScan_.abandon();
    overrun_ = ScanDeadline::Overrun::TimeLimit;
    systemlog::write("A scan through open files did not end in time: it is left");
    scanFinishedWithStatus(0);
    return;
  }
  if (!core_.scanning() || overrun_) return;
  overrun_ = why;
  if (why == ScanDeadline::Overrun::TimeLimit) {
    systemlog::write(text::format(
        "The scan of %lu items did not end within %lu s: it is stopped",
        {static_cast<unsigned long>(current_.size()),
         static_cast<unsigned long>(
             std::chrono::duration_cast<std::chrono::seconds>(ScanDeadline::limitFor(current_.size())).count())}));
    core_.stopScan();
    return;
  }
  systemlog::write("clamd does not answer while it scans: the scan is stopped and clamd restarted");
  core_.stopScan();
  state_.relaunchingClamd = true;
  core_.restartClamd();
}

void ScanBatches::settleBatch() {
  deadline_.end();
  std::vector<std::string> batch;
  batch.swap(current_);
  if (aborted_ || batch.empty()) {  // the user's abort forgets the batch
    aborted_ = false;
    answers_.reset();
    return;
  }
  core::ScanAnswers answers;
  if (answers_) {
    answers = std::move(*answers_);
  } else {
    answers.unanswered = batch;
  }
  answers_.reset();
  std::vector<std::pair<std::string, std::string>> notScanned = std::move(answers.refused);
  for (const auto& [path, reason] : notScanned) attempts_.erase(path);
  if (answers.unanswered.empty()) {
    for (const std::string& path : batch) attempts_.erase(path);
  }
  std::size_t first = 0;
  // A daemon that answers PING and a scan past its limit: the item in hand hangs it.
  if (overrun_ == ScanDeadline::Overrun::TimeLimit && !answers.unanswered.empty()) {
    notScanned.emplace_back(answers.unanswered.front(), "its scan did not end within the time limit");
    attempts_.erase(answers.unanswered.front());
    first = 1;
  }
  // Only a scan that reached the engine counts as an attempt: a daemon that
  // went away is waited for (then clamscan takes over).
  const bool unreachable = !currentByClamscan_ &&
                           (answers.daemonUnreachable || overrun_ == ScanDeadline::Overrun::DaemonSilent);
  // After a batch by clamscan the next one tries clamd again.
  unreachableBatches_ = unreachable ? unreachableBatches_ + 1 : 0;
  std::vector<std::string> again;
  for (std::size_t i = first; i < answers.unanswered.size(); ++i) {
    const std::string& path = answers.unanswered[i];
    if (!unreachable && ++attempts_[path] >= kMostAttempts) {
      attempts_.erase(path);
      notScanned.emplace_back(path, "the engine gave no answer for it");
      continue;
    }
    again.push_back(path);
  }
  overrun_.reset();
  if (!again.empty()) {
    systemlog::write(text::format("%lu items of the last scan were not answered by the engine: they are scanned again",
                                  {static_cast<unsigned long>(again.size())}));
    dispatcher_.putBackItemsToScan(std::move(again));
  }
  reportNotScanned(notScanned);
}

void ScanBatches::reportNotScanned(const std::vector<std::pair<std::string, std::string>>& items) {
  if (items.empty()) return;
  for (const auto& [path, reason] : items) systemlog::write("Not scanned: " + text::visibleText(path) + ": " + reason);
  const std::string first = text::visibleText(items.front().first);
  if (items.size() == 1) {
    core_.notify(text::format(strings::text("ITEM_NOT_SCANNED"), {first}));
  } else {
    core_.notify(text::format(strings::text("ITEMS_NOT_SCANNED"), {static_cast<unsigned long>(items.size()), first}));
  }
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
  (void)status;  // detections were announced one by one; what was not answered comes again
  settleBatch();
  backToIdle();
}

void ScanBatches::scanCrashed(const std::string& reason) {
  systemlog::write("scanCrashed: " + reason);
  status_.stopAnimation();
  settleBatch();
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
  if (!current_.empty()) aborted_ = true;  // the batch in hand is not scanned again
  descriptorScan_.stop();
  if (starting_) {  // its batch is dropped, and no scan will make the monitor ready again
    starting_ = false;
    ++startRound_;
    state_.readyToScan = true;
  }
  core_.stopScan();
}

}  // namespace korvane::monitor
