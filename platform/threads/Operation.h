#pragma once
// One piece of work for an OperationQueue. Subclasses put the work in main()
// and look at isCancelled() as they go; cancelling only raises the flag.
#include <atomic>

namespace korvane::threads {

class Operation {
 public:
  virtual ~Operation() = default;

  virtual void main() = 0;

  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  bool isFinished() const { return finished_.load(std::memory_order_acquire); }

 private:
  friend class OperationQueue;
  void markFinished() { finished_.store(true, std::memory_order_release); }

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace korvane::threads
