#include "monitor/logic/watch/EventFilter.h"

#include "platform/fsevents/EventFlags.h"

namespace korvane::monitor {

namespace flags = fsevents::flags;

EventAction actionForEvent(std::uint32_t f) {
  if (f & flags::kItemRemoved) return EventAction::Forget;
  if (f & flags::kItemCreated) return EventAction::Queue;
  if (f & flags::kItemRenamed) return EventAction::Queue;
  if (!(f & flags::kItemModified)) return EventAction::Ignore;
  if (!(f & flags::kItemIsDir)) return EventAction::Queue;
  if (f & flags::kMustScanSubDirs) return EventAction::Queue;
  return EventAction::Ignore;
}

bool isAtOrBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

namespace {

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WaitingListFilter::WaitingListFilter(std::string scanLog, std::vector<std::string> flatFolders,
                                     std::vector<std::string> neverScanned)
    : scanLog_(std::move(scanLog)), flatFolders_(std::move(flatFolders)), neverScanned_(std::move(neverScanned)) {}

bool WaitingListFilter::admits(const std::string& path) const {
  if (!scanLog_.empty() && path == scanLog_) return false;
  for (const std::string& folder : neverScanned_) {
    if (isAtOrBelow(path, folder)) return false;
  }
  for (const std::string& flat : flatFolders_) {
    if (isAtOrBelow(path, flat) && parentOf(path) != flat) return false;
  }
  return true;
}

}  // namespace korvane::monitor
