#include "core/scan/ScanLog.h"

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::core {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr auto kFlushInterval = std::chrono::milliseconds(100);

}  // namespace

ScanLog::~ScanLog() { close(); }

bool ScanLog::open(const std::string& path) {
  close();
  // Non-blocking: opening a FIFO for writing would wait for a reader.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT)
      systemlog::write(text::format("cannot open the scan log %@: %@", {path, std::strerror(errno)}));
    return false;
  }
  struct stat info = {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    systemlog::write(text::format("the scan log %@ is not a regular file; this scan is not logged", {path}));
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    saidWriteFailed_ = false;
    flusherEnds_ = false;
  }
  flusher_ = std::thread([this] { flushPeriodically(); });
  return true;
}

bool ScanLog::isOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

void ScanLog::close() {
  {
    std::lock_guard lock(mutex_);
    flusherEnds_ = true;
  }
  closing_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  std::lock_guard lock(mutex_);
  flushLocked();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ScanLog::setLogging(bool logging) {
  std::lock_guard lock(mutex_);
  logging_ = logging;
}

void ScanLog::flushPeriodically() {
  std::unique_lock lock(mutex_);
  while (!closing_.wait_for(lock, kFlushInterval, [this] { return flusherEnds_; })) flushLocked();
}

void ScanLog::flush() {
  std::lock_guard lock(mutex_);
  flushLocked();
}

void ScanLog::flushLocked() {
  if (fd_ >= 0 && !pending_.empty()) writeOut(pending_);
  pending_.clear();
}

void ScanLog::writeToLog(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!logging_ || fd_ < 0) return;
  pending_ += text;
  pending_ += '\n';
  if (pending_.size() >= kBlock) flushLocked();
}

void ScanLog::writeRaw(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  pending_ += text;
  if (pending_.size() >= kBlock) flushLocked();
}

void ScanLog::writeOut(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk loses log lines, never the scan; said once per scan.
      if (!saidWriteFailed_) {
        saidWriteFailed_ = true;
        systemlog::write(text::format("cannot write to the scan log: %@", {std::strerror(n < 0 ? errno : ENOSPC)}));
      }
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace korvane::core
