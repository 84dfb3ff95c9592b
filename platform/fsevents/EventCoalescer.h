#pragma once
// Collects what happened to each path during one latency period: one entry per
// path, in the order paths first appeared, with their flags combined. A path
// that was removed and then made again within the period is not reported as
// removed: the last thing that happened to it was its creation, and the file
// that is there now must still be seen.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fsevents/EventFlags.h"

namespace korvane::fsevents {

class EventCoalescer {
 public:
  void add(const std::string& path, std::uint32_t eventFlags);
  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }
  // The collected events, numbered from nextId on; empties the collection.
  std::vector<Event> take(std::uint64_t& nextId);

 private:
  std::vector<Event> events_;
  std::unordered_map<std::string, std::size_t> indexOfPath_;
};

}  // namespace korvane::fsevents
