#include "core/scan/LineBreakNames.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace korvane::core {
namespace {

// Bounds the memory of a scan of many folders; a folder dropped is read again.
constexpr std::size_t kFoldersKept = 4096;

bool atOrAfter(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool readNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.find('\n') != std::string_view::npos) names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

// The kernel stamps a change with a clock that may lag by a tick: a folder
// stamped a little before a moment may have changed after it.
timespec aTickBefore(timespec time) {
  constexpr long kTickMargin = 50'000'000;  // 50 ms
  if (time.tv_nsec >= kTickMargin) {
    time.tv_nsec -= kTickMargin;
  } else {
    time.tv_sec -= 1;
    time.tv_nsec += 1'000'000'000 - kTickMargin;
  }
  return time;
}

}  // namespace

LineBreakNames::LineBreakNames(timespec engineStarted) : changedSince_(aTickBefore(engineStarted)) {}

void LineBreakNames::newChunk(std::optional<timespec> printedAfter) {
  ++generation_;
  if (!printedAfter) return;
  const timespec since = aTickBefore(*printedAfter);
  if (!atOrAfter(changedSince_, since)) changedSince_ = since;
}

const LineBreakNames::Folder& LineBreakNames::folder(const std::string& path) {
  if (folders_.size() >= kFoldersKept && folders_.find(path) == folders_.end()) folders_.clear();
  Folder& entry = folders_[path];
  if (entry.lookedAt == generation_) return entry;
  entry.lookedAt = generation_;
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || atOrAfter(info.st_ctim, changedSince_)) {
    entry.settled = false;
    return entry;
  }
  if (entry.settled && entry.device == info.st_dev && entry.inode == info.st_ino &&
      sameTime(entry.changed, info.st_ctim)) {
    return entry;
  }
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  entry.changed = info.st_ctim;
  // A change while the folder is read would leave the names half old, half new.
  struct stat after = {};
  entry.settled = readNames(path, entry.names) && stat(path.c_str(), &after) == 0 && after.st_dev == info.st_dev &&
                  after.st_ino == info.st_ino && sameTime(after.st_ctim, info.st_ctim);
  return entry;
}

bool LineBreakNames::mayContinue(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  folderPath_.assign(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  const Folder& entry = folder(folderPath_);
  if (!entry.settled) return true;
  if (entry.names.empty()) return false;
  prefix_.assign(path.substr(slash + 1));
  prefix_ += '\n';
  const auto next = std::lower_bound(entry.names.begin(), entry.names.end(), prefix_);
  return next != entry.names.end() && next->compare(0, prefix_.size(), prefix_) == 0;
}

}  // namespace korvane::core
