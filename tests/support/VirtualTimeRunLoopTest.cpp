/*
 * Drives the virtual-clock loop by hand and compares what its callbacks record with exact due
 * times. The timer tests stay on one thread: callbacks note loop.now() or count their runs, and
 * nothing happens between calls that run or advance the loop. The thread tests add a real worker,
 * which is served through runUntil in one case and left waiting while the loop is destroyed in the
 * other.
 */
#include "tests/support/VirtualTimeRunLoop.h"

#include "tests/support/BlockedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;
using namespace std::chrono_literals;
using test::VirtualTimeRunLoop;

TEST(VirtualTimeRunLoop, TimersFireInDueOrderAtTheirDueTimesAsTheClockAdvances) {
  VirtualTimeRunLoop loop;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> fired;
  // The name is captured by value because the parameter is gone when the timer fires; fired and
  // loop outlive the callbacks and are captured by reference.
  auto record = [&](std::string name) { return [&, name] { fired.emplace_back(name, loop.now()); }; };
  loop.startTimer(3000ms, record("3s"));
  loop.startTimer(1000ms, record("1s-first"));
  loop.startTimer(1000ms, record("1s-second"));
  loop.startTimer(125ms, record("0.125s"));
  loop.advance(999ms);
  ASSERT_EQ(fired.size(), 1u);
  loop.advance(1ms);
  // The clock goes from 1000 to 2999 ms, one short of the last timer, which must still be active.
  loop.advance(1999ms);
  EXPECT_EQ(loop.activeTimers(), 1u);
  loop.advance(1ms);
  // The two timers due at 1000 ms are expected in the order in which they were started.
  const std::vector<std::pair<std::string, std::chrono::milliseconds>> expected{
      {"0.125s", 125ms}, {"1s-first", 1000ms}, {"1s-second", 1000ms}, {"3s", 3000ms}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(loop.now(), 3000ms);
  EXPECT_EQ(loop.activeTimers(), 0u);
}

TEST(VirtualTimeRunLoop, RepeatingTimersFireOncePerIntervalUntilCancelled) {
  VirtualTimeRunLoop loop;
  std::vector<std::chrono::milliseconds> ticks;
  // Declared before the timer so that the callback can name it; the id is assigned before advance
  // first runs the callback.
  RunLoop::TimerId repeating = 0;
  repeating = loop.startRepeatingTimer(125ms, [&] {
    ticks.push_back(loop.now());
    // Cancels the timer from inside its own callback: 8 x 125 ms puts the last tick at 1000 ms,
    // and the other 9 s of the advance add none.
    if (ticks.size() == 8) loop.cancel(repeating);
  });
  loop.advance(10s);
  ASSERT_EQ(ticks.size(), 8u);
  EXPECT_EQ(ticks.front(), 125ms);
  EXPECT_EQ(ticks.back(), 1000ms);
  EXPECT_EQ(loop.now(), 10s);
}

TEST(VirtualTimeRunLoop, ATimerStartedByATimerIsDueFromThatTimersTime) {
  VirtualTimeRunLoop loop;
  std::vector<std::chrono::milliseconds> fired;
  loop.startTimer(1000ms, [&] {
    fired.push_back(loop.now());
    // Started while the clock reads 1000 ms, so it is due at 1500 ms within the same advance, not
    // 500 ms after the advance ends.
    loop.startTimer(500ms, [&] { fired.push_back(loop.now()); });
  });
  loop.advance(5s);
  EXPECT_EQ(fired, (std::vector<std::chrono::milliseconds>{1000ms, 1500ms}));
}

TEST(VirtualTimeRunLoop, CancelledAndZeroDelayTimers) {
  VirtualTimeRunLoop loop;
  int cancelledRan = 0;
  int immediateRan = 0;
  auto id = loop.startTimer(100ms, [&] { ++cancelledRan; });
  loop.startTimer(0ms, [&] { ++immediateRan; });
  loop.cancel(id);
  loop.cancel(id);  // twice is harmless
  // Zero means due now, while an empty optional would mean no timer; the cancelled 100 ms timer no
  // longer counts.
  EXPECT_EQ(loop.nextTimerIn(), std::optional<std::chrono::milliseconds>(0ms));
  EXPECT_EQ(loop.runPending(), 1u);
  EXPECT_EQ(immediateRan, 1);
  EXPECT_FALSE(loop.advanceToNextTimer());
  loop.advance(1s);
  EXPECT_EQ(cancelledRan, 0);
}

TEST(VirtualTimeRunLoop, AdvanceUntilStopsAtTheTimerThatMakesThePredicateTrue) {
  VirtualTimeRunLoop loop;
  int count = 0;
  loop.startRepeatingTimer(1000ms, [&] { ++count; });
  EXPECT_TRUE(loop.advanceUntil([&] { return count == 3; }, 60s));
  EXPECT_EQ(loop.now(), 3000ms);
  // Ticks at 4000 to 8000 ms bring count to 8 only, so the limit ends the run at 3000 + 5000 ms.
  EXPECT_FALSE(loop.advanceUntil([&] { return count == 100; }, 5s));
  EXPECT_EQ(loop.now(), 8000ms);
}

TEST(VirtualTimeRunLoop, WorkersPostAndWaitAndTheTasksRunOnTheTestsThread) {
  VirtualTimeRunLoop loop;
  std::atomic<bool> workerDone{false};
  // Needs no lock: both tasks run on the test's thread, and workerDone is set only after
  // postAndWait has returned.
  std::vector<std::thread::id> ranOn;
  std::thread worker([&] {
    EXPECT_FALSE(loop.isLoopThread());
    loop.post([&] { ranOn.push_back(std::this_thread::get_id()); });
    loop.postAndWait([&] { ranOn.push_back(std::this_thread::get_id()); });
    workerDone = true;
  });
  EXPECT_TRUE(loop.runUntil([&] { return workerDone.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
  EXPECT_EQ(loop.now(), 0ms);
}

TEST(VirtualTimeRunLoop, AWaitingWorkerIsReleasedWhenTheLoopGoes) {
  std::atomic<bool> returned{false};
  // Declared outside the block so that the thread object outlives the loop and can be joined after
  // the loop's destructor has released the wait.
  std::thread worker;
  {
    VirtualTimeRunLoop loop;
    std::atomic<pid_t> workerId{0};
    worker = std::thread([&] {
      workerId = test::currentThreadId();
      loop.postAndWait([] {});
      returned = true;
    });
    // The worker sleeps in its wait; the loop never runs its task.
    EXPECT_TRUE(test::waitUntilBlocked(workerId));
  }
  worker.join();
  EXPECT_TRUE(returned);
}
