#pragma once
// Gives the heap back to the system after a burst. The paths of a burst are
// freed by several threads (the event stream's reader, the scanner) some time
// after the scan's end is reported, so the release waits until the monitor has
// been idle for a while; and each thread's heap is trimmed as it frees (a
// fixed trim threshold), since a final trim cannot shrink those heaps' tops.
#include <chrono>
#include <functional>

#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class HeapRelease {
 public:
  static constexpr std::chrono::milliseconds kAfterIdleFor{5000};

  // idle: nothing waits and no scan runs.
  HeapRelease(RunLoop& loop, std::function<bool()> idle);
  ~HeapRelease();
  HeapRelease(const HeapRelease&) = delete;
  HeapRelease& operator=(const HeapRelease&) = delete;

  // A burst has been scanned: release once the monitor stays idle.
  void releaseSoon();
  bool pending() const { return timer_ != 0; }
  int releases() const { return releases_; }

 private:
  void check();

  RunLoop& loop_;
  std::function<bool()> idle_;
  RunLoop::TimerId timer_ = 0;
  int releases_ = 0;
};

}  // namespace korvane::monitor
