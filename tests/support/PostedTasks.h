#pragma once
// The positive marker for a test that shows something is NOT delivered: a
// loop runs its posted tasks in order, so once a task posted now has run,
// every task posted before it has run (or been dropped) too.
//
//   { Worker worker(loop); ... }                 // its answer is posted, or not
//   ASSERT_TRUE(test::runTasksPostedSoFar(loop));
//   EXPECT_FALSE(answered);
#include <chrono>
#include <memory>

namespace korvane::test {

// Loop: an EventLoop or a VirtualTimeRunLoop (post, and runUntil with a limit).
template <typename Loop>
bool runTasksPostedSoFar(Loop& loop, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto reached = std::make_shared<bool>(false);
  loop.post([reached] { *reached = true; });
  return loop.runUntil([reached] { return *reached; }, limit);
}

// The same for timers: runs loop until its own timer, started now with delay
// behind every task posted so far, has fired, so that every timer due before
// it has had its turn (a loop fires its timers in the order they fall due).
template <typename Loop>
bool runPastTimersDueWithin(Loop& loop, std::chrono::milliseconds delay) {
  if (!runTasksPostedSoFar(loop)) return false;
  auto fired = std::make_shared<bool>(false);
  loop.startTimer(delay, [fired] { *fired = true; });
  return loop.runUntil([fired] { return *fired; }, delay + std::chrono::seconds(10));
}

}  // namespace korvane::test
