#include "platform/threads/SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace korvane::threads;
using namespace std::chrono_literals;

TEST(SerialWorker, RunsTasksOneAtATimeInOrderOnItsThread) {
  SerialWorker worker;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> done;
  worker.start();
  for (int i = 0; i < 5; ++i) {
    worker.post([&, i] {
      if (++running > 1) overlapped = true;
      EXPECT_TRUE(worker.isWorkerThread());
      std::this_thread::sleep_for(2ms);
      order.push_back(i);
      --running;
      if (i == 4) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(worker.isWorkerThread());
}

TEST(SerialWorker, PostingWhileATaskRunsReturnsAtOnce) {
  SerialWorker worker;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> second;
  std::promise<void> firstStarted;
  worker.start();
  worker.post([&firstStarted, released] {
    firstStarted.set_value();
    released.wait();
  });
  firstStarted.get_future().wait();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker.post([&] { second.set_value(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_TRUE(worker.busy());
  EXPECT_EQ(worker.pendingCount(), 1u);
  release.set_value();
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
}

TEST(SerialWorker, CancelDropsQueuedTasksAndRefusesNewOnes) {
  SerialWorker worker;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<bool> queuedRan{false};
  worker.start();
  worker.post([&, released] {
    started.set_value();
    released.wait();
  });
  worker.post([&] { queuedRan = true; });
  started.get_future().wait();
  worker.cancel();
  EXPECT_FALSE(worker.post([&] { queuedRan = true; }));
  release.set_value();
  worker.join();
  EXPECT_FALSE(queuedRan);
  EXPECT_TRUE(worker.isCancelled());
}

TEST(SerialWorker, TasksPostedBeforeStartRunOnceItStarts) {
  SerialWorker worker;
  std::promise<void> ran;
  worker.post([&] { ran.set_value(); });
  worker.start();
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}
