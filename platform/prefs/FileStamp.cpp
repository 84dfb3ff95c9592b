/*
 * Turns a stat() result into a comparable stamp and judges from its newest time whether that stamp
 * is still too young to rely on.
 */
#include "platform/prefs/FileStamp.h"

#include <sys/stat.h>

namespace korvane::prefs {

namespace {
// Covers coarse clocks (jiffies) and file systems with two-second times.
constexpr std::int64_t kRecentNanoseconds = 2'500'000'000;
}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.mtimeSeconds = info.st_mtim.tv_sec;
  stamp.mtimeNanoseconds = info.st_mtim.tv_nsec;
  stamp.ctimeSeconds = info.st_ctim.tv_sec;
  stamp.ctimeNanoseconds = info.st_ctim.tv_nsec;
  return stamp;
}

bool FileStamp::isRecentAt(std::int64_t nowSeconds, std::int64_t nowNanoseconds) const {
  if (!exists) return false;
  // A program can set the modification time back, but doing so updates the change time, so the
  // later one counts.
  const std::int64_t latestSeconds = ctimeSeconds > mtimeSeconds ? ctimeSeconds : mtimeSeconds;
  const std::int64_t latestNanoseconds = ctimeSeconds > mtimeSeconds ? ctimeNanoseconds : mtimeNanoseconds;
  // The nanosecond difference may be negative: from 10.9 s to 12.1 s gives 2'000'000'000 -
  // 800'000'000 = 1'200'000'000, still recent.
  const std::int64_t age = (nowSeconds - latestSeconds) * 1'000'000'000 + (nowNanoseconds - latestNanoseconds);
  return age < kRecentNanoseconds;  // also true for a time in the future
}

}  // namespace korvane::prefs
