#pragma once
// One long-lived thread that runs the tasks posted to it one at a time, in the
// order they came. Posting never blocks: a task posted while another runs
// waits its turn. The checker, the updater and the scanner each own one.
//
// Made with a run loop, it also hands results back to that loop's thread;
// results that arrive after the worker was destroyed are dropped, so a
// callback never reaches an owner that is gone. Such a worker is made, used
// and destroyed on the loop's thread, and its thread starts on first use.
//
//   SerialWorker worker(loop);
//   worker.run<bool>([] { return slowQuery(); }, [](bool answer) { ... });
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runloop/RunLoop.h"

namespace korvane::threads {

class SerialWorker {
 public:
  using Task = std::function<void()>;

  SerialWorker();  // its thread starts with start()
  explicit SerialWorker(RunLoop& loop);
  // Cancels, then waits for the running task (unless abandoned); answers not
  // yet delivered are dropped.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Starts the thread (once). Tasks posted before it starts wait for it.
  void start();
  // Queues task; false (and nothing queued) once cancelled.
  bool post(Task task);
  // Runs work on the worker thread, then done(result) on the loop's thread
  // (a worker made with a run loop only).
  template <typename Result>
  void run(std::function<Result()> work, std::function<void(Result)> done) {
    auto alive = alive_;
    RunLoop* loop = loop_;
    post([work = std::move(work), done = std::move(done), alive, loop]() mutable {
      auto result = std::make_shared<Result>(work());
      loop->post([done = std::move(done), alive, result]() mutable {
        if (*alive && done) done(std::move(*result));
      });
    });
  }
  // Takes no more tasks and drops the queued ones; the running task is left to
  // end by itself (its owner ends its child first). Returns without waiting.
  void cancel();
  // Waits for the running task to return and the thread to end (after cancel).
  void join();
  // Waits at most limit until no task runs or waits; answers whether none does.
  bool waitUntilIdle(std::chrono::milliseconds limit) const;
  // Cancels and never waits for the running task, which may be held in the
  // kernel (a dead network mount): its thread ends when the task returns, or
  // with the program. Such a task must hold what it touches itself.
  void abandon();

  bool isCancelled() const;
  bool isWorkerThread() const;
  // Tasks queued and not yet started.
  std::size_t pendingCount() const;
  // A task is running or queued.
  bool busy() const;

 private:
  struct Queue;
  static void serve(const std::shared_ptr<Queue>& queue);

  RunLoop* loop_ = nullptr;
  // Read and cleared only on the loop's thread.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace korvane::threads
