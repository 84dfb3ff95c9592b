/*
 * Runs file work on a serial worker and posts the function it returns to the run loop, or does
 * both at once on the caller's thread when there is no loop. The shared Answers decides whether an
 * answer may still be delivered, and it outlives the queue for as long as a task holds it.
 */
#include "core/infected/FileWorkQueue.h"

#include <mutex>
#include <utility>

#include "platform/base/SystemLog.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::core {

// Shared with the worker's tasks, so that work left running at quit never
// reaches a loop or a queue that is gone.
struct FileWorkQueue::Answers {
  std::mutex mutex;
  RunLoop* loop = nullptr;  // none once the queue is going
};

FileWorkQueue::FileWorkQueue(RunLoop* loop, std::chrono::milliseconds quitWait)
    : quitWait_(quitWait), answers_(std::make_shared<Answers>()) {
  answers_->loop = loop;
  if (loop != nullptr) worker_ = std::make_unique<threads::SerialWorker>();
}

FileWorkQueue::~FileWorkQueue() {
  if (!worker_) return;
  {
    std::lock_guard lock(answers_->mutex);
    // Cleared before the wait, so that work ending during the wait posts nothing.
    answers_->loop = nullptr;
  }
  worker_->cancel();
  if (!worker_->waitUntilIdle(quitWait_)) {
    systemlog::write("A move of the infected list was still running at quit; its item stays where the move leaves it.");
    worker_->abandon();
  }
}

void FileWorkQueue::run(FileWork work) {
  if (!worker_) {
    if (auto finish = work()) finish();
    return;
  }
  worker_->start();
  worker_->post([answers = answers_, work = std::move(work)] {
    std::function<void()> finish = work();
    // Held across the post, so the destructor cannot clear the loop between the test and its use.
    std::lock_guard lock(answers->mutex);
    if (answers->loop == nullptr || !finish) return;
    answers->loop->post([answers, finish = std::move(finish)] {
      bool delivered = false;
      {
        std::lock_guard stillOpen(answers->mutex);
        delivered = answers->loop != nullptr;
      }
      // An answer posted before the queue went is stopped by the second test. finish runs without
      // the lock, so a long one does not hold up the worker.
      if (delivered) finish();
    });
  });
}

FileWorkRunner FileWorkQueue::runner() {
  if (!worker_) return {};
  // The runner keeps a plain pointer to this queue and must not be called after the queue is
  // destroyed.
  return [this](FileWork work) { run(std::move(work)); };
}

}  // namespace korvane::core
