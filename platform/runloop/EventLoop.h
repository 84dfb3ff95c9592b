#pragma once
// A small Qt-free RunLoop for the command-line programs and the core's tests:
// one queue of posted tasks and a set of timers, run by whichever thread calls
// run() or runUntil().
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/runloop/RunLoop.h"

namespace korvane {

class EventLoop final : public RunLoop {
 public:
  // The constructing thread counts as the loop's thread until run() or
  // runUntil() is called from another one.
  EventLoop();
  ~EventLoop() override;  // stops the loop: callers waiting in postAndWait return
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void post(Task task) override;
  void postAndWait(Task task) override;
  TimerId startTimer(std::chrono::milliseconds delay, Task task) override;
  TimerId startRepeatingTimer(std::chrono::milliseconds interval, Task task) override;
  void cancel(TimerId timer) override;
  bool isLoopThread() const override;

  // Runs tasks and timers until quit().
  void run();
  // Runs tasks and timers until predicate (checked on this thread, before the
  // first task, after each one, and every few milliseconds while idle) holds,
  // quit() is called, or timeout passes.
  // Answers whether predicate held.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // Makes run()/runUntil() return. Until the loop runs again it counts as
  // stopped: tasks waited for in postAndWait are dropped and their callers
  // return. Callable from any thread, also before run().
  void quit();

 private:
  struct Waiter;
  struct Item {
    Task task;
    std::shared_ptr<Waiter> waiter;  // null for post()
  };
  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::chrono::milliseconds interval;  // zero for a one-shot timer
    std::shared_ptr<Task> task;
  };

  TimerId addTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, Task task);
  // Takes the next piece of work that is due, waiting at most until deadline.
  // Empty when there was none (quit, deadline, or woken to re-check).
  std::function<void()> nextWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);
  void releaseWaiters(std::unique_lock<std::mutex>& lock);
  bool loop(const std::function<bool()>& predicate, std::chrono::steady_clock::time_point deadline);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> tasks_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimerId_ = 1;
  bool quitRequested_ = false;
  bool stopped_ = false;
  std::thread::id loopThread_;
};

}  // namespace korvane
