#pragma once
// An exclusive advisory lock (flock) on a lock file beside a domain's file,
// held for the life of the object. It excludes other processes and other
// threads of this one alike, since each lock opens the file anew.
#include <chrono>
#include <string>

namespace korvane::prefs {

class DomainLock {
 public:
  // Creates the lock file when missing and waits for the lock at most timeout.
  explicit DomainLock(const std::string& lockPath, std::chrono::milliseconds timeout);
  ~DomainLock();
  DomainLock(const DomainLock&) = delete;
  DomainLock& operator=(const DomainLock&) = delete;

  bool locked() const { return fd_ >= 0; }
  // Why the lock could not be taken.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace korvane::prefs
