#include "core/infected/FileWorkQueue.h"

#include <utility>

#include "platform/threads/SerialWorker.h"

namespace korvane::core {

FileWorkQueue::FileWorkQueue(RunLoop* loop) {
  if (loop != nullptr) worker_ = std::make_unique<threads::SerialWorker>(*loop);
}

FileWorkQueue::~FileWorkQueue() = default;

void FileWorkQueue::run(FileWork work) {
  if (!worker_) {
    if (auto finish = work()) finish();
    return;
  }
  worker_->run<std::function<void()>>(std::move(work), [](std::function<void()> finish) {
    if (finish) finish();
  });
}

FileWorkRunner FileWorkQueue::runner() {
  if (!worker_) return {};
  return [this](FileWork work) { run(std::move(work)); };
}

}  // namespace korvane::core
