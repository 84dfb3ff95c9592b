#include "desktop/QtRunLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace korvane::desktop {

struct QtRunLoop::Shared {
  struct Timer {
    Task task;
    bool repeating = false;
    QTimer* qtimer = nullptr;  // made and deleted on the loop's thread only
  };

  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  // Posted tasks wait here; one queued event runs them (see post).
  std::deque<Task> posted;
  int running = 0;  // posted tasks running now (more than one: a nested event loop)
  bool extraWakeQueued = false;
  TimerId nextTimer = 1;
  std::map<TimerId, Timer> timers;

  void stop() {
    std::lock_guard lock(mutex);
    stopped = true;
    changed.notify_all();
  }
};

QtRunLoop::QtRunLoop() : shared_(std::make_shared<Shared>()), context_(new QObject) {
  if (auto* app = QCoreApplication::instance()) {
    std::weak_ptr<Shared> weak = shared_;
    QObject::connect(app, &QCoreApplication::aboutToQuit, context_, [weak] {
      if (auto shared = weak.lock()) shared->stop();
    });
  }
}

QtRunLoop::~QtRunLoop() {
  shared_->stop();
  // Tasks that never ran may hold the shared state themselves (a waiting
  // post does), so they are dropped here, not left to keep it alive. They are
  // destroyed outside the lock: what they hold may lock it again.
  std::deque<Task> posted;
  std::map<TimerId, Shared::Timer> timers;
  {
    std::lock_guard lock(shared_->mutex);
    posted.swap(shared_->posted);
    timers.swap(shared_->timers);
  }
  posted.clear();
  timers.clear();
  delete context_;  // its QTimer children and queued wake-ups go with it
}

// A worker that posts a task a line (the scanner, per file) would wake the
// loop once per task, and a wake-up costs far more than the task. So tasks
// gather in a queue that one event empties, in order; a burst is run in
// slices of a few milliseconds, so the window still paints between them.
// While a task runs (it may run a nested event loop, a modal dialog), a post
// queues one more event, so the nested loop runs what comes meanwhile.
void QtRunLoop::post(Task task) {
  bool wake = false;
  {
    std::lock_guard lock(shared_->mutex);
    wake = shared_->posted.empty() || (shared_->running > 0 && !shared_->extraWakeQueued);
    if (wake && shared_->running > 0) shared_->extraWakeQueued = true;
    shared_->posted.push_back(std::move(task));
  }
  if (wake) schedulePosted();
}

void QtRunLoop::schedulePosted() {
  std::weak_ptr<Shared> weak = shared_;
  QMetaObject::invokeMethod(
      context_,
      [this, weak] {
        auto shared = weak.lock();
        if (!shared) return;
        {
          std::lock_guard lock(shared->mutex);
          shared->extraWakeQueued = false;
        }
        constexpr auto kSlice = std::chrono::milliseconds(8);
        const auto until = std::chrono::steady_clock::now() + kSlice;
        for (;;) {
          Task task;
          {
            std::lock_guard lock(shared->mutex);
            if (shared->posted.empty()) return;
            task = std::move(shared->posted.front());
            shared->posted.pop_front();
            ++shared->running;
          }
          task();
          {
            std::lock_guard lock(shared->mutex);
            --shared->running;
          }
          if (std::chrono::steady_clock::now() < until) continue;
          std::lock_guard lock(shared->mutex);
          if (!shared->posted.empty()) schedulePosted();  // the rest after what else waits
          return;
        }
      },
      Qt::QueuedConnection);
}

void QtRunLoop::postAndWait(Task task) {
  if (isLoopThread()) {
    task();
    return;
  }
  struct Wait {
    bool done = false;
    bool abandoned = false;
  };
  auto wait = std::make_shared<Wait>();
  auto shared = shared_;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->stopped) return;
  }
  // The task may refer to the caller's stack, so it runs only while the caller
  // waits. It queues behind the caller's earlier posts, so they run before it.
  post([shared, wait, &task] {
    {
      std::lock_guard lock(shared->mutex);
      if (wait->abandoned) return;
    }
    task();
    std::lock_guard lock(shared->mutex);
    wait->done = true;
    shared->changed.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  shared->changed.wait(lock, [&] { return wait->done || shared->stopped; });
  if (!wait->done) wait->abandoned = true;
}

RunLoop::TimerId QtRunLoop::start(std::chrono::milliseconds interval, bool repeating, Task task) {
  TimerId id;
  {
    std::lock_guard lock(shared_->mutex);
    id = shared_->nextTimer++;
    shared_->timers[id] = Shared::Timer{std::move(task), repeating, nullptr};
  }
  auto shared = shared_;
  QObject* context = context_;
  auto fire = [shared, id] {
    Task toRun;
    QTimer* finished = nullptr;
    {
      std::lock_guard lock(shared->mutex);
      auto found = shared->timers.find(id);
      if (found == shared->timers.end()) return;
      toRun = found->second.task;
      if (!found->second.repeating) {
        finished = found->second.qtimer;
        shared->timers.erase(found);
      }
    }
    if (finished) finished->deleteLater();
    toRun();
  };
  auto create = [shared, context, id, interval, repeating, fire] {
    std::lock_guard lock(shared->mutex);
    auto found = shared->timers.find(id);
    if (found == shared->timers.end()) return;  // cancelled before it was made
    auto* timer = new QTimer(context);
    timer->setSingleShot(!repeating);
    timer->setInterval(static_cast<int>(interval.count()));
    QObject::connect(timer, &QTimer::timeout, timer, fire);
    found->second.qtimer = timer;
    timer->start();
  };
  if (isLoopThread()) {
    create();
  } else {
    QMetaObject::invokeMethod(context_, create, Qt::QueuedConnection);
  }
  return id;
}

RunLoop::TimerId QtRunLoop::startTimer(std::chrono::milliseconds delay, Task task) {
  return start(delay, false, std::move(task));
}

RunLoop::TimerId QtRunLoop::startRepeatingTimer(std::chrono::milliseconds interval, Task task) {
  return start(interval, true, std::move(task));
}

void QtRunLoop::cancel(TimerId timer) {
  QTimer* qtimer = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    auto found = shared_->timers.find(timer);
    if (found == shared_->timers.end()) return;
    qtimer = found->second.qtimer;
    shared_->timers.erase(found);
  }
  if (qtimer == nullptr) return;  // not made yet: its creation finds it gone
  // Once out of the table no one else deletes it (only its parent, with the loop).
  auto remove = [qtimer] {
    qtimer->stop();
    qtimer->deleteLater();
  };
  if (isLoopThread()) {
    remove();
  } else {
    QMetaObject::invokeMethod(context_, remove, Qt::QueuedConnection);
  }
}

bool QtRunLoop::isLoopThread() const { return QThread::currentThread() == context_->thread(); }

}  // namespace korvane::desktop
