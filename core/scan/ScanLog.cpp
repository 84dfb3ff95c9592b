/*
 * Gathers text from several threads in pending_ and appends it to the log in blocks. The writers,
 * the flusher thread and close all reach pending_ and log_ under mutex_, and whoever calls
 * flushLocked must already hold it. open starts the flusher, and close ends it before the last
 * flush.
 */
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

// A std::thread that is still joinable when destroyed ends the program, so the flusher is joined
// here.
ScanLog::~ScanLog() { close(); }

bool ScanLog::open(const std::string& path) {
  // Runs before the lock is taken, as close locks mutex_ itself. It also leaves flusher_ joined,
  // which the assignment below needs.
  close();
  std::lock_guard lock(mutex_);
  if (const auto failure = log_.open(path)) {
    if (failure->notRegularFile) {
      systemlog::write(text::format("the scan log %@ is not a regular file; this scan is not logged", {path}));
    } else if (failure->error != ENOENT) {
      systemlog::write(text::format("cannot open the scan log %@: %@", {path, std::strerror(failure->error)}));
    }
    return false;
  }
  saidWriteFailed_ = false;
  flusherEnds_ = false;
  flusher_ = std::thread([this] { flushPeriodically(); });
  return true;
}

bool ScanLog::isOpen() const {
  std::lock_guard lock(mutex_);
  return log_.isOpen();
}

void ScanLog::close() {
  {
    std::lock_guard lock(mutex_);
    flusherEnds_ = true;
  }
  closing_.notify_all();
  // Joined without the lock, because the flusher must take mutex_ again to see flusherEnds_ and
  // return.
  if (flusher_.joinable()) flusher_.join();
  std::lock_guard lock(mutex_);
  flushLocked();
  log_.close();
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
  if (log_.isOpen() && !pending_.empty()) writeOut(pending_);
  // Cleared even when the write failed or no log is open, so pending_ cannot grow without end.
  pending_.clear();
}

void ScanLog::writeToLog(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!logging_ || !log_.isOpen()) return;
  pending_ += text;
  pending_ += '\n';
  // With 65,000 bytes waiting, 600 more make 65,600, past 65,536, and all are written at once.
  if (pending_.size() >= kBlock) flushLocked();
}

void ScanLog::writeRaw(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!log_.isOpen()) return;
  pending_ += text;
  if (pending_.size() >= kBlock) flushLocked();
}

void ScanLog::writeOut(std::string_view text) {
  if (log_.append(text)) return;
  // A full disk loses log lines, never the scan; said once per scan.
  if (!saidWriteFailed_) {
    saidWriteFailed_ = true;
    systemlog::write(text::format("cannot write to the scan log: %@", {std::strerror(errno)}));
  }
}

}  // namespace korvane::core
