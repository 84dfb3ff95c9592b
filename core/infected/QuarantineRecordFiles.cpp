/*
 * Writes, reads, lists and deletes the small text files that describe held items, working through
 * a records folder descriptor that the caller opened and closes itself. Writer, reader and remover
 * all turn an item's name into a file name through fileNameFor, so they agree on where its record
 * lies. writeLocked hands back an open, locked descriptor, and that lock is how all() tells a
 * record still in use from a leftover. Nothing stays in memory between calls except one random
 * generator per thread.
 */
#include "core/infected/QuarantineRecordFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "core/infected/TreeCopy.h"

namespace korvane::core {
namespace {

constexpr std::size_t kNameMax = 255;
// Reading gives up once a text passes 16777216 bytes, so a huge file under a record's name cannot
// fill memory. The size is tested after each block of at most 16384 bytes, and a text of exactly
// the limit still passes.
constexpr std::size_t kRecordLimit = 1 << 24;  // a folder of many members, never the whole disk

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::optional<std::string> readWhole(int fd) {
  std::string text;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kRecordLimit) return std::nullopt;
  }
}

// A write may take fewer bytes than asked, so the rest is offered again from where it stopped. A
// result of 0 counts as failure, since repeating it could loop forever; errno may then be unset,
// which is why writeLocked falls back to EIO.
bool writeWhole(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

constexpr const char* kWritingPrefix = ".writing-";

// A record being written is locked by its writer; one nobody holds was left by a crash.
void removeIfAbandoned(int recordsFolder, const std::string& name) {
  const int fd = ::openat(recordsFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(recordsFolder, name.c_str(), 0);
  ::close(fd);
}

std::string temporaryName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char text[48];
  std::snprintf(text, sizeof text, "%s%016llx", kWritingPrefix, static_cast<unsigned long long>(random()));
  return text;
}

}  // namespace

int QuarantineRecordFiles::openFolder(int quarantineFolder, bool create) {
  if (create && ::mkdirat(quarantineFolder, kFolderName, 0700) != 0 && errno != EEXIST) return -1;
  return ::openat(quarantineFolder, kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string QuarantineRecordFiles::fileNameFor(const std::string& itemName) {
  const std::string extension = kExtension;
  // The extension has 15 bytes, so names of up to 240 bytes are kept whole. A longer one is cut to
  // 255 - 15 - 17 = 223 bytes, where 17 is the tilde and 16 hex digits, and the result is exactly
  // 255 bytes.
  if (itemName.size() + extension.size() <= kNameMax) return itemName + extension;
  // FNV-1a over the whole name keeps cut names apart; the record says the full name.
  unsigned long long hash = 14695981039346656037ull;
  for (const unsigned char c : itemName) hash = (hash ^ c) * 1099511628211ull;
  char digest[24];
  std::snprintf(digest, sizeof digest, "~%016llx", hash);
  return itemName.substr(0, kNameMax - extension.size() - 17) + digest + extension;
}

int QuarantineRecordFiles::writeLocked(int recordsFolder, const QuarantineRecord& record) {
  std::string temporary;
  int fd = -1;
  for (int tries = 0; tries < 16 && fd < 0; ++tries) {
    temporary = temporaryName();
    fd = ::openat(recordsFolder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a clash of random names is worth another try.
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  int error = 0;
  // The lock belongs to the open file and not to its name, so it still holds after the rename.
  // Syncing first keeps a crash from leaving the final name on an incomplete text.
  if (::flock(fd, LOCK_EX) != 0 || !writeWhole(fd, record.serialize()) || ::fsync(fd) != 0) error = errno ? errno : EIO;
  if (!error && ::renameat2(recordsFolder, temporary.c_str(), recordsFolder, fileNameFor(record.name).c_str(),
                            RENAME_NOREPLACE) != 0)
    error = errno;
  if (error) {
    ::unlinkat(recordsFolder, temporary.c_str(), 0);
    ::close(fd);
    // The cleanup calls may change errno, so the first error is put back for the caller.
    errno = error;
    return -1;
  }
  TreeCopy::syncFolder(recordsFolder);
  return fd;
}

std::optional<QuarantineRecord> QuarantineRecordFiles::read(int recordsFolder, const std::string& itemName) {
  const int fd = ::openat(recordsFolder, fileNameFor(itemName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const auto text = readWhole(fd);
  ::close(fd);
  if (!text) return std::nullopt;
  auto record = QuarantineRecord::parse(*text);
  // Two long names could in principle share one file name, so the record's own Name decides.
  if (!record || record->name != itemName) return std::nullopt;
  return record;
}

void QuarantineRecordFiles::remove(int recordsFolder, const std::string& itemName) {
  if (::unlinkat(recordsFolder, fileNameFor(itemName).c_str(), 0) == 0) TreeCopy::syncFolder(recordsFolder);
}

std::vector<QuarantineRecordFiles::Stored> QuarantineRecordFiles::all(int recordsFolder) {
  std::vector<Stored> stored;
  int error = 0;
  for (const std::string& name : TreeCopy::namesIn(recordsFolder, &error)) {
    if (name.rfind(kWritingPrefix, 0) == 0) {
      removeIfAbandoned(recordsFolder, name);
      continue;
    }
    if (!endsWith(name, kExtension)) continue;
    Stored entry{name, std::nullopt, false};
    const int fd = ::openat(recordsFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      // A shared lock is refused only while someone holds the exclusive one, so two listings do
      // not take each other for writers.
      if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) entry.locked = true;
      if (const auto text = readWhole(fd)) entry.record = QuarantineRecord::parse(*text);
      ::close(fd);
    }
    stored.push_back(std::move(entry));
  }
  return stored;
}

}  // namespace korvane::core
