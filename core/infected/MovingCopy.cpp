#include "core/infected/MovingCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <set>

#include "core/infected/TreeCopy.h"

namespace korvane::core {
namespace {

constexpr char kPrefix[] = ".korvane-moving-";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kHexDigits = 16;
constexpr char kClaimSuffix[] = ".lock";

std::string claimOf(const std::string& copy) { return copy + kClaimSuffix; }

// The 16-character prefix and 16 hex digits make 32 characters, the exact length isCopyName
// requires. Each thread has its own generator, so no locking is needed.
std::string freshName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char name[48];
  std::snprintf(name, sizeof name, "%s%016llx", kPrefix, static_cast<unsigned long long>(random()));
  return name;
}

// The name still names the open file (nobody removed or replaced it meanwhile).
bool stillNamed(int folder, const std::string& name, int fd) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool unchangedFor(int folder, const std::string& name, std::chrono::seconds age) {
  struct stat facts {};
  if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // ctime, not mtime: a copy keeps the original's modification time. The
  // kernel may stamp it finer than time() reads the clock (a change just now
  // would seem a second in the future), so both are read to the nanosecond.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto at = [](const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
  };
  return at(now) - at(facts.st_ctim) >= age;
}

// One copy name: removed with its claim when abandoned; true when it went.
bool removeIfAbandoned(int folder, const std::string& copy, std::chrono::seconds unclaimedAge) {
  const std::string claim = claimOf(copy);
  // O_NONBLOCK keeps the open from hanging on a FIFO of this name, which the regular-file test
  // then turns away.
  const int fd = ::openat(folder, claim.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With no claim there is no lock to tell whether the copy is in use, so its age decides.
    if (errno != ENOENT || !unchangedFor(folder, copy, unclaimedAge)) return false;
    return TreeCopy::remove(folder, copy) == 0;
  }
  bool removed = false;
  struct stat facts {};
  // Held (EWOULDBLOCK) or not lockable here: the copy may be in progress.
  if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      stillNamed(folder, claim, fd)) {
    const int error = TreeCopy::remove(folder, copy);
    removed = error == 0;
    // The claim goes after its copy, and stays if the copy could not be removed, so a later pass
    // can try again. A claim without a copy is removed but not counted.
    if (error == 0 || error == ENOENT) ::unlinkat(folder, claim.c_str(), 0);
  }
  ::close(fd);
  return removed;
}

}  // namespace

bool MovingCopy::isCopyName(const std::string& name) {
  if (name.size() != kPrefixLength + kHexDigits || name.compare(0, kPrefixLength, kPrefix) != 0) return false;
  for (std::size_t i = kPrefixLength; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<MovingCopy> MovingCopy::claim(int folder, int& error) {
  error = EEXIST;
  for (int tries = 0; tries < 16; ++tries) {
    std::string name = freshName();
    const std::string claim = claimOf(name);
    // O_EXCL lets one caller alone create a given claim; a name already there leads to a fresh
    // one.
    const int fd = ::openat(folder, claim.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      return std::nullopt;
    }
    // A cleaner that found the claim before it was locked removes it; a
    // file system without locks still moves, its copy then never cleaned.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if ((!locked && errno == EWOULDBLOCK) || !stillNamed(folder, claim, fd)) {
      ::close(fd);
      error = EEXIST;
      continue;
    }
    error = 0;
    return MovingCopy(folder, std::move(name), fd);
  }
  return std::nullopt;
}

int MovingCopy::removeAbandoned(int folder, std::chrono::seconds unclaimedAge) {
  int error = 0;
  // A copy and its claim reduce to the same name, and the set holds it once, so the pair is
  // handled together. A claim left alone is found this way too.
  std::set<std::string> copies;
  for (const std::string& name : TreeCopy::namesIn(folder, &error)) {
    const std::size_t suffix = sizeof kClaimSuffix - 1;
    const bool isClaim = name.size() > suffix && name.compare(name.size() - suffix, suffix, kClaimSuffix) == 0;
    const std::string copy = isClaim ? name.substr(0, name.size() - suffix) : name;
    if (isCopyName(copy)) copies.insert(copy);
  }
  int removed = 0;
  for (const std::string& copy : copies) {
    if (removeIfAbandoned(folder, copy, unclaimedAge)) ++removed;
  }
  return removed;
}

MovingCopy::MovingCopy(MovingCopy&& other) noexcept
    : folder_(other.folder_), name_(std::move(other.name_)), lockFd_(other.lockFd_) {
  other.lockFd_ = -1;
}

MovingCopy& MovingCopy::operator=(MovingCopy&& other) noexcept {
  if (this != &other) {
    // The claim held so far is given up first; otherwise its descriptor and lock file would be
    // left behind.
    release();
    folder_ = other.folder_;
    name_ = std::move(other.name_);
    lockFd_ = other.lockFd_;
    other.lockFd_ = -1;
  }
  return *this;
}

MovingCopy::~MovingCopy() { release(); }

void MovingCopy::release() {
  if (lockFd_ < 0) return;
  // Removed while still locked, so no cleaner can take it for an abandoned one.
  const std::string claim = claimOf(name_);
  // The name is checked so that a claim file someone else has since created there is not deleted.
  if (stillNamed(folder_, claim, lockFd_)) ::unlinkat(folder_, claim.c_str(), 0);
  ::close(lockFd_);
  lockFd_ = -1;
}

}  // namespace korvane::core
