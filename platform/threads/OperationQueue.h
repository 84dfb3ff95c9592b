#pragma once
// A small pool of worker threads running Operations in the order they were
// added. The queue decides how many run at once (by default a few, from the
// machine's processor count); threads are started when work arrives and end
// when the queue is destroyed.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads/Operation.h"

namespace korvane::threads {

class OperationQueue {
 public:
  // 0 chooses the default width.
  explicit OperationQueue(std::size_t maxConcurrentOperations = 0);
  // Cancels what is queued or running and waits for the running ones to return.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void addOperation(std::shared_ptr<Operation> operation);
  // Raises the cancelled flag of every queued and running operation; queued
  // ones still run (and see the flag), as each decides what a cancel means.
  void cancelAllOperations();
  void waitUntilAllOperationsAreFinished();

  std::size_t maxConcurrentOperations() const { return width_; }
  std::size_t operationCount() const;  // queued plus running

 private:
  void work();

  const std::size_t width_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::shared_ptr<Operation>> queued_;
  std::vector<std::shared_ptr<Operation>> running_;
  std::vector<std::thread> threads_;
  std::size_t idleThreads_ = 0;
  bool shuttingDown_ = false;
};

}  // namespace korvane::threads
