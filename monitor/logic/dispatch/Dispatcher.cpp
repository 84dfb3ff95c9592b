#include "monitor/logic/dispatch/Dispatcher.h"

#include <algorithm>
#include <sys/stat.h>

#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"

namespace korvane::monitor {

Dispatcher::Dispatcher(DispatcherDelegate& delegate, RunLoop& loop, std::chrono::milliseconds answerWithin)
    : delegate_(delegate), loop_(loop), sizes_(loop, answerWithin) {
  dispatchTimer_ = loop_.startRepeatingTimer(kTick, [this] { updateSizesInWaitingList(); });
}

Dispatcher::~Dispatcher() { loop_.cancel(dispatchTimer_); }

bool Dispatcher::itemExists(const std::string& path) {
  struct stat info = {};
  return lstat(path.c_str(), &info) == 0;
}

void Dispatcher::addToWaitingList(const std::string& path) {
  if (sizes_.isStuck(path)) {
    systemlog::write("Not scanning " + text::visibleText(path) + ": its file system does not answer");
    return;
  }
  // Until its size is read it counts as waiting, with no size yet.
  waitingList_.try_emplace(path, 0);
  unsized_.insert(path);
  toSize_.push_back(path);
  measureNext();
}

void Dispatcher::removeFromWaitingList(const std::string& path) {
  waitingList_.erase(path);
  unsized_.erase(path);
  std::erase(readyList_, path);
}

void Dispatcher::removeAllItems() {
  waitingList_.clear();
  unsized_.clear();
  toSize_.clear();
  readyList_.clear();
}

std::vector<std::string> Dispatcher::grabItemsToScan() {
  std::vector<std::string> batch;
  batch.swap(readyList_);
  return batch;
}

void Dispatcher::updateSizesInWaitingList() {
  if (!waitingList_.empty()) {
    tickPending_ = true;
    measureNext();
  }
  startScanIfReady();
}

void Dispatcher::measureNext() {
  if (measuring_) return;  // what came meanwhile is read once this read is in
  std::vector<std::string> paths;
  if (tickPending_) {
    // A tick reads everything waiting, the additions since the last read too.
    for (const auto& [path, size] : waitingList_) paths.push_back(path);
  } else {
    for (std::string& path : toSize_)
      if (waitingList_.count(path) > 0) paths.push_back(std::move(path));
  }
  toSize_.clear();
  const bool tick = tickPending_;
  tickPending_ = false;
  if (paths.empty()) return;
  measuring_ = true;
  sizes_.measure(std::move(paths), [this, tick](std::vector<ItemSizes::Measured> items) {
    measuring_ = false;
    measured(items, tick);
    if (tick) startScanIfReady();
    measureNext();
  });
}

void Dispatcher::measured(const std::vector<ItemSizes::Measured>& items, bool tick) {
  for (const ItemSizes::Measured& item : items) {
    const auto it = waitingList_.find(item.path);
    if (it == waitingList_.end()) continue;  // forgotten meanwhile
    if (!item.answered) {
      systemlog::write("Not scanning " + text::visibleText(item.path) + ": its file system does not answer");
      unsized_.erase(item.path);
      waitingList_.erase(it);
      continue;
    }
    // The first size read after an addition is the addition's.
    if (unsized_.erase(item.path) > 0 || !tick || item.size != it->second) {
      it->second = item.size;
      continue;
    }
    if (item.exists) readyList_.push_back(item.path);
    waitingList_.erase(it);
  }
}

void Dispatcher::startScanIfReady() {
  if (!readyList_.empty() && delegate_.readyToScan()) delegate_.startScan();
}

}  // namespace korvane::monitor
