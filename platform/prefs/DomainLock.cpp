#include "platform/prefs/DomainLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvane::prefs {

DomainLock::DomainLock(const std::string& lockPath) {
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  // A reader in a folder it cannot write still takes the lock of an existing file.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error_ = "cannot open the lock file " + lockPath + ": " + std::strerror(errno);
    return;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error_ = "cannot lock " + lockPath + ": " + std::strerror(errno);
    close(fd);
    return;
  }
  fd_ = fd;
}

DomainLock::~DomainLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace korvane::prefs
