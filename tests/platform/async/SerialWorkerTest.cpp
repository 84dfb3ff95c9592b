/*
 * Checks that a SerialWorker runs its jobs one after another away from the loop's thread and hands
 * each answer back on that thread. The test's thread is the loop's thread, so answers arrive while
 * runUntil is running. Destroying the worker must silence the answers still under way.
 */
#include "platform/async/SerialWorker.h"

#include "platform/runloop/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace korvane;
using namespace std::chrono_literals;

TEST(SerialWorker, RunsJobsInOrderOffTheLoopAndAnswersOnIt) {
  EventLoop loop;
  async::SerialWorker worker(loop);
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
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 3; }, 5s));
  EXPECT_EQ(answers, (std::vector<int>{0, 10, 20}));
  // Read here without a lock: the third answer is in, so no job is left that could still write to
  // the vector.
  EXPECT_EQ(workedOnLoop, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(answeredOnLoop, (std::vector<bool>{true, true, true}));
}

TEST(SerialWorker, AnAnswerThatArrivesAfterTheWorkerIsGoneIsDropped) {
  EventLoop loop;
  std::atomic<bool> finished{false};
  bool answered = false;
  {
    async::SerialWorker worker(loop);
    worker.run<int>(
        [&] {
          finished = true;
          return 1;
        },
        [&](int) { answered = true; });
    while (!finished) std::this_thread::sleep_for(1ms);
  }  // the answer is already posted to the loop, the worker destroyed
  // The predicate never holds, so the loop runs its full 50 ms and a late answer gets its chance
  // to show up.
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_FALSE(answered);
}
