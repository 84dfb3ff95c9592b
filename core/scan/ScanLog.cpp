#include "core/scan/ScanLog.h"

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::core {

ScanLog::~ScanLog() { close(); }

bool ScanLog::open(const std::string& path) {
  close();
  saidWriteFailed_ = false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  lastFlush_ = std::chrono::steady_clock::now();
  return fd_ >= 0;
}

void ScanLog::close() {
  flush();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ScanLog::flush() {
  if (fd_ >= 0 && !pending_.empty()) writeOut(pending_);
  pending_.clear();
  lastFlush_ = std::chrono::steady_clock::now();
}

void ScanLog::writeToLog(std::string_view text) {
  if (!logging_ || fd_ < 0) return;
  std::string line(text);
  line += '\n';
  writeRaw(line);
}

void ScanLog::writeRaw(std::string_view text) {
  if (fd_ < 0) return;
  pending_ += text;
  if (pending_.size() >= 64 * 1024 || std::chrono::steady_clock::now() - lastFlush_ >= std::chrono::milliseconds(250)) {
    flush();
  }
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
