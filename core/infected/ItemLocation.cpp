#include "core/infected/ItemLocation.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::core {
namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

// Empty components are dropped, so "/a//b/" gives "a" and "b", and "/" gives none.
std::vector<std::string> componentsOf(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A link on the way is followed only where nobody but the user and root can
// have put it: in a folder owned by either that no group or other may write,
// or, in a sticky folder such as /tmp, when the link itself is theirs (only an
// entry's owner can replace it there). A linked home folder works; a folder
// another user swapped for a link does not.
bool mayFollowLink(int folder, const std::string& name) {
  struct stat holder {
  }, link{};
  if (::fstat(folder, &holder) != 0 || ::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const uid_t me = ::geteuid();
  const bool trustedOwner = holder.st_uid == me || holder.st_uid == 0;
  if (trustedOwner && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return (holder.st_mode & S_ISVTX) != 0 && (link.st_uid == me || link.st_uid == 0);
}

std::optional<std::string> linkTarget(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    if (length >= 0) errno = ENAMETOOLONG;
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

bool isLink(int folder, const std::string& name) {
  struct stat facts {};
  return ::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(facts.st_mode);
}

// One folder below fd, no link followed: openat2 where the kernel has it,
// else O_NOFOLLOW (which opens a link as the link, failing O_DIRECTORY).
int openStep(int fd, const std::string& name) {
  if (name == "..") return ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const long opened = ::syscall(SYS_openat2, fd, name.c_str(), &how, sizeof how);
    if (opened >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return static_cast<int>(opened);
    noOpenat2.store(true, std::memory_order_relaxed);  // an old kernel, or a filter that refuses it
  }
  return ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

// Opens folders one component at a time from "/"; -1 with errno set on failure.
// Each step resolves one name, so no single call meets PATH_MAX.
int walk(const std::vector<std::string>& parts, std::size_t count) {
  // Most paths hold no link at all: one call that refuses every link.
  if (const std::string whole = joined(parts, count); whole.size() < PATH_MAX) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, whole.c_str(), &how, sizeof how);
    if (opened >= 0) return static_cast<int>(opened);
  }
  std::deque<std::string> pending(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  int links = 0;
  while (fd >= 0 && !pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    int next = openStep(fd, name);
    int error = errno;
    if (next < 0 && (error == ELOOP || error == ENOTDIR) && isLink(fd, name)) {
      if (!mayFollowLink(fd, name) || ++links > kMaxLinks) {
        error = ELOOP;
      } else if (const auto target = linkTarget(fd, name)) {
        const auto targetParts = componentsOf(*target);
        pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
        if (target->front() == '/')
          next = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        else
          next = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        error = errno;
      } else {
        error = errno;
      }
    }
    ::close(fd);
    errno = error;
    fd = next;
  }
  return fd;
}

}  // namespace

std::string parentFolderOf(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(trimmed.substr(0, slash));
}

ItemLocation ItemLocation::open(const std::string& path) {
  ItemLocation location;
  auto parts = componentsOf(path);
  // "." and ".." name no entry that could be renamed or removed, so they are refused as the last
  // component.
  if (path.empty() || path.front() != '/' || parts.empty() || parts.back() == "." || parts.back() == "..") {
    location.error_ = EINVAL;
    return location;
  }
  // For "/file" the count is 0, and the walk returns "/" itself as the parent.
  location.folderFd_ = walk(parts, parts.size() - 1);
  if (location.folderFd_ < 0) location.error_ = errno;
  location.name_ = std::move(parts.back());
  return location;
}

ItemLocation ItemLocation::openFolder(const std::string& path) {
  ItemLocation location;
  const auto parts = componentsOf(path);
  if (path.empty() || path.front() != '/') {
    location.error_ = EINVAL;
    return location;
  }
  location.folderFd_ = walk(parts, parts.size());
  if (location.folderFd_ < 0) location.error_ = errno;
  return location;
}

// The source is left at -1 so that its destructor does not close the descriptor now held here.
ItemLocation::ItemLocation(ItemLocation&& other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)), name_(std::move(other.name_)), error_(other.error_) {}

ItemLocation& ItemLocation::operator=(ItemLocation&& other) noexcept {
  if (this != &other) {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = std::exchange(other.folderFd_, -1);
    name_ = std::move(other.name_);
    error_ = other.error_;
  }
  return *this;
}

ItemLocation::~ItemLocation() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

}  // namespace korvane::core
