/*
 * A run loop whose clock moves only when a test advances it. Other threads may post; the posted
 * tasks and due timers run on the thread that calls the run or advance methods. takeDue picks the
 * next piece of work, runPending repeats it until nothing is due, and the advance methods move
 * now_ from one timer to the next, calling runPending at each stop. mutex_ guards the queues and
 * the clock but is released while a callback runs, so callbacks may post, start or cancel timers.
 */
#include "tests/support/VirtualTimeRunLoop.h"

#include <algorithm>
#include <utility>

namespace korvane::test {

// Lets postAndWait block until its task has ended. The finished flag covers the case where finish
// comes before wait, and shared ownership keeps the object alive for whichever side is last.
struct VirtualTimeRunLoop::Waiter {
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

VirtualTimeRunLoop::VirtualTimeRunLoop() : loopThread_(std::this_thread::get_id()) {}

VirtualTimeRunLoop::~VirtualTimeRunLoop() {
  std::lock_guard<std::mutex> guard(mutex_);
  stopped_ = true;
  for (Item& item : tasks_) {
    // These tasks will never run, so their posters are released here; otherwise they would block
    // for ever.
    if (item.waiter) item.waiter->finish();
  }
  tasks_.clear();
  timers_.clear();
}

void VirtualTimeRunLoop::post(Task task) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stopped_) return;
  tasks_.push_back(Item{std::move(task), nullptr});
  posted_.notify_all();
}

void VirtualTimeRunLoop::postAndWait(Task task) {
  // The loop thread would be waiting for itself, so the task runs at once, ahead of anything
  // queued.
  if (isLoopThread()) {
    task();
    return;
  }
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopped_) return;
    tasks_.push_back(Item{std::move(task), waiter});
    posted_.notify_all();
  }
  waiter->wait();
}

RunLoop::TimerId VirtualTimeRunLoop::startTimer(Duration delay, Task task) {
  if (delay < Duration(0)) delay = Duration(0);
  return addTimer(delay, Duration(0), std::move(task));
}

RunLoop::TimerId VirtualTimeRunLoop::startRepeatingTimer(Duration interval, Task task) {
  // As on the real loops, a zero interval repeats every millisecond.
  if (interval <= Duration(0)) interval = Duration(1);
  return addTimer(interval, interval, std::move(task));
}

RunLoop::TimerId VirtualTimeRunLoop::addTimer(Duration delay, Duration interval, Task task) {
  std::lock_guard<std::mutex> guard(mutex_);
  const TimerId id = nextTimerId_++;
  timers_.emplace(id, Timer{now_ + delay, interval, std::make_shared<Task>(std::move(task))});
  posted_.notify_all();
  return id;
}

void VirtualTimeRunLoop::cancel(TimerId timer) {
  std::lock_guard<std::mutex> guard(mutex_);
  timers_.erase(timer);
}

bool VirtualTimeRunLoop::isLoopThread() const { return std::this_thread::get_id() == loopThread_; }

VirtualTimeRunLoop::Duration VirtualTimeRunLoop::now() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

// Returns the next work without running it, so that the caller can run it with mutex_ free. Posted
// tasks go before timers; an empty function means nothing is due.
std::function<void()> VirtualTimeRunLoop::takeDue() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!tasks_.empty()) {
    Item item = std::move(tasks_.front());
    tasks_.pop_front();
    if (!item.waiter) return std::move(item.task);
    return [item = std::move(item)] {
      // The destructor releases the waiting poster once the task is over, even when it throws.
      struct Finish {
        Waiter& waiter;
        ~Finish() { waiter.finish(); }
      } finish{*item.waiter};
      item.task();
    };
  }
  // The earliest due timer; of timers due together, the one started first.
  auto earliest = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (earliest == timers_.end() || it->second.due < earliest->second.due) earliest = it;
  }
  if (earliest == timers_.end() || earliest->second.due > now_) return {};
  // Shares ownership of the callable, so a timer that cancels itself while running does not
  // destroy it.
  std::shared_ptr<Task> task = earliest->second.task;
  if (earliest->second.interval > Duration(0)) {
    // Counted from the last due time rather than from now, so a timer of 10 keeps to 10, 20, 30.
    earliest->second.due += earliest->second.interval;
  } else {
    timers_.erase(earliest);
  }
  return [task] { (*task)(); };
}

std::size_t VirtualTimeRunLoop::runPending() {
  std::size_t ran = 0;
  // Also runs what the work itself posts, so a task that keeps posting itself would never let this
  // return.
  while (auto work = takeDue()) {
    work();
    ++ran;
  }
  return ran;
}

std::optional<VirtualTimeRunLoop::Duration> VirtualTimeRunLoop::nextTimerIn() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::optional<Duration> earliest;
  for (const auto& [id, timer] : timers_) {
    if (!earliest || timer.due < *earliest) earliest = timer.due;
  }
  if (!earliest) return std::nullopt;
  return *earliest > now_ ? *earliest - now_ : Duration(0);
}

std::size_t VirtualTimeRunLoop::activeTimers() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return timers_.size();
}

// Stops at each due time so callbacks see now() at that moment. From 0 with timers at 10 and 25, a
// step of 20 runs the first at 10, finds 25 past the target and ends at 20. The next timer is
// looked up anew each round, so one started by a callback within the step fires too.
void VirtualTimeRunLoop::advance(Duration step) {
  runPending();
  const Duration target = now() + step;
  for (;;) {
    auto next = nextTimerIn();
    if (!next || now() + *next > target) break;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      now_ += *next;
    }
    runPending();
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ = target;
  }
  runPending();
}

bool VirtualTimeRunLoop::advanceToNextTimer() {
  runPending();
  auto next = nextTimerIn();
  if (!next) return false;
  advance(*next);
  return true;
}

// Waits in real time for other threads and leaves the virtual clock alone, so timers due later
// than now_ do not fire on its account.
bool VirtualTimeRunLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realLimit) {
  const auto deadline = std::chrono::steady_clock::now() + realLimit;
  for (;;) {
    runPending();
    if (predicate()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Another thread may make the predicate true without posting: look again
    // every few milliseconds.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    posted_.wait_until(lock, until, [this] { return !tasks_.empty(); });
  }
  // A last look after the deadline, with the lock already released because the predicate may call
  // back into this loop.
  return predicate();
}

// Checks after each timer stop, so on success the clock stays at the moment the predicate became
// true; otherwise it ends at the limit.
bool VirtualTimeRunLoop::advanceUntil(const std::function<bool()>& predicate, Duration virtualLimit) {
  runPending();
  if (predicate()) return true;
  const Duration limit = now() + virtualLimit;
  for (;;) {
    auto next = nextTimerIn();
    if (!next || now() + *next > limit) break;
    advance(*next);
    if (predicate()) return true;
  }
  advance(limit - now());
  return predicate();
}

}  // namespace korvane::test
