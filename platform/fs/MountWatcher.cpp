/*
 * Finds changes of the mount table by comparing two parses of it. The constructor keeps the first
 * as current_; takeTableChanges() reads the same descriptor again, compares in both directions and
 * makes the new parse current_. takeChanges() adds the descriptions, and waitForChanges() first
 * waits for the kernel's signal.
 */
#include "platform/fs/MountWatcher.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace korvane::fs {
namespace {

// The id alone is not enough, since ids are reused: if 40 was /a and is now /b, that must show as
// an unmount and a mount. A mount moved to another place shows the same way.
bool sameMount(const MountEntry& a, const MountEntry& b) {
  return a.id == b.id && a.mountPoint == b.mountPoint && a.device == b.device;
}

bool contains(const std::vector<MountEntry>& list, const MountEntry& entry) {
  return std::any_of(list.begin(), list.end(), [&](const MountEntry& other) { return sameMount(other, entry); });
}

}  // namespace

MountWatcher::MountWatcher(std::string mountInfoPath, std::string diskFolder)
    : path_(std::move(mountInfoPath)), diskFolder_(std::move(diskFolder)) {
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = "cannot open " + path_ + ": " + std::strerror(errno);
    return;
  }
  current_ = MountTable::parse(readTable());
}

MountWatcher::~MountWatcher() {
  if (fd_ >= 0) close(fd_);
}

std::string MountWatcher::readTable() {
  std::string text;
  // The last read left the descriptor at the end; without going back, the next one would find no
  // text.
  if (lseek(fd_, 0, SEEK_SET) < 0) return text;
  std::array<char, 16384> buffer{};
  for (;;) {
    ssize_t got = read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

std::vector<MountChange> MountWatcher::takeTableChanges() {
  std::vector<MountChange> changes;
  if (fd_ < 0) return changes;
  auto fresh = MountTable::parse(readTable());
  // An empty read is a failed read: the mount table is never empty.
  if (fresh.empty()) return changes;
  for (const auto& old : current_) {
    if (!contains(fresh, old)) changes.push_back({MountEvent::Kind::Unmounted, old});
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    MountEntry& entry = fresh[i];
    if (contains(current_, entry)) continue;
    // Mounted already (before this change, or earlier in the table): what is
    // mounted here is no volume of its own.
    const auto sameFileSystem = [&](const MountEntry& other) {
      // A moved mount is still in current_ under its own id with the old mount point; the id check
      // keeps it from counting as a copy of itself.
      return other.device == entry.device && other.id != entry.id;
    };
    // Only entries before i are searched, so of two new mounts of one device the first can stay a
    // volume and the second is repeated.
    entry.repeated = entry.root != "/" || std::any_of(current_.begin(), current_.end(), sameFileSystem) ||
                     std::any_of(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(i), sameFileSystem);
    changes.push_back({MountEvent::Kind::Mounted, entry});
  }
  // Replaced only now, because both loops above compare against the old table.
  current_ = std::move(fresh);
  return changes;
}

MountEvent MountWatcher::describe(const MountChange& change) const {
  if (change.kind == MountEvent::Kind::Unmounted)
    return {change.kind, VolumeInfo::identify(change.entry, diskFolder_)};
  return {change.kind, VolumeInfo::describe(change.entry, diskFolder_)};
}

std::vector<MountEvent> MountWatcher::takeChanges() {
  std::vector<MountEvent> events;
  for (const auto& change : takeTableChanges()) events.push_back(describe(change));
  return events;
}

std::vector<MountEvent> MountWatcher::waitForChanges(int timeoutMs) {
  if (fd_ < 0) return {};
  pollfd watch{fd_, POLLPRI, 0};
  int ready;
  do {
    ready = poll(&watch, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return {};
  return takeChanges();
}

}  // namespace korvane::fs
