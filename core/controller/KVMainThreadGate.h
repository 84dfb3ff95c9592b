#pragma once
// The main thread as the controller's workers see it: a RunLoop that forwards
// to the program's own loop and can be closed. Once closed, tasks not yet run
// are dropped, timers are cancelled, and every worker waiting in postAndWait
// returns at once. The controller closes it before it stops and joins its
// workers, so a worker waiting for the main thread can never hold up the
// main thread waiting for that worker.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>

#include "platform/runloop/RunLoop.h"

namespace korvane::core {

class KVMainThreadGate final : public RunLoop {
 public:
  explicit KVMainThreadGate(RunLoop& loop);
  ~KVMainThreadGate() override;  // closes
  KVMainThreadGate(const KVMainThreadGate&) = delete;
  KVMainThreadGate& operator=(const KVMainThreadGate&) = delete;

  void post(Task task) override;
  void postAndWait(Task task) override;
  TimerId startTimer(std::chrono::milliseconds delay, Task task) override;
  TimerId startRepeatingTimer(std::chrono::milliseconds interval, Task task) override;
  void cancel(TimerId timer) override;
  bool isLoopThread() const override;

  void close();
  bool isClosed() const;
  // Timers started through the gate that may still fire.
  std::size_t liveTimerCount() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    std::set<TimerId> timers;
  };
  Task guarded(Task task) const;

  RunLoop& loop_;
  std::shared_ptr<State> state_;
};

}  // namespace korvane::core
