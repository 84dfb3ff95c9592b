/*
 * Folds many progress lines into few deliveries. The first line after a delivery starts a timer;
 * until it fires, further lines only replace the text and raise the count. flush goes through the
 * same deliverPending, and mutex_ guards all that the threads share.
 */
#include "core/scan/ScanProgressBatch.h"

namespace korvane::core {

std::shared_ptr<ScanProgressBatch> ScanProgressBatch::make(RunLoop& mainLoop, std::chrono::milliseconds interval,
                                                           Deliver deliver) {
  return std::shared_ptr<ScanProgressBatch>(new ScanProgressBatch(mainLoop, interval, std::move(deliver)));
}

ScanProgressBatch::ScanProgressBatch(RunLoop& mainLoop, std::chrono::milliseconds interval, Deliver deliver)
    : mainLoop_(mainLoop), interval_(interval), deliver_(std::move(deliver)) {}

void ScanProgressBatch::add(std::string_view line) {
  std::lock_guard lock(mutex_);
  latest_.assign(line);
  ++lines_;
  if (timerRunning_) return;
  timerRunning_ = true;
  // The timer keeps the batch alive: the scan that made it may end first.
  mainLoop_.startTimer(interval_, [self = shared_from_this()] { self->deliverPending(); });
}

void ScanProgressBatch::flush() {
  mainLoop_.postAndWait([self = shared_from_this()] { self->deliverPending(); });
}

void ScanProgressBatch::deliverPending() {
  std::string latest;
  std::size_t lines = 0;
  {
    std::lock_guard lock(mutex_);
    timerRunning_ = false;
    // A flush may have emptied the batch before the timer fires, which then has nothing to
    // deliver.
    if (lines_ == 0) return;
    latest.swap(latest_);
    lines = lines_;
    lines_ = 0;
  }
  // Called without the lock, so add can go on meanwhile.
  deliver_(latest, lines);
}

}  // namespace korvane::core
