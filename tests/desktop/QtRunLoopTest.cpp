#include "desktop/QtRunLoop.h"

#include "tests/support/QtEventLoop.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <thread>

using namespace korvane;
using namespace std::chrono_literals;
using desktop::QtRunLoop;

namespace {

// Waits until the thread (a kernel thread id, once set) is blocked, as its
// state in /proc says ("S"); false after ten seconds.
bool waitUntilAsleep(const std::atomic<pid_t>& thread) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pid_t id = thread.load()) {
      std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      auto end = text.rfind(')');
      if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S') return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace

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
    workerId = static_cast<pid_t>(syscall(SYS_gettid));
    shared->postAndWait([&] { ran = true; });
  });
  // No events are processed here, so once the worker sleeps it sleeps in its wait.
  EXPECT_TRUE(waitUntilAsleep(workerId));
  loop.reset();
  worker.join();
  test::spinFor(20ms);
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
  test::spinFor(150ms);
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
  test::spinFor(20ms);  // the worker's timers now exist on the loop thread
  std::thread canceller([&] { loop.cancel(fromWorker); });
  canceller.join();
  test::spinFor(120ms);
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
  test::spinFor(80ms);
  EXPECT_EQ(fired, 3);
}

TEST_F(QtRunLoopTest, QuittingApplicationReleasesWaitersAndDropsLaterWaits) {
  QtRunLoop loop;
  std::atomic<int> ran{0};
  std::atomic<bool> waiting{false};
  std::thread worker;
  // The worker asks while the application is already on its way out of exec().
  QTimer::singleShot(0, [&] {
    worker = std::thread([&] {
      waiting = true;
      loop.postAndWait([&] { ++ran; });
      loop.postAndWait([&] { ++ran; });  // after the quit: returns at once
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  worker.join();  // hangs here if a waiter was left behind
  test::spinFor(20ms);
  EXPECT_LE(ran, 1);
}
