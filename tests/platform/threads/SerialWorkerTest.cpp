/*
 * Checks that SerialWorker runs tasks one by one on a thread of its own, and what becomes of them
 * when it is cancelled, destroyed or abandoned. Built plainly, it needs start(). Built with an
 * EventLoop, it starts with its first job and sends each answer back to that loop, which the test
 * must then serve. Promises hold a task at a known point, so most tests depend on order and not on
 * timing.
 */
#include "platform/threads/SerialWorker.h"

#include "platform/runloop/EventLoop.h"
#include "tests/support/PostedTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using korvane::EventLoop;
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
      // A count above 1 means that another task was still between its two ends.
      if (++running > 1) overlapped = true;
      EXPECT_TRUE(worker.isWorkerThread());
      // Makes each task last long enough for an overlap to show.
      std::this_thread::sleep_for(2ms);
      order.push_back(i);
      --running;
      // Only the last task reports, and by then the others must have run, so order can be read
      // after the wait.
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
  // Shared so that the task can hold its own copy of the future.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> second;
  std::promise<void> firstStarted;
  worker.start();
  worker.post([&firstStarted, released] {
    firstStarted.set_value();
    released.wait();
  });
  // Until the first task has been taken off the queue, it might still be counted as pending below.
  firstStarted.get_future().wait();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker.post([&] { second.set_value(); }));
  // The first task is held until release, so a post that waited for it would not return at all.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_TRUE(worker.busy());
  // Only the second task counts, since the running one has left the queue.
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
  // Cancelling before this point could drop the first task too, and nothing would then be running.
  started.get_future().wait();
  worker.cancel();
  EXPECT_FALSE(worker.post([&] { queuedRan = true; }));
  // Cancel does not interrupt a running task. It has to be released before the join, which waits
  // for it.
  release.set_value();
  worker.join();
  EXPECT_FALSE(queuedRan);
  EXPECT_TRUE(worker.isCancelled());
}

TEST(SerialWorker, TasksPostedBeforeStartRunOnceItStarts) {
  SerialWorker worker;
  std::promise<void> ran;
  // No thread is running yet, so the task has to be kept until start().
  worker.post([&] { ran.set_value(); });
  worker.start();
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(SerialWorker, WithARunLoopRunsJobsInOrderOffTheLoopAndAnswersOnIt) {
  EventLoop loop;
  // The loop is declared first and so outlives the worker that refers to it.
  SerialWorker worker(loop);  // started by its first job
  std::vector<int> answers;
  std::vector<bool> workedOnLoop, answeredOnLoop;
  for (int i = 0; i < 3; ++i)
    worker.run<int>(
        [&, i] {
          workedOnLoop.push_back(loop.isLoopThread());
          return i * 10;
        },
        [&](int answer) {
          answers.push_back(answer);
          answeredOnLoop.push_back(loop.isLoopThread());
        });
  // Each job notes its thread before its answer is posted, so three answers mean that all the
  // lists are complete.
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 3; }, 30s));
  EXPECT_EQ(answers, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(workedOnLoop, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(answeredOnLoop, (std::vector<bool>{true, true, true}));
}

TEST(SerialWorker, AnAnswerThatArrivesAfterTheWorkerIsGoneIsDropped) {
  EventLoop loop;
  std::atomic<bool> finished{false};
  bool answered = false;
  {
    SerialWorker worker(loop);
    worker.run<int>(
        [&] {
          finished = true;
          return 1;
        },
        [&](int) { answered = true; });
    while (!finished) std::this_thread::sleep_for(1ms);
  }  // the destructor waited for the task: its answer is posted, the worker destroyed
  // The answer is still queued in the loop. Running it shows that it is dropped because the worker
  // is gone, and not merely late.
  ASSERT_TRUE(korvane::test::runTasksPostedSoFar(loop));
  EXPECT_FALSE(answered);
}

// A task held up in the kernel (a dead network mount) must not hold up the
// worker's owner: an abandoned worker is destroyed without waiting for it.
TEST(SerialWorker, AnAbandonedWorkerIsDestroyedWithoutWaitingForItsTask) {
  // Held by shared_ptr because the task outlives the worker, and each side must keep the promise
  // alive for itself.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> taskEnded = ended->get_future();
  std::promise<void> started;
  auto worker = std::make_unique<SerialWorker>();
  worker->start();
  // started is taken by reference, which is enough because the test waits for it before going on.
  worker->post([&started, released, ended] {
    started.set_value();
    released.wait();
    ended->set_value();
  });
  started.get_future().wait();
  worker->abandon();
  EXPECT_FALSE(worker->post([] {}));
  worker.reset();  // returns while the task still waits
  // A timeout proves that the task was still held when the destructor returned.
  EXPECT_EQ(taskEnded.wait_for(0s), std::future_status::timeout);
  release->set_value();
  // Waits for the task to finish, so it is not left running after the test.
  EXPECT_EQ(taskEnded.wait_for(30s), std::future_status::ready);
}
