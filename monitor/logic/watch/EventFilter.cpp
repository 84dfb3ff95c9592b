/*
 * Decides what a file event leads to and which paths may wait for a scan. actionForEvent() looks
 * only at the event's flags and admits() only at the path's text, so neither touches the disk.
 */
#include "monitor/logic/watch/EventFilter.h"

#include "platform/fsevents/EventFlags.h"

namespace korvane::monitor {

namespace flags = fsevents::flags;

EventAction actionForEvent(std::uint32_t f) {
  // Removal is tested first because flags can come combined: created and removed together gives
  // Forget.
  if (f & flags::kItemRemoved) return EventAction::Forget;
  // A folder made or moved in is not scanned whole: the stream reports each
  // thing it holds (and asks for a whole scan only where it could not look).
  const bool folder = (f & flags::kItemIsDir) != 0;
  // A created file is queued, a created folder is ignored, and a created folder with
  // kMustScanSubDirs is queued.
  if (f & (flags::kItemCreated | flags::kItemRenamed))
    return folder && !(f & flags::kMustScanSubDirs) ? EventAction::Ignore : EventAction::Queue;
  if (!(f & flags::kItemModified)) return EventAction::Ignore;
  if (!(f & flags::kItemIsDir)) return EventAction::Queue;
  if (f & flags::kMustScanSubDirs) return EventAction::Queue;
  return EventAction::Ignore;
}

// The character after the prefix must be a slash, so "/a/bc" is not below "/a/b". "/" needs its
// own case as it already ends in one; other folders are expected without a trailing slash.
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

bool WaitingListFilter::isScanLogOrItsCompanion(const std::string& path) const {
  if (scanLog_.empty()) return false;
  if (path == scanLog_) return true;
  const auto slash = scanLog_.rfind('/');
  if (slash == std::string::npos || path.size() <= slash + 1 ||
      path.compare(0, slash + 1, scanLog_, 0, slash + 1) != 0 || path.find('/', slash + 1) != std::string::npos) {
    return false;
  }
  // Its rotation's archives ("LOG.0.bz2"), lock, journal and temporary files (".LOG...").
  const std::string_view name = std::string_view(path).substr(slash + 1);
  const std::string_view log = std::string_view(scanLog_).substr(slash + 1);
  // For a log named "scan.log", "scan.log.0.bz2" and ".scan.log.tmp" match, but "scan.logs" does
  // not.
  return (name.starts_with(log) && name.size() > log.size() && name[log.size()] == '.') ||
         (name.size() > log.size() && name[0] == '.' && name.substr(1, log.size()) == log);
}

bool WaitingListFilter::admits(const std::string& path) const {
  if (isScanLogOrItsCompanion(path)) return false;
  for (const std::string& folder : neverScanned_) {
    if (isAtOrBelow(path, folder)) return false;
  }
  for (const std::string& flat : flatFolders_) {
    // With "/d" as a flat folder, "/d/a" passes, while "/d/a/b" and "/d" itself are refused.
    if (isAtOrBelow(path, flat) && parentOf(path) != flat) return false;
  }
  return true;
}

}  // namespace korvane::monitor
