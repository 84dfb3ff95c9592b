#pragma once
// What the monitor needs to know about a mounted volume: where it is, what it
// is called, its UUID and its sizes.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fs/MountTable.h"

namespace korvane::fs {

struct Volume {
  std::string mountPoint;
  // The file-system label (udev's /dev/disk/by-label, else libblkid), else the
  // mount point's last component ("/" for the root).
  std::string name;
  // The file system's UUID as udev and libblkid spell it; none for file
  // systems without one (tmpfs, most network and FUSE mounts).
  std::optional<std::string> uuid;
  std::uint64_t totalBytes = 0;  // statvfs: f_blocks * f_frsize; 0 when unreadable
  std::uint64_t freeBytes = 0;   // statvfs: f_bfree * f_frsize (so total - free is what is used)
  std::string fsType;
  std::string source;
  bool hidden = false;  // MountTable::isHidden
  // Another view of what is mounted already (MountEntry::repeated): a bind mount.
  bool repeatsAMount = false;
  // The volume did not answer in time (a network mount whose server is gone):
  // its sizes are unknown (0), and any further question to it would wait too.
  bool unanswered = false;
  // The mount point was gone when the sizes were read (unmounted meanwhile).
  bool gone = false;
};

class VolumeInfo {
 public:
  // Describes a mount; diskFolder is udev's /dev/disk (a parameter for tests).
  static Volume describe(const MountEntry& entry, const std::string& diskFolder = "/dev/disk");
  // The same without the sizes (for a mount that is already gone).
  static Volume identify(const MountEntry& entry, const std::string& diskFolder = "/dev/disk");
  // What the table alone says, touching nothing: no label or UUID, the name
  // is the mount point's last component.
  static Volume fromTable(const MountEntry& entry);
  // Fills in the sizes from statvfs (0 when unreadable, and gone when the
  // mount point is no more); may wait as long as the file system takes to answer.
  static void measure(Volume& volume);

  // Label and UUID read from the file system's own superblock on device (a
  // block device or an image file), when this user may read it.
  struct Identity {
    std::optional<std::string> label;
    std::optional<std::string> uuid;
  };
  static Identity probe(const std::string& device);

  // Label and UUID of a block device source ("/dev/sdb1"): udev's links, else
  // the superblock (probe), else libblkid's cache; none for other sources.
  static std::optional<std::string> labelOf(const std::string& source, const std::string& diskFolder = "/dev/disk");
  static std::optional<std::string> uuidOf(const std::string& source, const std::string& diskFolder = "/dev/disk");
};

}  // namespace korvane::fs
