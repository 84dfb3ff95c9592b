#include "core/engine/ClamdUsers.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "platform/base/SystemLog.h"

namespace korvane::core {

namespace {

constexpr auto kJoinWait = std::chrono::seconds(10);

}  // namespace

ClamdUsers::~ClamdUsers() { release(); }

bool ClamdUsers::open(const std::string& pidFile) {
  const std::string path = lockPathFor(pidFile);
  if (fd_ >= 0 && path_ == path) return true;
  release();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    systemlog::write("cannot open " + path + " to share clamd: " + std::string(strerror(errno)));
    return false;
  }
  path_ = path;
  return true;
}

void ClamdUsers::join(const std::string& pidFile) {
  if (pidFile.empty() || (joined() && path_ == lockPathFor(pidFile))) return;
  if (!open(pidFile)) return;
  alone_ = false;
  const auto deadline = std::chrono::steady_clock::now() + kJoinWait;
  while (flock(fd_, LOCK_SH | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      systemlog::write("cannot share clamd through " + path_ + ": it stays unshared");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool ClamdUsers::leaveAlone(const std::string& pidFile) {
  if (pidFile.empty() || !open(pidFile)) return true;  // nobody can share what has no pid file
  // Converting the share would wait on others' shares; the answer is wanted now.
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    alone_ = true;
    return true;
  }
  flock(fd_, LOCK_UN);
  // Another may have tried the same at this moment and given up too: try once more.
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    alone_ = true;
    return true;
  }
  release();
  return false;
}

void ClamdUsers::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  alone_ = false;
}

}  // namespace korvane::core
