/*
 * Jobs pass to the thread through jobs_, which mutex_ guards together with stopping_; work sleeps
 * on wake_ until one of them gives it something to do.
 */
#include "platform/async/SerialWorker.h"

namespace korvane::async {

SerialWorker::SerialWorker(RunLoop& loop) : loop_(loop) {}

SerialWorker::~SerialWorker() {
  *alive_ = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Started on first use: a worker that is never asked costs no thread.
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  wake_.notify_one();
}

void SerialWorker::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs unlocked, so enqueue and the destructor can take mutex_ meanwhile.
    lock.unlock();
    job();
    // Taken again before the loop tests stopping_ and jobs_.
    lock.lock();
  }
}

}  // namespace korvane::async
