#pragma once
// A tmpfs mounted for one test (needs root, as in CI); unmounted at the end.
#include <string>

namespace korvane::test {

class ScopedTmpfs {
 public:
  // Mounts a tmpfs of sizeBytes at folder (which must exist).
  ScopedTmpfs(std::string folder, unsigned long sizeBytes);
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount did not happen (for GTEST_SKIP).
  const std::string& reason() const { return reason_; }
  const std::string& folder() const { return folder_; }
  bool unmount();

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace korvane::test
