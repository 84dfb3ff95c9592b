#pragma once
// Whether a path exists, asked in a way that never holds the caller longer
// than a bound: the lstat runs on a thread of its own, and a file system that
// has not answered in time (a share whose server is gone) gives "unknown". Until
// that thread is back, the same path is answered "unknown" at once, without a
// new thread or a new wait. Threads that never come back are let go, never
// joined: they own nothing of the caller's.
//
//   fs::BoundedExistence folders(500ms);
//   if (folders.exists(quarantine).value_or(false)) ...
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace korvane::fs {

class BoundedExistence {
 public:
  explicit BoundedExistence(std::chrono::milliseconds within);
  ~BoundedExistence();
  BoundedExistence(const BoundedExistence&) = delete;
  BoundedExistence& operator=(const BoundedExistence&) = delete;

  // Any thread. True or false as lstat says; nothing when it did not answer in time.
  std::optional<bool> exists(const std::string& path);

 private:
  struct Shared;
  std::chrono::milliseconds within_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvane::fs
