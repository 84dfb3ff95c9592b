#pragma once
// The main thread's run loop, as the core and the programs see it. The Qt
// programs implement it on Qt's event loop; Qt-free programs and core tests use
// EventLoop (platform/runloop/EventLoop.h).
#include <chrono>
#include <cstdint>
#include <functional>

namespace korvane {

class RunLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;  // 0 is never a valid timer

  virtual ~RunLoop() = default;

  // Runs task on the loop's thread soon; callable from any thread.
  virtual void post(Task task) = 0;

  // Runs task on the loop's thread and returns when it has run. Called on the
  // loop's own thread it runs the task at once. A loop that has stopped drops
  // the task and returns.
  virtual void postAndWait(Task task) = 0;

  // Runs task once after delay, or every interval; cancel() stops a timer that
  // has not fired yet (one-shot) or any further firing (repeating). Timers are
  // made and cancelled from any thread and always fire on the loop's thread.
  virtual TimerId startTimer(std::chrono::milliseconds delay, Task task) = 0;
  virtual TimerId startRepeatingTimer(std::chrono::milliseconds interval, Task task) = 0;
  virtual void cancel(TimerId timer) = 0;

  // True on the loop's own thread.
  virtual bool isLoopThread() const = 0;
};

}  // namespace korvane
