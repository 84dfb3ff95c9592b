/*
 * Makes names for item lists from random bytes and writes a list to a file that must not exist
 * yet. The path function only composes a name; the file itself is made by the write function,
 * whose exclusive create refuses an existing file or link. An empty path, the first function's
 * sign of failure, is turned into an error text by the second.
 */
#include "core/scan/ItemListFile.h"

#include "platform/base/Paths.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <unistd.h>

namespace korvane::core {

std::string newUuidText() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      std::random_device device;  // the kernel refused; still not predictable
      for (std::size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(device());
      got = sizeof bytes;
    }
  }
  // The masks keep the random low bits and set the fixed ones: 0xAB in byte 6 becomes 0x4B, and
  // 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string pathForTemporaryFileWithPrefix(const std::string& prefix) {
  const std::string folder = paths::privateTempFolder();
  if (folder.empty()) return {};
  return folder + "/" + prefix + "-" + newUuidText();
}

std::optional<std::string> writeItemListFile(const std::string& path, std::string_view contents) {
  if (path.empty()) return std::string("no private temporary folder");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is taken before close and unlink, which may overwrite errno. A write that
      // returned 0 sets no errno, so ENOSPC stands in for it.
      const std::string error = std::strerror(n < 0 ? errno : ENOSPC);
      close(fd);
      unlink(path.c_str());
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) {
    const std::string error = std::strerror(errno);
    unlink(path.c_str());
    return error;
  }
  return std::nullopt;
}

}  // namespace korvane::core
