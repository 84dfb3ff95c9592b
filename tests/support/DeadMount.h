#pragma once
// A file system that never answers, as a network mount whose server is gone:
// a FUSE mount whose requests nobody reads, so that every stat under it waits.
// Needs root (as in CI). It is mounted in a mount namespace of the test's own,
// so no other process on the machine ever meets it; enterPrivateMountNamespace()
// must come first, while the test is still one thread.
#include <memory>
#include <string>

#include "tests/support/TempDir.h"

namespace korvane::test {

// Gives this process mounts of its own; false (with why) when it cannot.
bool enterPrivateMountNamespace(std::string& why);

class DeadMount {
 public:
  explicit DeadMount(std::string folder);  // folder must exist
  ~DeadMount();                            // answers every waiter with an error, then unmounts
  DeadMount(const DeadMount&) = delete;
  DeadMount& operator=(const DeadMount&) = delete;

  bool mounted() const { return fd_ >= 0; }
  const std::string& reason() const { return reason_; }
  // Ends the connection: whoever waits on the mount gets an error at once.
  void release();

 private:
  std::string folder_;
  std::string reason_;
  int fd_ = -1;
};

// The usual set-up: a private mount namespace, a temporary folder, and a dead
// mount on its "net" folder; why() says what was missing (for GTEST_SKIP).
class DeadFolder {
 public:
  DeadFolder();
  bool ready() const { return mount_ && mount_->mounted(); }
  const std::string& why() const { return why_; }
  std::string path() const { return dir_ / "net"; }
  void release() {
    if (mount_) mount_->release();
  }

 private:
  TempDir dir_;
  std::unique_ptr<DeadMount> mount_;
  std::string why_;
};

}  // namespace korvane::test
