#include "core/controller/KVMainThreadGate.h"

#include "platform/runloop/EventLoop.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/PostedTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace korvane;
using core::KVMainThreadGate;
using namespace std::chrono_literals;


TEST(KVMainThreadGate, ForwardsToTheLoopWhileOpen) {
  EventLoop loop;
  KVMainThreadGate gate(loop);
  bool posted = false, waited = false, timer = false;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    gate.post([&] { posted = loop.isLoopThread(); });
    gate.postAndWait([&] { waited = loop.isLoopThread(); });
    workerDone = true;
  });
  gate.startTimer(10ms, [&] { timer = true; });
  EXPECT_TRUE(loop.runUntil([&] { return workerDone && timer; }, 5s));
  worker.join();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(waited);
}

TEST(KVMainThreadGate, ClosingReleasesAWaitingWorkerAndDropsWhatIsLeft) {
  EventLoop loop;
  KVMainThreadGate gate(loop);
  bool ran = false, fired = false, postedRan = false;
  std::atomic<bool> returned{false};
  std::atomic<pid_t> workerId{0};
  gate.startTimer(20ms, [&] { fired = true; });
  std::thread worker([&] {
    workerId = test::currentThreadId();
    gate.postAndWait([&] { ran = true; });
    returned = true;
  });
  // The main thread does not run its loop, as while it tears the controller down.
  EXPECT_TRUE(test::waitUntilBlocked(workerId));
  EXPECT_FALSE(returned);
  gate.post([&] { postedRan = true; });
  gate.close();
  worker.join();
  EXPECT_TRUE(returned);
  // What was queued before the close reaches the loop but does nothing.
  ASSERT_TRUE(test::runPastTimersDueWithin(loop, 40ms));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fired);
  EXPECT_FALSE(postedRan);
  // After the close nothing gets through, and waiting returns at once.
  gate.postAndWait([&] { ran = true; });
  EXPECT_EQ(gate.startTimer(1ms, [&] { fired = true; }), 0u);
  ASSERT_TRUE(test::runPastTimersDueWithin(loop, 10ms));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fired);
}

TEST(KVMainThreadGate, CancelledTimerDoesNotFire) {
  EventLoop loop;
  KVMainThreadGate gate(loop);
  bool fired = false;
  int repeats = 0;
  gate.cancel(gate.startTimer(10ms, [&] { fired = true; }));
  const auto repeating = gate.startRepeatingTimer(5ms, [&] { ++repeats; });
  EXPECT_TRUE(loop.runUntil([&] { return repeats >= 2; }, 5s));
  gate.cancel(repeating);
  const int seen = repeats;
  ASSERT_TRUE(test::runPastTimersDueWithin(loop, 20ms));  // four periods on
  EXPECT_FALSE(fired);
  EXPECT_EQ(repeats, seen);
}

TEST(KVMainThreadGate, FiredOneShotTimersAreForgotten) {
  // A check retried every second for as long as it fails must not make the gate grow.
  EventLoop loop;
  KVMainThreadGate gate(loop);
  int fired = 0;
  for (int i = 0; i < 20; ++i) gate.startTimer(1ms, [&] { ++fired; });
  const auto repeating = gate.startRepeatingTimer(1ms, [] {});
  EXPECT_TRUE(loop.runUntil([&] { return fired == 20; }, 5s));
  EXPECT_EQ(gate.liveTimerCount(), 1u);  // only the repeating one
  gate.cancel(repeating);
  EXPECT_EQ(gate.liveTimerCount(), 0u);
}
