#include "platform/fsevents/EventCoalescer.h"

namespace korvane::fsevents {

void EventCoalescer::add(const std::string& path, std::uint32_t eventFlags) {
  auto [where, inserted] = indexOfPath_.try_emplace(path, events_.size());
  if (inserted) {
    events_.push_back(Event{0, path, eventFlags});
    return;
  }
  std::uint32_t& combined = events_[where->second].flags;
  // Made again after a removal: it exists now, so it is no longer "removed".
  const bool madeAgain = (eventFlags & (flags::kItemCreated | flags::kItemRenamed)) != 0 &&
                         (eventFlags & flags::kItemRemoved) == 0;
  if (madeAgain) combined &= ~flags::kItemRemoved;
  combined |= eventFlags;
  // Written, then closed (or closed and written again): the latest counts.
  constexpr std::uint32_t kWriting = flags::kItemBeingWritten | flags::kItemClosedAfterWriting;
  if (eventFlags & kWriting) {
    combined &= ~kWriting;
    combined |= eventFlags & kWriting;
  }
  // A file and a folder by the same name within one period: the latest kind counts.
  if (eventFlags & (flags::kItemIsDir | flags::kItemIsFile)) {
    combined &= ~(flags::kItemIsDir | flags::kItemIsFile);
    combined |= eventFlags & (flags::kItemIsDir | flags::kItemIsFile);
  }
}

std::vector<Event> EventCoalescer::take(std::uint64_t& nextId) {
  std::vector<Event> taken;
  taken.swap(events_);
  indexOfPath_ = {};  // its buckets too: after a burst clear() would keep them
  for (Event& event : taken) event.id = nextId++;
  return taken;
}

}  // namespace korvane::fsevents
