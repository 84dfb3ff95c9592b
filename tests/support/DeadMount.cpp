/*
 * Mounts a FUSE file system whose requests are left unread, so that calls into it block until
 * release() ends the connection. DeadFolder runs the steps in order: root check, private
 * namespace, folder, mount; the first that fails leaves its reason in why_.
 */
#include "tests/support/DeadMount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace korvane::test {

bool enterPrivateMountNamespace(std::string& why) {
  if (unshare(CLONE_NEWNS) != 0) {
    why = std::string("cannot have mounts of our own: ") + std::strerror(errno);
    return false;
  }
  // The new namespace copies the propagation of the old mounts, so a shared one would still pass
  // our mounts on.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("cannot make our mounts private: ") + std::strerror(errno);
    return false;
  }
  return true;
}

DeadMount::DeadMount(std::string folder) : folder_(std::move(folder)) {
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    reason_ = std::string("no /dev/fuse: ") + std::strerror(errno);
    return;
  }
  const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
  if (mount("korvane-dead", folder_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = std::string("cannot mount FUSE: ") + std::strerror(errno);
    close(fd);
    return;
  }
  fd_ = fd;
}

void DeadMount::release() {
  if (fd_ < 0) return;
  // Closing comes first, since it ends the connection and wakes the waiters with an error.
  close(fd_);
  fd_ = -1;
  umount2(folder_.c_str(), MNT_DETACH);
}

DeadMount::~DeadMount() { release(); }

DeadFolder::DeadFolder() {
  if (geteuid() != 0) {
    why_ = "mounting needs root";
    return;
  }
  if (!enterPrivateMountNamespace(why_)) return;
  makeFolder(path());
  mount_ = std::make_unique<DeadMount>(path());
  if (!mount_->mounted()) why_ = mount_->reason();
}

}  // namespace korvane::test
