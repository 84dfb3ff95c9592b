/*
 * Runs operations on up to width_ threads that all execute work(). Each takes the oldest queued
 * operation, moves it to running_ and calls its main() without holding mutex_. Cancelling only
 * sets flags, so the destructor still lets the workers drain the queue before it joins them.
 */
#include "platform/threads/OperationQueue.h"

#include <algorithm>

namespace korvane::threads {
namespace {
std::size_t defaultWidth() {
  const unsigned processors = std::thread::hardware_concurrency();
  // An unknown count (0) gives 2; otherwise 1 becomes 2, 3 stays 3 and 16 becomes 4.
  return std::clamp<std::size_t>(processors == 0 ? 2 : processors, 2, 4);
}
}  // namespace

OperationQueue::OperationQueue(std::size_t maxConcurrentOperations)
    : width_(maxConcurrentOperations == 0 ? defaultWidth() : maxConcurrentOperations) {}

OperationQueue::~OperationQueue() {
  {
    std::lock_guard lock(mutex_);
    for (auto& operation : queued_) operation->cancel();
    for (auto& operation : running_) operation->cancel();
    // Set under the mutex so that a worker between testing its wait condition and going to sleep
    // cannot miss the wake-up.
    shuttingDown_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(operation));
  if (idleThreads_ == 0 && threads_.size() < width_) {
    threads_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

void OperationQueue::cancelAllOperations() {
  std::lock_guard lock(mutex_);
  for (auto& operation : queued_) operation->cancel();
  for (auto& operation : running_) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queued_.empty() && running_.empty(); });
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(mutex_);
  return queued_.size() + running_.size();
}

void OperationQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleThreads_;
    wake_.wait(lock, [this] { return shuttingDown_ || !queued_.empty(); });
    --idleThreads_;
    if (queued_.empty()) return;  // shutting down with nothing left
    auto operation = std::move(queued_.front());
    queued_.pop_front();
    running_.push_back(operation);
    lock.unlock();
    try {
      operation->main();
    } catch (...) {
      // An operation reports its own failures; one that escapes must not take
      // the pool down with it.
    }
    // Marked before it leaves running_, so once waitUntilAllOperationsAreFinished() returns, the
    // operations it waited for answer true to isFinished().
    operation->markFinished();
    lock.lock();
    running_.erase(std::find(running_.begin(), running_.end(), operation));
    if (queued_.empty() && running_.empty()) idle_.notify_all();
  }
}

}  // namespace korvane::threads
