/*
 * Drives EventLoop from one or two threads and checks where, when and in what order its tasks and
 * timers run. The constructing thread counts as the loop thread until another thread calls run(),
 * so most tests post from a helper thread and then serve the loop themselves through runUntil,
 * whose time limit turns a hang into a failure. Plain variables are enough where only loop tasks
 * touch them or a join or a waited task orders the access.
 */
#include "platform/runloop/EventLoop.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/PostedTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace korvane;
using namespace std::chrono_literals;

TEST(EventLoop, PostedTasksRunInOrderOnTheLoopThread) {
  EventLoop loop;
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread poster([&] {
    // i is captured by value because each task runs after the loop has moved on.
    for (int i = 0; i < 3; ++i)
      loop.post([&, i] {
        order.push_back(i);
        ranOn = std::this_thread::get_id();
      });
  });
  // Joining first means all three tasks are queued before any runs, so their order comes from the
  // queue alone.
  poster.join();
  EXPECT_TRUE(loop.runUntil([&] { return order.size() == 3; }, 5s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(EventLoop, PostAndWaitFromAWorkerReturnsAfterTheTaskRan) {
  EventLoop loop;
  std::atomic<bool> workerDone{false};
  bool ran = false;
  bool workerSawIt = false;
  bool taskOnLoopThread = false;
  std::thread worker([&] {
    EXPECT_FALSE(loop.isLoopThread());
    loop.postAndWait([&] {
      ran = true;
      taskOnLoopThread = loop.isLoopThread();
    });
    // Reads what the task wrote, which holds only if postAndWait came back after the task had run.
    workerSawIt = ran;
    workerDone = true;
  });
  // The loop has to be served before the join: the worker is waiting for its task, and only this
  // thread can run it.
  EXPECT_TRUE(loop.runUntil([&] { return workerDone.load(); }, 5s));
  worker.join();
  EXPECT_TRUE(workerSawIt);
  EXPECT_TRUE(taskOnLoopThread);
}

TEST(EventLoop, PostAndWaitOnTheLoopThreadRunsAtOnce) {
  EventLoop loop;
  bool inner = false;
  bool outerDone = false;
  loop.post([&] {
    loop.postAndWait([&] { inner = true; });  // would deadlock if it queued
    outerDone = inner;
  });
  EXPECT_TRUE(loop.runUntil([&] { return outerDone; }, 5s));
}

TEST(EventLoop, PostAndWaitReturnsWhenTheLoopStops) {
  EventLoop loop;
  std::atomic<bool> returned{false};
  std::atomic<pid_t> workerId{0};
  bool ran = false;
  std::thread worker([&] {
    // Published so that the main thread can watch this very thread until it blocks.
    workerId = test::currentThreadId();
    loop.postAndWait([&] { ran = true; });
    returned = true;
  });
  // The loop never runs; quitting it releases the waiting worker.
  EXPECT_TRUE(test::waitUntilBlocked(workerId));
  // Shows that the worker is really waiting, so its later return is owed to quit().
  EXPECT_FALSE(returned.load());
  loop.quit();
  worker.join();
  EXPECT_TRUE(returned.load());
  // Released is not the same as run: the waiting task is given up, not carried out.
  EXPECT_FALSE(ran);
  // A stopped loop drops further waited tasks at once.
  std::thread late([&] { loop.postAndWait([&] { ran = true; }); });
  late.join();
  EXPECT_FALSE(ran);
}

TEST(EventLoop, DestroyingTheLoopReleasesWaiters) {
  auto loop = std::make_unique<EventLoop>();
  // reset() empties the unique_ptr, so the worker goes through a plain pointer of its own.
  EventLoop* raw = loop.get();
  std::atomic<pid_t> workerId{0};
  std::thread worker([&workerId, raw] {
    workerId = test::currentThreadId();
    raw->postAndWait([] {});  // queued before the loop goes
  });
  // The worker must already be inside postAndWait here. Were the loop destroyed first, the call
  // would reach a dead object.
  EXPECT_TRUE(test::waitUntilBlocked(workerId));
  loop.reset();
  worker.join();
  SUCCEED();
}

TEST(EventLoop, QuitBeforeRunMakesRunReturn) {
  EventLoop loop;
  std::thread quitter([&] { loop.quit(); });
  quitter.join();
  // A quit that comes before run() is remembered, or this call would never return.
  loop.run();  // returns at once
  bool ran = false;
  loop.post([&] { ran = true; });
  // The earlier quit must not keep tasks posted later from being served.
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, 5s));
}

TEST(EventLoop, QuitFromATaskEndsRun) {
  EventLoop loop;
  int after = 0;
  loop.post([&] { loop.quit(); });
  loop.post([&] { ++after; });
  loop.run();
  // run() ends right after the quitting task, leaving the one queued behind it untouched.
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(loop.runUntil([&] { return after == 1; }, 5s));  // the queued task survives
}

TEST(EventLoop, OneShotTimersFireOnceInDueOrder) {
  // The later timer is started first. Which one is due first is known only
  // when this thread was not held up for 40 ms between the two starts; a
  // busy machine may hold it up, and then the round is tried again.
  for (int round = 0; round < 20; ++round) {
    EventLoop loop;
    std::vector<int> fired;
    const auto start = std::chrono::steady_clock::now();
    loop.startTimer(60ms, [&] { fired.push_back(2); });
    loop.startTimer(20ms, [&] { fired.push_back(1); });
    // The first timer is due at 60 ms and the second at 20 ms after its own start, so the second
    // comes first only if it was started less than 40 ms later.
    if (std::chrono::steady_clock::now() - start >= 40ms) continue;
    EXPECT_TRUE(loop.runUntil([&] { return fired.size() == 2; }, 30s));
    // The clock was read before either timer was started, so a shorter time would mean one fired
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    // Serving the loop beyond both due times would bring out a second firing.
    ASSERT_TRUE(test::runPastTimersDueWithin(loop, 100ms));
    EXPECT_EQ(fired.size(), 2u);
    return;
  }
  FAIL() << "two timers could never be started within 40 ms of each other";
}

TEST(EventLoop, CancelledTimerNeverFires) {
  EventLoop loop;
  bool fired = false;
  bool later = false;
  const auto id = loop.startTimer(20ms, [&] { fired = true; });
  // Due well after the cancelled timer, so once it has fired the other has had its chance.
  loop.startTimer(80ms, [&] { later = true; });
  std::thread canceller([&] { loop.cancel(id); });
  // The cancel is complete before the loop is served at all, so the timer cannot slip through
  // first.
  canceller.join();
  EXPECT_TRUE(loop.runUntil([&] { return later; }, 5s));
  EXPECT_FALSE(fired);
}

TEST(EventLoop, RepeatingTimerFiresUntilCancelledFromItself) {
  EventLoop loop;
  int count = 0;
  // Declared ahead of the timer because the callback reads it by reference. It is assigned before
  // the loop runs, so the callback sees the real id.
  RunLoop::TimerId id = 0;
  id = loop.startRepeatingTimer(5ms, [&] {
    if (++count == 3) loop.cancel(id);
  });
  ASSERT_TRUE(loop.runUntil([&] { return count >= 3; }, 10s));
  ASSERT_TRUE(test::runPastTimersDueWithin(loop, 20ms));  // four more periods
  EXPECT_EQ(count, 3);
}

TEST(EventLoop, TimerStartedFromAWorkerFiresOnTheLoopThread) {
  EventLoop loop;
  std::thread::id firedOn;
  std::thread worker([&] { loop.startTimer(10ms, [&] { firedOn = std::this_thread::get_id(); }); });
  worker.join();
  // A default thread id stands for no thread, so any other value means that the timer has fired.
  EXPECT_TRUE(loop.runUntil([&] { return firedOn != std::thread::id(); }, 5s));
  EXPECT_EQ(firedOn, std::this_thread::get_id());
}

TEST(EventLoop, RunUntilGivesUpAfterItsTimeout) {
  EventLoop loop;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(EventLoop, LoopOnAnotherThreadServesTheConstructingThread) {
  EventLoop loop;
  std::thread runner([&] { loop.run(); });
  bool ran = false;
  while (loop.isLoopThread()) std::this_thread::yield();  // until run() has taken over
  // This thread built the loop but no longer owns it. Without the wait above, the task might run
  // here at once and prove nothing about the runner.
  loop.postAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
  loop.quit();
  runner.join();
}
