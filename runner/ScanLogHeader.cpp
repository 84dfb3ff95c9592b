#include "runner/ScanLogHeader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::runner {

std::string ScanLogHeader::text(const std::string& dateText, const std::string& path) {
  return "\n\n" + std::string(79, '-') + "\n" + dateText + " Scheduled scan of: " + path;
}

bool ScanLogHeader::appendToExisting(const std::string& logPath, const std::string& bytes) {
  // Non-blocking so that a log replaced by a FIFO cannot hang the runner.
  const int fd = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

}  // namespace korvane::runner
