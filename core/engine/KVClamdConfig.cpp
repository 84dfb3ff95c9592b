#include "core/engine/KVClamdConfig.h"
#include "core/engine/KVTextLength.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::core {

std::string KVClamdConfig::pathForPrefix(const std::string& enginePrefix) {
  if (enginePrefix == "/usr") return "/etc/clamav/clamd.conf";
  return enginePrefix + "/etc/clamd.conf";
}

std::string KVClamdConfig::freshclamPathForPrefix(const std::string& enginePrefix) {
  if (enginePrefix == "/usr") return "/etc/clamav/freshclam.conf";
  return enginePrefix + "/etc/freshclam.conf";
}

std::optional<std::string> KVClamdConfig::setting(std::string_view configText, std::string_view name) {
  static constexpr std::string_view kBlanks = " \t\r";
  std::optional<std::string> value;
  std::size_t start = 0;
  while (start < configText.size()) {
    auto end = configText.find('\n', start);
    if (end == std::string_view::npos) end = configText.size();
    std::string_view line = configText.substr(start, end - start);
    start = end + 1;
    const auto first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    if (!line.starts_with(name) || line.size() == name.size()) continue;
    if (kBlanks.find(line[name.size()]) == std::string_view::npos) continue;
    line.remove_prefix(name.size());
    const auto from = line.find_first_not_of(kBlanks);
    if (from == std::string_view::npos) continue;
    const auto to = line.find_last_not_of(kBlanks);
    value = std::string(line.substr(from, to - from + 1));
  }
  return value;
}

std::optional<std::string> KVClamdConfig::readFile(const std::string& path) {
  // Regular files only, opened without waiting: a FIFO planted in place of a
  // configuration file must not hold a worker for ever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (1 << 20)) {
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0) return std::nullopt;
  return text;
}

std::optional<std::string> KVClamdConfig::localSocket(std::string_view configText) {
  static constexpr std::string_view kKey = "LocalSocket ";
  std::optional<std::string> socket;
  std::size_t start = 0;
  while (start <= configText.size()) {
    const auto end = configText.find('\n', start);
    const std::string_view line = configText.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (characterCount(line) >= 13) {
      if (const auto key = line.find(kKey); key != std::string_view::npos) {
        const auto valueStart = key + kKey.size();
        const auto next = line.find(kKey, valueStart);
        socket = std::string(
            line.substr(valueStart, next == std::string_view::npos ? std::string_view::npos : next - valueStart));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return socket;
}

}  // namespace korvane::core
