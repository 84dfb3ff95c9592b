/*
 * Writes and reads the small text record that goes with a trashed item, with the path
 * percent-encoded so that a line break in a name cannot split its line. parse() walks the text
 * line by line and accepts it only when both fields were found.
 */
#include "platform/fs/TrashInfo.h"

#include "platform/fs/UriEncoding.h"

namespace korvane::fs {

std::string TrashInfo::serialize() const {
  return "[Trash Info]\nPath=" + percentEncodePath(path) + "\nDeletionDate=" + deletionDate + "\n";
}

std::optional<TrashInfo> TrashInfo::parse(std::string_view contents) {
  // No text file holds a NUL byte; one read from a removable drive's Trash
  // would cut the path short wherever it reaches the system.
  if (contents.find('\0') != std::string_view::npos) return std::nullopt;
  TrashInfo info;
  bool inGroup = false;
  bool havePath = false;
  bool haveDate = false;
  std::size_t start = 0;
  // The "<=" gives text that ends in a newline one last empty line, which is ignored; start then
  // passes the size and ends the loop.
  while (start <= contents.size()) {
    auto end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      // Another group header switches reading off, so its keys are not taken for ours.
      inGroup = line == "[Trash Info]";
      continue;
    }
    if (!inGroup) continue;
    // The first Path wins; later ones are ignored.
    if (line.rfind("Path=", 0) == 0 && !havePath) {
      auto decoded = percentDecode(line.substr(5));
      if (!decoded) return std::nullopt;
      info.path = *decoded;
      havePath = true;
    } else if (line.rfind("DeletionDate=", 0) == 0 && !haveDate) {
      info.deletionDate = std::string(line.substr(13));
      haveDate = true;
    }
  }
  if (!havePath || !haveDate) return std::nullopt;
  return info;
}

std::string TrashInfo::formatDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

}  // namespace korvane::fs
