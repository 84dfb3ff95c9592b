/*
 * Splits an absolute path into components and opens the folders in turn, each relative to the one
 * before, keeping just the last descriptor. open() stops short of the final component and stores
 * it as a name, while openFolder() walks through it too. The object owns its descriptor: a move
 * hands it over and destruction closes it.
 */
#include "core/infected/ItemLocation.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

namespace korvane::core {
namespace {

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

// Opens folders one component at a time from "/"; -1 with errno set on failure.
// Each step resolves one name, so no single call meets PATH_MAX.
int walk(const std::vector<std::string>& parts, std::size_t count) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; i < count && fd >= 0; ++i) {
    const int next = ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // close() may change errno, so the result of openat is kept across it for the caller to read.
    const int saved = errno;
    ::close(fd);
    errno = saved;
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
