#pragma once
// What identifies one version of a file without reading it: device, inode,
// size, modification and change times to the nanosecond.
#include <cstdint>
#include <string>

struct stat;

namespace korvane::prefs {

struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
  std::int64_t ctimeSeconds = 0;
  std::int64_t ctimeNanoseconds = 0;

  static FileStamp of(const struct stat& info);
  static FileStamp missing() { return FileStamp{}; }

  // A file modified so recently that another change within the file system's
  // time granularity could keep every field of the stamp (an inode number is
  // reused at once on some file systems). Such a stamp is trusted only after
  // comparing the bytes.
  bool isRecentAt(std::int64_t nowSeconds, std::int64_t nowNanoseconds) const;

  bool sameFileAs(const FileStamp& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
  bool operator==(const FileStamp&) const = default;
};

}  // namespace korvane::prefs
