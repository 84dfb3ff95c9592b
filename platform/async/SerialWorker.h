#pragma once
// One background thread that runs jobs in the order they were given and hands
// each job's result to the main thread's run loop. Results that arrive after
// the worker was destroyed are dropped, so a callback never reaches an owner
// that is gone. Made, used and destroyed on the run loop's thread.
//
//   SerialWorker worker(loop);
//   worker.run<bool>([] { return slowQuery(); }, [](bool answer) { ... });
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runloop/RunLoop.h"

namespace korvane::async {

class SerialWorker {
 public:
  explicit SerialWorker(RunLoop& loop);
  // Waits for the running job (queued ones are dropped); their results are not delivered.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Runs work on the worker thread, then done(result) on the loop's thread.
  template <typename Result>
  void run(std::function<Result()> work, std::function<void(Result)> done) {
    auto alive = alive_;
    RunLoop* loop = &loop_;
    enqueue([work = std::move(work), done = std::move(done), alive, loop]() mutable {
      auto result = std::make_shared<Result>(work());
      loop->post([done = std::move(done), alive, result]() mutable {
        if (*alive && done) done(std::move(*result));
      });
    });
  }

  // Runs work on the worker thread; nothing comes back.
  void run(std::function<void()> work) { enqueue(std::move(work)); }

  RunLoop& loop() const { return loop_; }

 private:
  void enqueue(std::function<void()> job);
  void work();

  RunLoop& loop_;
  // Read and cleared only on the loop's thread.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvane::async
