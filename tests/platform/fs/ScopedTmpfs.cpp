/*
 * Mounts in the constructor and detaches in the destructor, keeping a failure as text so that a
 * test can skip instead of fail.
 */
#include "tests/platform/fs/ScopedTmpfs.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace korvane::test {

ScopedTmpfs::ScopedTmpfs(std::string folder, unsigned long sizeBytes) : folder_(std::move(folder)) {
  if (geteuid() != 0) {
    reason_ = "mounting a tmpfs needs root (CI runs as root)";
    return;
  }
  std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
  if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

ScopedTmpfs::~ScopedTmpfs() { unmount(); }

bool ScopedTmpfs::unmount() {
  if (!mounted_) return true;
  // MNT_DETACH works even while a file on the volume is still open. After a failure mounted_ stays
  // true, so the destructor tries again.
  if (umount2(folder_.c_str(), MNT_DETACH) != 0) return false;
  mounted_ = false;
  return true;
}

}  // namespace korvane::test
