#include "monitor/logic/dispatch/Dispatcher.h"

#include <algorithm>
#include <sys/stat.h>

namespace korvane::monitor {

Dispatcher::Dispatcher(DispatcherDelegate& delegate, RunLoop& loop) : delegate_(delegate), loop_(loop) {
  dispatchTimer_ = loop_.startRepeatingTimer(kTick, [this] { updateSizesInWaitingList(); });
}

Dispatcher::~Dispatcher() { loop_.cancel(dispatchTimer_); }

std::uint64_t Dispatcher::sizeOfItem(const std::string& path) {
  struct stat info = {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool Dispatcher::itemExists(const std::string& path) {
  struct stat info = {};
  return lstat(path.c_str(), &info) == 0;
}

void Dispatcher::addToWaitingList(const std::string& path) { waitingList_[path] = sizeOfItem(path); }

void Dispatcher::removeFromWaitingList(const std::string& path) {
  waitingList_.erase(path);
  std::erase(readyList_, path);
}

void Dispatcher::removeAllItems() {
  waitingList_.clear();
  readyList_.clear();
}

std::vector<std::string> Dispatcher::grabItemsToScan() {
  std::vector<std::string> batch;
  batch.swap(readyList_);
  return batch;
}

void Dispatcher::updateSizesInWaitingList() {
  for (auto it = waitingList_.begin(); it != waitingList_.end();) {
    const std::uint64_t size = sizeOfItem(it->first);
    if (size != it->second) {
      it->second = size;
      ++it;
      continue;
    }
    if (itemExists(it->first)) readyList_.push_back(it->first);
    it = waitingList_.erase(it);
  }
  if (!readyList_.empty() && delegate_.readyToScan()) delegate_.startScan();
}

}  // namespace korvane::monitor
