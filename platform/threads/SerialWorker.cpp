/*
 * Runs posted tasks one after another on a single thread, in the order posted. The worker and its
 * thread share a Queue, whose mutex guards the tasks and flags; post() adds to it, and serve()
 * takes one task at a time and runs it unlocked. cancel() is final: waiting tasks are dropped,
 * later posts are refused, and a running task is left to finish. The destructor cancels and then
 * joins, while abandon() detaches the thread instead.
 */
#include "platform/threads/SerialWorker.h"

namespace korvane::threads {

// What the thread needs, shared with it, so that an abandoned thread never
// touches a worker that is gone.
struct SerialWorker::Queue {
  mutable std::mutex mutex;
  std::condition_variable wake;
  mutable std::condition_variable idle;
  std::deque<Task> tasks;
  bool running = false;
  bool cancelled = false;
  bool startOnFirstPost = false;
  std::thread::id thread;
};

SerialWorker::SerialWorker() : queue_(std::make_shared<Queue>()) {}

SerialWorker::SerialWorker(RunLoop& loop) : loop_(&loop), queue_(std::make_shared<Queue>()) {
  // A worker that is never asked costs no thread.
  queue_->startOnFirstPost = true;
}

SerialWorker::~SerialWorker() {
  *alive_ = false;
  cancel();
  join();
}

void SerialWorker::start() {
  std::lock_guard lock(queue_->mutex);
  if (thread_.joinable() || queue_->cancelled) return;
  // Captures the queue, not the worker. The new thread needs the mutex held here, so its id is
  // recorded before any task runs.
  thread_ = std::thread([queue = queue_] { serve(queue); });
  queue_->thread = thread_.get_id();
}

bool SerialWorker::post(Task task) {
  bool startNow = false;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->cancelled) return false;
    queue_->tasks.push_back(std::move(task));
    // start() takes the same mutex, so it is called after this block. Two posters may both see
    // true; start() tests joinable() again and makes one thread.
    startNow = queue_->startOnFirstPost && !thread_.joinable();
  }
  if (startNow) start();
  queue_->wake.notify_one();
  return true;
}

void SerialWorker::cancel() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->cancelled = true;
    dropped.swap(queue_->tasks);
  }
  queue_->wake.notify_all();
  // The dropped tasks are destroyed here, outside the lock: what they hold may
  // post again, which must not deadlock.
}

void SerialWorker::join() {
  // A thread cannot join itself, so a call from a task returns at once.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SerialWorker::abandon() {
  cancel();
  if (thread_.joinable()) thread_.detach();
}

bool SerialWorker::waitUntilIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(queue_->mutex);
  return queue_->idle.wait_for(lock, limit, [this] { return !queue_->running && queue_->tasks.empty(); });
}

bool SerialWorker::isCancelled() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->cancelled;
}

bool SerialWorker::isWorkerThread() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->thread == std::this_thread::get_id();
}

std::size_t SerialWorker::pendingCount() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->tasks.size();
}

bool SerialWorker::busy() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->running || !queue_->tasks.empty();
}

void SerialWorker::serve(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(queue->mutex);
      // The previous task object was destroyed at the end of its pass, so an idle worker no longer
      // holds it.
      queue->running = false;
      queue->idle.notify_all();
      queue->wake.wait(lock, [&] { return queue->cancelled || !queue->tasks.empty(); });
      if (queue->cancelled) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      queue->running = true;
    }
    task();
  }
}

}  // namespace korvane::threads
