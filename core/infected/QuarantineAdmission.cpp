/*
 * Makes sure each candidate name has a locked record on disk before the rename to it is tried. The
 * constructor collects the item's facts into record_, recording() wraps the caller's chooser so
 * that handing out a name also writes its record, and finish() keeps or drops the last one. Once
 * error_ is set, no further name is handed out.
 */
#include "core/infected/QuarantineAdmission.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/infected/FileDigest.h"
#include "core/infected/HeldItemModes.h"
#include "core/infected/QuarantineRecordFiles.h"
#include "platform/base/SystemLog.h"

namespace korvane::core {

QuarantineAdmission::QuarantineAdmission(int quarantineFolder, const ItemLocation& item, const std::string& foundPath,
                                         const std::string& detection, std::time_t now)
    : folder_(quarantineFolder) {
  struct stat facts {};
  // Only a folder of the user's own is closed to everyone else.
  if (::fstat(folder_, &facts) == 0 && facts.st_uid == ::geteuid() && (facts.st_mode & 077) != 0) {
    // fchmod refuses an O_PATH descriptor with EBADF, so the mode is set through a readable one;
    // 0755 & 0700 leaves 0700.
    const int readable = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
      ::fchmod(readable, facts.st_mode & 0700);
      ::close(readable);
    }
  }
  records_ = QuarantineRecordFiles::openFolder(folder_, true);
  if (records_ < 0) {
    error_ = errno;
    return;
  }
  if (!item) {
    error_ = item.error();
    return;
  }
  auto record = describe(item.folderFd(), item.name(), detection, now, error_);
  // This replaces the whole record, so foundPath can only be set after it.
  if (record) record_ = std::move(*record);
  record_.foundPath = foundPath;
}

QuarantineAdmission::~QuarantineAdmission() {
  if (lockedRecord_ >= 0) ::close(lockedRecord_);
  if (records_ >= 0) ::close(records_);
}

std::optional<QuarantineRecord> QuarantineAdmission::describe(int folder, const std::string& name,
                                                              const std::string& detection, std::time_t now,
                                                              int& error) {
  // Read before the contents are hashed, since reading a file can advance its access time.
  struct stat facts {};
  if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return std::nullopt;
  }
  QuarantineRecord record;
  record.detection = detection;
  record.held = now;
  record.program = systemlog::programName();
  record.mode = facts.st_mode;
  record.owner = facts.st_uid;
  record.group = facts.st_gid;
  record.accessed = facts.st_atim;
  record.modified = facts.st_mtim;
  if (S_ISREG(facts.st_mode)) {
    record.size = static_cast<unsigned long long>(facts.st_size);
    record.sha256 = sha256OfFileAt(folder, name).value_or("");
  } else if (S_ISDIR(facts.st_mode)) {
    record.members = HeldItemModes::membersOf(folder, name);
    const int inner = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder's size adds up its regular files only: members of 100 and 50 bytes and a link give
    // 150.
    for (const auto& member : record.members) {
      struct stat memberFacts {};
      if (inner >= 0 && ::fstatat(inner, member.relativePath.c_str(), &memberFacts, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(memberFacts.st_mode))
        record.size += static_cast<unsigned long long>(memberFacts.st_size);
    }
    if (inner >= 0) ::close(inner);
  }
  return record;
}

// The returned chooser captures this, so the admission must outlive it. When it gives no name,
// ItemMover answers DestinationTaken; if a record could not be written, the cause is in error().
ItemMover::NameChooser QuarantineAdmission::recording(ItemMover::NameChooser names) {
  return [this, names = std::move(names)](unsigned attempt) -> std::optional<std::string> {
    if (error_ != 0) return std::nullopt;
    // A new name is asked for: the last one was not used. A move across file
    // systems asks again from the start once its copy is made.
    dropRecord();
    // nextAttempt_ runs ahead of attempt when names are skipped: if name 0 already has a record,
    // attempt 0 hands out name 1 and attempt 1 goes on with name 2.
    if (attempt == 0) nextAttempt_ = 0;
    while (nextAttempt_ < ItemMover::kMaxAttempts) {
      const auto name = names(nextAttempt_++);
      if (!name) return std::nullopt;
      if (*name == QuarantineRecordFiles::kFolderName) continue;
      record_.name = *name;
      lockedRecord_ = QuarantineRecordFiles::writeLocked(records_, record_);
      if (lockedRecord_ >= 0) return name;
      if (errno != EEXIST) {
        error_ = errno;
        return std::nullopt;
      }
    }
    return std::nullopt;
  };
}

void QuarantineAdmission::dropRecord() {
  if (lockedRecord_ < 0) return;
  // record_.name must still be the dropped name here, and the file goes before close gives up its
  // lock.
  QuarantineRecordFiles::remove(records_, record_.name);
  ::close(lockedRecord_);
  lockedRecord_ = -1;
}

int QuarantineAdmission::finish(const MoveOutcome& moved) {
  // A folder copied in full whose original could not be removed completely still has a name here,
  // so it counts as held and keeps its record.
  if (!moved) {
    dropRecord();
    return 0;
  }
  const int error = HeldItemModes::neutralise(folder_, *moved.movedToName);
  if (error) {
    systemlog::write("The quarantined item " + *moved.movedToName +
                     " could not be given the held permissions: " + std::to_string(error));
  }
  ::close(lockedRecord_);
  lockedRecord_ = -1;
  return error;
}

}  // namespace korvane::core
