#include "monitor/logic/dispatch/ItemSizes.h"

#include "platform/fs/LongPath.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace korvane::monitor {

// Shared with every reading thread, so that one held up in the kernel never
// touches a reader or a batch that is gone.
struct ItemSizes::Shared {
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  std::set<std::string> stuck;
};

// One reading thread's part of a batch: what it has read so far.
struct ItemSizes::Run {
  std::vector<Measured> read;
  bool finished = false;
  bool abandoned = false;  // its current item did not answer in time
};

ItemSizes::ItemSizes(RunLoop& loop, std::chrono::milliseconds answerWithin)
    : answerWithin_(answerWithin), shared_(std::make_shared<Shared>()), batches_(loop) {}

ItemSizes::~ItemSizes() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
  }
  shared_->changed.notify_all();
  // batches_ goes next: its running batch returns at once, its answer dropped.
}

bool ItemSizes::isStuck(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->stuck.count(path) > 0;
}

void ItemSizes::measure(std::vector<std::string> paths, Done done) {
  batches_.run<std::vector<Measured>>([paths = std::move(paths), answerWithin = answerWithin_,
                                       shared = shared_] { return measureAll(paths, answerWithin, shared); },
                                      std::move(done));
}

std::vector<ItemSizes::Measured> ItemSizes::measureAll(const std::vector<std::string>& paths,
                                                       std::chrono::milliseconds answerWithin,
                                                       const std::shared_ptr<Shared>& shared) {
  std::vector<Measured> results;
  results.reserve(paths.size());
  std::size_t next = 0;
  while (next < paths.size()) {
    auto run = std::make_shared<Run>();
    auto part = std::make_shared<std::vector<std::string>>(paths.begin() + static_cast<std::ptrdiff_t>(next),
                                                           paths.end());
    auto reader = std::make_unique<threads::SerialWorker>();
    reader->start();
    reader->post([part, run, shared] {
      for (const std::string& path : *part) {
        struct stat info = {};
        const bool exists = fs::lstatLongPath(path, &info) == 0;
        {
          std::lock_guard lock(shared->mutex);
          if (run->abandoned) {
            shared->stuck.erase(path);  // it answered at last: it may be read again
            return;
          }
          run->read.push_back({path, exists ? static_cast<std::uint64_t>(info.st_size) : 0, exists, true,
                               exists ? info.st_ctim : timespec{}});
        }
        shared->changed.notify_all();
      }
      {
        std::lock_guard lock(shared->mutex);
        run->finished = true;
      }
      shared->changed.notify_all();
    });

    std::unique_lock lock(shared->mutex);
    // The bound is for one item: a large batch that keeps moving is waited for.
    std::size_t seen = 0;
    bool answering = true;
    while (answering && !shared->stopped && !run->finished) {
      answering = shared->changed.wait_for(lock, answerWithin,
                                           [&] { return shared->stopped || run->finished || run->read.size() > seen; });
      seen = run->read.size();
    }
    if (shared->stopped) {
      run->abandoned = true;
      lock.unlock();
      reader->abandon();
      return {};
    }
    next += run->read.size();
    for (Measured& item : run->read) results.push_back(std::move(item));
    run->read.clear();
    if (run->finished) break;
    // paths[next] is the one its reader waits on.
    run->abandoned = true;
    shared->stuck.insert(paths[next]);
    results.push_back({paths[next], 0, false, false, {}});
    ++next;
    lock.unlock();
    reader->abandon();
  }
  return results;
}

}  // namespace korvane::monitor
