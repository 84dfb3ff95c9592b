#include "desktop/QtRunLoop.h"

#include "tests/support/BlockedThread.h"
#include "tests/support/QtEventLoop.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace korvane;
using namespace std::chrono_literals;
using desktop::QtRunLoop;


class QtRunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
};

TEST_F(QtRunLoopTest, PostedTasksRunOnTheLoopThreadInOrder) {
  QtRunLoop loop;
  std::vector<int> order;
  std::atomic<bool> onLoopThread{true};
  QThread* mainThread = QThread::currentThread();
  std::thread worker([&] {
    EXPECT_FALSE(loop.isLoopThread());
    for (int i = 0; i < 50; ++i) {
      loop.post([&, i] {
        if (QThread::currentThread() != mainThread) onLoopThread = false;
        order.push_back(i);
      });
    }
  });
  worker.join();
  ASSERT_TRUE(test::spinUntil([&] { return order.size() == 50; }));
  EXPECT_TRUE(onLoopThread);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(QtRunLoopTest, PostAndWaitRunsAtOnceOnTheLoopThreadAndWaitsElsewhere) {
  QtRunLoop loop;
  int value = 0;
  loop.postAndWait([&] { value = 1; });
  EXPECT_EQ(value, 1);  // no event loop ran: it ran inline

  std::atomic<bool> returned{false};
  int seenByWorker = 0;
  std::thread worker([&] {
    int local = 0;
    loop.postAndWait([&] { local = 42; });  // refers to the worker's stack
    seenByWorker = local;
    returned = true;
  });
  ASSERT_TRUE(test::spinUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(seenByWorker, 42);
}

TEST_F(QtRunLoopTest, DestroyedLoopReleasesAWaiterWithoutRunningItsTask) {
  auto loop = std::make_unique<QtRunLoop>();
  QtRunLoop* shared = loop.get();
  std::atomic<bool> ran{false};
  std::atomic<pid_t> workerId{0};
  std::thread worker([&] {
    workerId = test::currentThreadId();
    shared->postAndWait([&] { ran = true; });
  });
  // No events are processed here, so once the worker sleeps it sleeps in its wait.
  EXPECT_TRUE(test::waitUntilBlocked(workerId));
  loop.reset();
  worker.join();
  ASSERT_TRUE(test::spinUntilPostedEventsRan());
  EXPECT_FALSE(ran);
}

TEST_F(QtRunLoopTest, OneShotTimerFiresOnceAfterItsDelay) {
  QtRunLoop loop;
  int fired = 0;
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed{};
  auto id = loop.startTimer(60ms, [&] {
    ++fired;
    elapsed = std::chrono::steady_clock::now() - start;
  });
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(test::spinUntil([&] { return fired == 1; }));
  ASSERT_TRUE(test::spinPastTimersDueWithin(120ms));  // past where a second firing would be
  EXPECT_EQ(fired, 1);
  EXPECT_GE(elapsed, 55ms);
  loop.cancel(id);  // cancelling a fired timer is harmless
}

TEST_F(QtRunLoopTest, TimersCancelledFromAnyThreadNeverFire) {
  QtRunLoop loop;
  std::atomic<int> fired{0};
  auto here = loop.startTimer(30ms, [&] { ++fired; });
  loop.cancel(here);
  RunLoop::TimerId fromWorker = 0;
  std::thread worker([&] {
    fromWorker = loop.startTimer(30ms, [&] { ++fired; });
    auto repeating = loop.startRepeatingTimer(10ms, [&] { ++fired; });
    loop.cancel(repeating);
  });
  worker.join();
  ASSERT_TRUE(test::spinUntilPostedEventsRan());  // the worker's timers now exist on the loop thread
  std::thread canceller([&] { loop.cancel(fromWorker); });
  canceller.join();
  ASSERT_TRUE(test::spinPastTimersDueWithin(60ms));  // past the cancelled timers' due times
  EXPECT_EQ(fired, 0);
}

TEST_F(QtRunLoopTest, RepeatingTimerFiresUntilCancelledFromItsOwnTask) {
  QtRunLoop loop;
  int fired = 0;
  RunLoop::TimerId id = 0;
  id = loop.startRepeatingTimer(10ms, [&] {
    if (++fired == 3) loop.cancel(id);
  });
  ASSERT_TRUE(test::spinUntil([&] { return fired == 3; }));
  ASSERT_TRUE(test::spinPastTimersDueWithin(40ms));  // past four more periods
  EXPECT_EQ(fired, 3);
}

TEST_F(QtRunLoopTest, QuittingApplicationReleasesWaitersAndDropsLaterWaits) {
  QtRunLoop loop;
  std::atomic<int> ran{0};
  std::atomic<pid_t> workerId{0};
  std::thread worker;
  // The worker asks while the application is already on its way out of exec().
  QTimer::singleShot(0, [&] {
    worker = std::thread([&] {
      workerId = test::currentThreadId();
      loop.postAndWait([&] { ++ran; });
      loop.postAndWait([&] { ++ran; });  // after the quit: returns at once
    });
    // No events are processed here: once the worker sleeps, it sleeps in its wait.
    EXPECT_TRUE(test::waitUntilBlocked(workerId));
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  worker.join();  // hangs here if a waiter was left behind
  ASSERT_TRUE(test::spinUntilPostedEventsRan());
  EXPECT_LE(ran, 1);
}
