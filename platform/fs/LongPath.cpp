#include "platform/fs/LongPath.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::fs {

namespace {

// The folder holding the last component of path, opened by pieces that each
// fit one call; leaf is set to that last component.
int openParentFolder(const std::string& path, std::string& leaf) {
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 >= path.size()) {
    errno = EINVAL;
    return -1;
  }
  leaf = path.substr(slash + 1);
  int folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t at = 1;
  while (folder >= 0 && at < slash) {
    // The longest run of whole components that fits, up to the parent.
    std::size_t end = slash;
    if (end - at > kLongestKernelPath) {
      end = path.rfind('/', at + kLongestKernelPath);
      if (end == std::string::npos || end <= at) {  // a component longer than any name can be
        close(folder);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const std::string piece = path.substr(at, end - at);
    const int next = openat(folder, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int saved = errno;
    close(folder);
    errno = saved;
    folder = next;
    at = end + 1;
  }
  return folder;
}

}  // namespace

int openLongPath(const std::string& path, int flags) {
  if (path.size() <= kLongestKernelPath) return open(path.c_str(), flags);
  std::string leaf;
  const int folder = openParentFolder(path, leaf);
  if (folder < 0) return -1;
  const int fd = openat(folder, leaf.c_str(), flags);
  const int saved = errno;
  close(folder);
  errno = saved;
  return fd;
}

int lstatLongPath(const std::string& path, struct stat* info) {
  if (path.size() <= kLongestKernelPath) return lstat(path.c_str(), info);
  std::string leaf;
  const int folder = openParentFolder(path, leaf);
  if (folder < 0) return -1;
  const int result = fstatat(folder, leaf.c_str(), info, AT_SYMLINK_NOFOLLOW);
  const int saved = errno;
  close(folder);
  errno = saved;
  return result;
}

}  // namespace korvane::fs
