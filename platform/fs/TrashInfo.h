#pragma once
// The contents of a .trashinfo file (freedesktop Trash specification).
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::fs {

struct TrashInfo {
  std::string path;          // bytes: absolute, or relative to the top folder of a volume's trash
  std::string deletionDate;  // "YYYY-MM-DDThh:mm:ss", local time

  // "[Trash Info]\nPath=<percent-encoded>\nDeletionDate=...\n"
  std::string serialize() const;
  // The fields of such a file; none when a field is missing or badly encoded,
  // or the file holds a NUL byte anywhere.
  static std::optional<TrashInfo> parse(std::string_view contents);

  static std::string formatDate(std::time_t when);
};

}  // namespace korvane::fs
