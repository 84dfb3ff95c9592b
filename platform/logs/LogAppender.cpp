#include "platform/logs/LogAppender.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::logs {
namespace {

// Non-blocking: opening a FIFO for writing would wait for a reader.
int openRegularForAppending(const std::string& path, LogAppender::OpenFailure& failure) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    failure.error = errno;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    failure.notRegularFile = true;
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void lockShared(int fd) {
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

LogAppender::~LogAppender() { close(); }

std::optional<LogAppender::OpenFailure> LogAppender::open(const std::string& path) {
  close();
  OpenFailure failure;
  const int fd = openRegularForAppending(path, failure);
  if (fd < 0) return failure;
  path_ = path;
  fd_ = fd;
  return std::nullopt;
}

void LogAppender::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// With the shared lock held on the file at the path, no rotation can switch
// it: that file is the one to write to. The new log is locked only after it
// was opened, and may have been switched in between, so it is looked at again.
void LogAppender::followRotation() {
  for (;;) {
    struct stat opened {
    }, current{};
    if (fstat(fd_, &opened) != 0 || stat(path_.c_str(), &current) != 0 || sameFile(opened, current)) return;
    OpenFailure failure;
    const int fresh = openRegularForAppending(path_, failure);
    if (fresh < 0) return;  // nothing usable there: the old log keeps the lines
    lockShared(fresh);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = fresh;
  }
}

bool LogAppender::append(std::string_view text) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  lockShared(fd_);
  followRotation();
  bool written = true;
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      written = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  const int error = errno;
  flock(fd_, LOCK_UN);
  errno = error;
  return written;
}

}  // namespace korvane::logs
