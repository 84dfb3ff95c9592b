#pragma once
// The RunLoop on Qt's event loop: tasks and timers run on the thread that made
// the QtRunLoop (the GUI thread). Make it after the QCoreApplication, and keep
// it alive until every thread that posts to it has stopped.
//
// postAndWait() returns without running the task once the application is
// quitting (QCoreApplication::aboutToQuit) or the loop is destroyed; a task
// that was waited for and given up on is dropped, never run late.
#include <memory>

#include "platform/runloop/RunLoop.h"

class QObject;

namespace korvane::desktop {

class QtRunLoop final : public RunLoop {
 public:
  QtRunLoop();
  ~QtRunLoop() override;
  QtRunLoop(const QtRunLoop&) = delete;
  QtRunLoop& operator=(const QtRunLoop&) = delete;

  void post(Task task) override;
  void postAndWait(Task task) override;
  TimerId startTimer(std::chrono::milliseconds delay, Task task) override;
  TimerId startRepeatingTimer(std::chrono::milliseconds interval, Task task) override;
  void cancel(TimerId timer) override;
  bool isLoopThread() const override;

 private:
  struct Shared;
  TimerId start(std::chrono::milliseconds interval, bool repeating, Task task);
  void schedulePosted();

  std::shared_ptr<Shared> shared_;
  QObject* context_;
};

}  // namespace korvane::desktop
