#include "platform/prefs/DomainLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace korvane::prefs {

DomainLock::DomainLock(const std::string& lockPath, std::chrono::milliseconds timeout) {
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  // A reader in a folder it cannot write still takes the lock of an existing file.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error_ = "cannot open the lock file " + lockPath + ": " + std::strerror(errno);
    return;
  }
  // flock has no time limit of its own: try, and sleep a little longer each time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause{1};
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = "cannot lock " + lockPath + ": " + std::strerror(errno);
      close(fd);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
      error_ = "the preferences are locked by another program (" + lockPath + " held for more than " +
               std::to_string(waited / 1000) + "." + std::to_string(waited % 1000 / 100) + " s)";
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
  fd_ = fd;
}

DomainLock::~DomainLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace korvane::prefs
