/*
 * Reads a file's bytes up to a limit, checking type and size on the open descriptor, so a path
 * replaced after the opening changes nothing. Both public functions share one loop; they differ in
 * whether a file over the limit is cut short or refused.
 */
#include "platform/base/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::files {
namespace {

std::optional<std::string> read(const std::string& path, std::size_t atMost, bool wholeOnly) {
  // O_NOCTTY keeps a terminal found at this path from becoming the process's controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (wholeOnly && static_cast<unsigned long long>(info.st_size) > atMost)) {
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  while (text.size() < atMost) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, atMost - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // A file that grew past the limit while it was read is not whole.
  char more;
  // With atMost 100 and 100 bytes read, one further byte proves the file longer.
  const bool grown = wholeOnly && text.size() == atMost && ::read(fd, &more, 1) > 0;
  close(fd);
  if (grown) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> readRegularFileHead(const std::string& path, std::size_t atMost) {
  return read(path, atMost, false);
}

std::optional<std::string> readSmallRegularFile(const std::string& path, std::size_t atMost) {
  return read(path, atMost, true);
}

}  // namespace korvane::files
