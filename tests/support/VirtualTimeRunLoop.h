#pragma once
// A RunLoop for tests whose clock moves only when the test says so: timers
// fire as the test advances the virtual clock, in the order of their due
// times, each with the clock set to its due time; nothing sleeps. Posted tasks
// run when the test runs the loop (runPending, advance, runUntil). Other
// threads may post and postAndWait; the test's thread is the loop's thread.
//
//   test::VirtualTimeRunLoop loop;
//   Dispatcher dispatcher(loop, ...);   // starts a 2 s timer
//   loop.advance(1999ms);               // not yet
//   loop.advance(1ms);                  // fires now, at 2000 ms
//   EXPECT_EQ(loop.now(), 2000ms);
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/runloop/RunLoop.h"

namespace korvane::test {

class VirtualTimeRunLoop final : public RunLoop {
 public:
  using Duration = std::chrono::milliseconds;

  VirtualTimeRunLoop();
  ~VirtualTimeRunLoop() override;  // callers waiting in postAndWait return
  VirtualTimeRunLoop(const VirtualTimeRunLoop&) = delete;
  VirtualTimeRunLoop& operator=(const VirtualTimeRunLoop&) = delete;

  void post(Task task) override;
  void postAndWait(Task task) override;
  TimerId startTimer(Duration delay, Task task) override;
  TimerId startRepeatingTimer(Duration interval, Task task) override;
  void cancel(TimerId timer) override;
  bool isLoopThread() const override;

  // Virtual time since the loop was made.
  Duration now() const;
  // Runs posted tasks and timers due by now (also those they post or start),
  // until none is left; the clock stays. Answers how many ran.
  std::size_t runPending();
  // Moves the clock forward by step, running every timer that falls due on the
  // way and the tasks each one leaves.
  void advance(Duration step);
  // Moves the clock to the next timer's due time and runs what is due; false
  // (the clock stays) when no timer is set.
  bool advanceToNextTimer();
  // Time until the next timer is due; none without timers.
  std::optional<Duration> nextTimerIn() const;
  std::size_t activeTimers() const;

  // Runs posted tasks, waiting up to realLimit of real time for other threads
  // (workers, child processes) to post more, until predicate holds. The
  // virtual clock stays. Answers predicate().
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realLimit = std::chrono::seconds(10));
  // Runs what is pending, then timer by timer up to virtualLimit from now,
  // until predicate holds. Answers predicate().
  bool advanceUntil(const std::function<bool()>& predicate, Duration virtualLimit);

 private:
  struct Waiter;
  struct Item {
    Task task;
    std::shared_ptr<Waiter> waiter;  // null for post()
  };
  struct Timer {
    Duration due;
    Duration interval;  // zero for a one-shot timer
    std::shared_ptr<Task> task;
  };

  TimerId addTimer(Duration delay, Duration interval, Task task);
  // One posted task, else one timer due by the clock; empty when nothing is due.
  std::function<void()> takeDue();

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Item> tasks_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimerId_ = 1;
  Duration now_{0};
  bool stopped_ = false;
  std::thread::id loopThread_;
};

}  // namespace korvane::test
