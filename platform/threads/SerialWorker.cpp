#include "platform/threads/SerialWorker.h"

namespace korvane::threads {

SerialWorker::~SerialWorker() {
  cancel();
  join();
}

void SerialWorker::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || cancelled_) return;
  thread_ = std::thread([this] { run(); });
}

bool SerialWorker::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void SerialWorker::cancel() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // The dropped tasks are destroyed here, outside the lock: what they hold may
  // post again, which must not deadlock.
}

void SerialWorker::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool SerialWorker::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool SerialWorker::isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

std::size_t SerialWorker::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool SerialWorker::busy() const {
  std::lock_guard lock(mutex_);
  return running_ || !queue_.empty();
}

void SerialWorker::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      running_ = false;
      wake_.wait(lock, [this] { return cancelled_ || !queue_.empty(); });
      if (cancelled_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
    }
    task();
  }
}

}  // namespace korvane::threads
