#pragma once
// The mount table as the kernel shows it in /proc/self/mountinfo.
#include <string>
#include <string_view>
#include <vector>

namespace korvane::fs {

struct MountEntry {
  int id = 0;  // unique while mounted; reused after an unmount
  int parentId = 0;
  std::string device;      // "major:minor"
  std::string root;        // the mounted subtree of the file system
  std::string mountPoint;  // bytes, octal escapes undone
  std::string fsType;      // "ext4", "tmpfs", ...
  std::string source;      // "/dev/sdb1", "tmpfs", ...
  // A file system mounted before elsewhere too (a bind mount of it, or of a
  // folder of it); set by MountWatcher, which knows the whole table.
  bool repeated = false;

  bool operator==(const MountEntry&) const = default;
};

class MountTable {
 public:
  // Parses mountinfo text; malformed lines are skipped.
  static std::vector<MountEntry> parse(std::string_view text);
  // Reads and parses a mountinfo file (empty when it cannot be read).
  static std::vector<MountEntry> read(const std::string& path = "/proc/self/mountinfo");

  // Kernel-internal file systems (proc, sysfs, cgroup, ...) and mounts below
  // /proc, /sys, /dev and /run (but /run/media): never a user's volume.
  static bool isHidden(const MountEntry& entry);
};

}  // namespace korvane::fs
