/*
 * Moves paths from a waiting list to a ready list once two reads of their size and status change
 * time agree. Additions and timer ticks both go through measureNext(), which lets one read run at
 * a time; what arrives meanwhile gathers in toSize_ and tickPending_. Results come back to
 * measured(), which looks each path up again because it may have been removed during the read.
 * readyPaths_ mirrors readyList_, so the two must change together.
 */
#include "monitor/logic/dispatch/Dispatcher.h"

#include <algorithm>
#include <iterator>

#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"

namespace korvane::monitor {

namespace {

void sayUnanswered(const std::string& path) {
  systemlog::write("Not scanning " + text::visibleText(path) + ": its file system does not answer");
}

}  // namespace

Dispatcher::Dispatcher(DispatcherDelegate& delegate, RunLoop& loop, std::chrono::milliseconds answerWithin)
    : delegate_(delegate), loop_(loop), sizes_(loop, answerWithin) {
  dispatchTimer_ = loop_.startRepeatingTimer(kTick, [this] { updateSizesInWaitingList(); });
}

// The timer's callback uses this object, so it must not outlive it.
Dispatcher::~Dispatcher() { loop_.cancel(dispatchTimer_); }

void Dispatcher::keepExisting(std::vector<std::string> paths, std::function<void(std::vector<std::string>)> done) {
  // A count, not a flag, since several of these checks can be under way at once.
  ++checks_;
  sizes_.measure(std::move(paths), [this, done = std::move(done)](std::vector<ItemSizes::Measured> items) {
    --checks_;
    std::vector<std::string> existing;
    existing.reserve(items.size());
    for (ItemSizes::Measured& item : items) {
      if (!item.answered) sayUnanswered(item.path);
      if (item.exists) existing.push_back(std::move(item.path));
    }
    done(std::move(existing));
  });
}

void Dispatcher::addToWaitingList(const std::string& path, bool beingWritten) {
  if (sizes_.isStuck(path)) {
    sayUnanswered(path);
    return;
  }
  if (beingWritten) {
    beingWritten_.try_emplace(path, 0);
  } else {
    // An addition without the flag ends the wait for the writer, so the path is ready as soon as
    // it is still.
    beingWritten_.erase(path);
  }
  // Until its size is read it counts as waiting, with no size yet.
  waitingList_.try_emplace(path, 0);
  // Also marks a path that already waits, so its next size is stored as a new starting point and
  // not compared.
  unsized_.insert(path);
  toSize_.push_back(path);
  measureNext();
}

void Dispatcher::removeFromWaitingList(const std::string& path) {
  waitingList_.erase(path);
  unsized_.erase(path);
  statusTimes_.erase(path);
  beingWritten_.erase(path);
  // The set spares a search through the list when the path is not ready. toSize_ may still name
  // the path; measureNext() skips it there.
  if (readyPaths_.erase(path) > 0) std::erase(readyList_, path);
}

// A read under way is not cancelled; its results find no waiting path and are ignored.
void Dispatcher::removeAllItems() {
  waitingList_.clear();
  unsized_.clear();
  statusTimes_.clear();
  beingWritten_.clear();
  toSize_.clear();
  readyList_.clear();
  readyPaths_.clear();
}

std::vector<std::string> Dispatcher::grabItemsToScan() {
  std::vector<std::string> batch;
  batch.swap(readyList_);
  readyPaths_ = {};  // its buckets too: clear() keeps them
  return batch;
}

// Builds list and set anew without duplicates: items {a, b} put back before a ready list {b, c}
// give {a, b, c}.
void Dispatcher::putBackItemsToScan(std::vector<std::string> items) {
  std::vector<std::string> list;
  list.reserve(items.size() + readyList_.size());
  std::unordered_set<std::string> listed;
  for (std::string& path : items)
    if (listed.insert(path).second) list.push_back(std::move(path));
  for (std::string& path : readyList_)
    if (listed.insert(path).second) list.push_back(std::move(path));
  readyList_.swap(list);
  readyPaths_.swap(listed);
}

void Dispatcher::updateSizesInWaitingList() {
  if (!waitingList_.empty()) {
    // Ticks that come during one slow read merge into a single later one.
    tickPending_ = true;
    measureNext();
  }
  // Runs even with nothing waiting: ready items may be left from a time when the delegate could
  // not scan.
  startScanIfReady();
}

void Dispatcher::measureNext() {
  if (reading_) return;  // what came meanwhile is read once this read is in
  std::vector<std::string> paths;
  if (tickPending_) {
    // A tick reads everything waiting, the additions since the last read too.
    for (const auto& [path, size] : waitingList_) paths.push_back(path);
  } else {
    for (std::string& path : toSize_)
      if (waitingList_.count(path) > 0) paths.push_back(std::move(path));
  }
  // Released, not kept: after a burst its capacity alone would hold megabytes.
  std::vector<std::string>().swap(toSize_);
  // Taken before the flag is cleared, so a tick during this read can set it again for the next.
  const bool tick = tickPending_;
  tickPending_ = false;
  if (paths.empty()) return;
  reading_ = true;
  sizes_.measure(std::move(paths), [this, tick](std::vector<ItemSizes::Measured> items) {
    // Cleared first, or the measureNext() below would return at once and leave later additions
    // unread until another call.
    reading_ = false;
    measured(items, tick);
    // The check made by the tick itself ran before these sizes were in.
    if (tick) startScanIfReady();
    measureNext();
  });
}

void Dispatcher::measured(const std::vector<ItemSizes::Measured>& items, bool tick) {
  for (const ItemSizes::Measured& item : items) {
    const auto it = waitingList_.find(item.path);
    if (it == waitingList_.end()) continue;  // forgotten meanwhile
    if (!item.answered) {
      sayUnanswered(item.path);
      unsized_.erase(item.path);
      statusTimes_.erase(item.path);
      beingWritten_.erase(item.path);
      waitingList_.erase(it);
      continue;
    }
    // The first size read after an addition is the addition's.
    timespec& seen = statusTimes_[item.path];
    // The time catches a rewrite that leaves the size as it was.
    const bool sameTime = seen.tv_sec == item.changed.tv_sec && seen.tv_nsec == item.changed.tv_nsec;
    // The erase stands first so that the mark goes whatever the other tests say. For example, 100
    // bytes at the addition and 150 at the next tick stores 150 and waits; 150 again with the same
    // time goes on.
    if (unsized_.erase(item.path) > 0 || !tick || item.size != it->second || !sameTime) {
      it->second = item.size;
      seen = item.changed;
      continue;
    }
    // Still, but its writer has it open: it waits for the close, within a bound.
    if (const auto writer = beingWritten_.find(item.path); writer != beingWritten_.end()) {
      // With a bound of 120, the counts 1 to 119 wait on and the 120th goes through.
      if (++writer->second < kWriterWaitTicks) continue;
      systemlog::write("Scanning " + text::visibleText(item.path) +
                       " while it is still open for writing: it has not changed for " +
                       std::to_string(kWriterWaitTicks) + " s");
      beingWritten_.erase(writer);
    }
    statusTimes_.erase(item.path);
    if (item.exists && readyPaths_.insert(item.path).second) readyList_.push_back(item.path);
    waitingList_.erase(it);
  }
}

// startScan() may leave the ready list untouched; the next tick then asks again.
void Dispatcher::startScanIfReady() {
  if (!readyList_.empty() && delegate_.readyToScan()) delegate_.startScan();
}

}  // namespace korvane::monitor
