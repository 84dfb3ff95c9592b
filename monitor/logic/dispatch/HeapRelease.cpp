#include "monitor/logic/dispatch/HeapRelease.h"

#include <malloc.h>

namespace korvane::monitor {
namespace {

// glibc raises its trim threshold with every large block freed (up to 64 MiB),
// and a thread's heap shrinks only past that threshold.
constexpr int kTrimThreshold = 1 << 20;

}  // namespace

HeapRelease::HeapRelease(RunLoop& loop, std::function<bool()> idle) : loop_(loop), idle_(std::move(idle)) {
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

HeapRelease::~HeapRelease() {
  if (timer_ != 0) loop_.cancel(timer_);
}

void HeapRelease::releaseSoon() {
  if (timer_ != 0) loop_.cancel(timer_);
  timer_ = loop_.startTimer(kAfterIdleFor, [this] { check(); });
}

void HeapRelease::check() {
  timer_ = 0;
  if (idle_ && !idle_()) {
    releaseSoon();  // busy again: after that, then
    return;
  }
  malloc_trim(0);
  ++releases_;
}

}  // namespace korvane::monitor
