/*
 * Wraps each task before handing it to the underlying loop, so that whether it runs is decided
 * when its turn comes and not when it was queued. The wrappers hold the shared state and never the
 * gate itself, so one still queued after the gate is gone finds it closed and returns. One mutex
 * guards the closed flag, the timer ids and the waiting in postAndWait.
 */
#include "core/controller/KVMainThreadGate.h"

#include <utility>

namespace korvane::core {

KVMainThreadGate::KVMainThreadGate(RunLoop& loop) : loop_(loop), state_(std::make_shared<State>()) {}

KVMainThreadGate::~KVMainThreadGate() { close(); }

RunLoop::Task KVMainThreadGate::guarded(Task task) const {
  return [state = state_, task = std::move(task)] {
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->closed) return;
    }
    // Run without the lock: the task may itself post, start a timer or close the gate, and the
    // mutex is not recursive.
    task();
  };
}

void KVMainThreadGate::post(Task task) {
  if (isClosed()) return;
  loop_.post(guarded(std::move(task)));
}

void KVMainThreadGate::postAndWait(Task task) {
  // Waiting here would block the very thread that has to run the task, so it runs in place.
  if (loop_.isLoopThread()) {
    if (!isClosed()) task();
    return;
  }
  struct Done {
    bool value = false;
  };
  auto done = std::make_shared<Done>();
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->closed) return;
  }
  loop_.post([state = state_, done, task = std::move(task)] {
    // Reports on each way out, the early return for a closed gate included, so the waiter always
    // wakes.
    struct Finish {
      State& state;
      Done& done;
      ~Finish() {
        std::lock_guard<std::mutex> guard(state.mutex);
        done.value = true;
        state.changed.notify_all();
      }
    } finish{*state, *done};
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->closed) return;
    }
    task();
  });
  std::unique_lock<std::mutex> lock(state_->mutex);
  // close() ends the wait too, so a return does not prove that the task has run.
  state_->changed.wait(lock, [&] { return done->value || state_->closed; });
}

RunLoop::TimerId KVMainThreadGate::startTimer(std::chrono::milliseconds delay, Task task) {
  // The state's lock is held until the id is known, so a timer that fires at
  // once on the loop's thread still finds its id to forget.
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (state_->closed) return 0;
  auto id = std::make_shared<TimerId>(0);
  const TimerId started = loop_.startTimer(delay, [state = state_, id, task = std::move(task)] {
    {
      std::lock_guard<std::mutex> held(state->mutex);
      if (state->closed) return;
      state->timers.erase(*id);
    }
    task();
  });
  *id = started;
  state_->timers.insert(started);
  return started;
}

RunLoop::TimerId KVMainThreadGate::startRepeatingTimer(std::chrono::milliseconds interval, Task task) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (state_->closed) return 0;
  const TimerId id = loop_.startRepeatingTimer(interval, guarded(std::move(task)));
  state_->timers.insert(id);
  return id;
}

void KVMainThreadGate::cancel(TimerId timer) {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->timers.erase(timer);
  }
  if (timer != 0) loop_.cancel(timer);
}

bool KVMainThreadGate::isLoopThread() const { return loop_.isLoopThread(); }

void KVMainThreadGate::close() {
  std::set<TimerId> timers;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    timers.swap(state_->timers);
    state_->changed.notify_all();
  }
  // Outside the lock, on the ids swapped out above.
  for (TimerId timer : timers) loop_.cancel(timer);
}

std::size_t KVMainThreadGate::liveTimerCount() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->timers.size();
}

bool KVMainThreadGate::isClosed() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->closed;
}

}  // namespace korvane::core
