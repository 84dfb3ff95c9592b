/*
 * Runs an lstat on a detached thread and passes its answer back through a map keyed by path.
 * exists() enters the path, starts the thread and waits; the thread fills in the entry and wakes
 * the waiter. The thread holds Shared too, so Shared can outlive the object.
 */
#include "platform/fs/BoundedExistence.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace korvane::fs {

struct BoundedExistence::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  std::map<std::string, std::optional<bool>> asking;  // a value: answered, not yet taken
};

BoundedExistence::BoundedExistence(std::chrono::milliseconds within)
    : within_(within), shared_(std::make_shared<Shared>()) {}

BoundedExistence::~BoundedExistence() = default;

std::optional<bool> BoundedExistence::exists(const std::string& path) {
  std::unique_lock lock(shared_->mutex);
  auto [entry, isNew] = shared_->asking.try_emplace(path);
  if (!isNew && !entry->second) return std::nullopt;  // still held by the file system
  if (isNew) {
    std::thread([shared = shared_, path] {
      struct stat info = {};
      const bool found = lstat(path.c_str(), &info) == 0;
      {
        std::lock_guard answer(shared->mutex);
        shared->asking[path] = found;
      }
      shared->answered.notify_all();
    }).detach();
    shared_->answered.wait_for(lock, within_, [&] { return shared_->asking.at(path).has_value(); });
  }
  auto answered = shared_->asking.find(path);
  const std::optional<bool> result = answered->second;
  // A late answer, left by a call that gave up, is also taken here without a new lstat; erasing it
  // makes the next call ask afresh.
  if (result) shared_->asking.erase(answered);
  return result;
}

}  // namespace korvane::fs
