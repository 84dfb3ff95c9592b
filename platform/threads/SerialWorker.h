#pragma once
// One long-lived thread that runs the tasks posted to it one at a time, in the
// order they came. Posting never blocks: a task posted while another runs
// waits its turn. The checker, the updater and the scanner each own one.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace korvane::threads {

class SerialWorker {
 public:
  using Task = std::function<void()>;

  SerialWorker() = default;
  ~SerialWorker();  // cancels and joins
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Starts the thread (once). Tasks posted before it starts wait for it.
  void start();
  // Queues task; false (and nothing queued) once cancelled.
  bool post(Task task);
  // Takes no more tasks and drops the queued ones; the running task is left to
  // end by itself (its owner ends its child first). Returns without waiting.
  void cancel();
  // Waits for the running task to return and the thread to end (after cancel).
  void join();

  bool isCancelled() const;
  bool isWorkerThread() const;
  // Tasks queued and not yet started.
  std::size_t pendingCount() const;
  // A task is running or queued.
  bool busy() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool running_ = false;
  bool cancelled_ = false;
  std::thread thread_;
};

}  // namespace korvane::threads
