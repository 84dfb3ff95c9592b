/*
 * Queues tasks and timers from any thread and runs them one at a time on the thread inside run()
 * or runUntil(). Both go through loop(), which asks nextWork() for one due item, runs it with
 * mutex_ released and then tests the predicate. mutex_ guards the queue, the timers and the flags,
 * and wake_ is notified when new work or a quit arrives. quitRequested_ ends one run and is then
 * cleared, while stopped_ lasts until a later run gets going and makes postAndWait() return
 * without queuing.
 */
#include "platform/runloop/EventLoop.h"

#include <utility>

namespace korvane {

using Clock = std::chrono::steady_clock;

// Held by shared_ptr from both the queued item and the waiting caller, so it lasts until the later
// of the two lets go.
struct EventLoop::Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;

  void finish() {
    std::lock_guard<std::mutex> guard(mutex);
    finished = true;
    done.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return finished; });
  }
};

EventLoop::EventLoop() : loopThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_ = true;
  releaseWaiters(lock);
  tasks_.clear();
  timers_.clear();
}

void EventLoop::post(Task task) {
  std::lock_guard<std::mutex> guard(mutex_);
  tasks_.push_back(Item{std::move(task), nullptr});
  wake_.notify_all();
}

void EventLoop::postAndWait(Task task) {
  // Waiting here on the loop's own thread would block the one thread that can run the task.
  if (isLoopThread()) {
    task();
    return;
  }
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Tested under the mutex that quit() holds while it releases waiters, so an item cannot slip
    // in after that and leave its caller waiting.
    if (stopped_) return;
    tasks_.push_back(Item{std::move(task), waiter});
    wake_.notify_all();
  }
  waiter->wait();
}

RunLoop::TimerId EventLoop::startTimer(std::chrono::milliseconds delay, Task task) {
  return addTimer(delay, std::chrono::milliseconds(0), std::move(task));
}

RunLoop::TimerId EventLoop::startRepeatingTimer(std::chrono::milliseconds interval, Task task) {
  // A zero interval would spin; one millisecond is the shortest repeat.
  if (interval <= std::chrono::milliseconds(0)) interval = std::chrono::milliseconds(1);
  return addTimer(interval, interval, std::move(task));
}

RunLoop::TimerId EventLoop::addTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, Task task) {
  std::lock_guard<std::mutex> guard(mutex_);
  const TimerId id = nextTimerId_++;
  timers_.emplace(id, Timer{Clock::now() + delay, interval, std::make_shared<Task>(std::move(task))});
  wake_.notify_all();
  return id;
}

void EventLoop::cancel(TimerId timer) {
  std::lock_guard<std::mutex> guard(mutex_);
  timers_.erase(timer);
}

bool EventLoop::isLoopThread() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return loopThread_ == std::this_thread::get_id();
}

void EventLoop::quit() {
  std::unique_lock<std::mutex> lock(mutex_);
  quitRequested_ = true;
  stopped_ = true;
  releaseWaiters(lock);
  wake_.notify_all();
}

// Expects mutex_ to be held through the lock passed in. Plain posted tasks stay queued for a later
// run.
void EventLoop::releaseWaiters(std::unique_lock<std::mutex>&) {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->waiter) {
      it->waiter->finish();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

std::function<void()> EventLoop::nextWork(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  for (;;) {
    if (quitRequested_) return {};
    if (!tasks_.empty()) {
      Item item = std::move(tasks_.front());
      tasks_.pop_front();
      if (!item.waiter) return std::move(item.task);
      // finish() is called from a destructor so that the caller in postAndWait() is released even
      // if the task throws.
      return [item = std::move(item)] {
        struct Finish {
          Waiter& waiter;
          ~Finish() { waiter.finish(); }
        } finish{*item.waiter};
        item.task();
      };
    }
    const auto now = Clock::now();
    auto earliest = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (earliest == timers_.end() || it->second.due < earliest->second.due) earliest = it;
    }
    if (earliest != timers_.end() && earliest->second.due <= now) {
      // Sharing the task keeps the function alive if it cancels its own timer while running.
      std::shared_ptr<Task> task = earliest->second.task;
      Timer& timer = earliest->second;
      if (timer.interval.count() > 0) {
        timer.due += timer.interval;
        // With a 10 ms interval, due at 100 and now at 135, 110 is already past, so the next
        // firing is set to 145.
        if (timer.due <= now) timer.due = now + timer.interval;  // do not fire a backlog in a burst
      } else {
        timers_.erase(earliest);
      }
      return [task] { (*task)(); };
    }
    // Tested after tasks and timers, so work already due is taken even when the deadline has
    // passed.
    if (now >= deadline) return {};
    auto until = deadline;
    if (earliest != timers_.end() && earliest->second.due < until) until = earliest->second.due;
    if (until == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, until);
    }
  }
}

bool EventLoop::loop(const std::function<bool()>& predicate, Clock::time_point deadline) {
  auto holds = [&] { return predicate && predicate(); };
  {
    std::lock_guard<std::mutex> guard(mutex_);
    loopThread_ = std::this_thread::get_id();
    if (quitRequested_) {  // quit() came before this run began
      quitRequested_ = false;
      return holds();
    }
    stopped_ = false;
  }
  if (holds()) return true;
  // The predicate may also turn true through another thread's doing, so an
  // idle loop looks at it again every few milliseconds.
  constexpr auto kPredicatePoll = std::chrono::milliseconds(10);
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto until = deadline;
      // nextWork() then comes back empty when the 10 ms slice ends; the check against the real
      // deadline below tells the two cases apart.
      if (predicate && deadline - Clock::now() > kPredicatePoll) until = Clock::now() + kPredicatePoll;
      work = nextWork(lock, until);
      if (!work) {
        if (quitRequested_) {
          quitRequested_ = false;
          break;
        }
        if (Clock::now() >= deadline) break;
        lock.unlock();
        if (holds()) return true;
        continue;
      }
    }
    // Runs unlocked, so the task may post, start timers or call quit().
    work();
    if (holds()) return true;
  }
  return holds();
}

void EventLoop::run() { loop(nullptr, Clock::time_point::max()); }

bool EventLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  return loop(predicate, Clock::now() + timeout);
}

}  // namespace korvane
