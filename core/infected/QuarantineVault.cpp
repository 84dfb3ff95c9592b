/*
 * Lists, restores and deletes the items of a quarantine folder, opening new descriptors on each
 * call and keeping only the folder's path in between. The directory listing says which items
 * exist, and a record matched by name adds origin, modes and times. A recorded item leaves in a
 * fixed order: its recorded modes come back, it moves, its final modes and times are set, and its
 * record goes last. restore does all of this in one call, while prepareToLeave and left put the
 * same steps around a move made by the caller.
 */
#include "core/infected/QuarantineVault.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "core/infected/HeldItemModes.h"
#include "core/infected/InfectedList.h"
#include "core/infected/ItemLocation.h"
#include "core/infected/ItemMover.h"
#include "core/infected/QuarantineRecordFiles.h"
#include "core/infected/TreeCopy.h"
#include "platform/base/SystemLog.h"
#include "platform/fs/UniqueFd.h"

namespace korvane::core {
namespace {

constexpr const char* kMovingPrefix = ".korvane-moving-";

using Fd = fs::UniqueFd;

// Adds a slash only where one is needed: "/q" and "/q/" with "a" both give "/q/a", and an empty
// folder gives "a" alone.
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Adds up the sizes of regular files at every depth. Links are not followed, and links, pipes and
// the folders themselves count for nothing. What cannot be opened or examined adds 0, so the total
// may then be too low.
unsigned long long sizeOfFolder(int folder, const std::string& name) {
  Fd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (inner.get() < 0) return 0;
  unsigned long long total = 0;
  int error = 0;
  for (const std::string& entry : TreeCopy::namesIn(inner.get(), &error)) {
    struct stat facts {};
    if (::fstatat(inner.get(), entry.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(facts.st_mode)) total += static_cast<unsigned long long>(facts.st_size);
    if (S_ISDIR(facts.st_mode)) total += sizeOfFolder(inner.get(), entry);
  }
  return total;
}

// The quarantine folder, readable, and its records folder when there is one.
struct OpenVault {
  Fd folder;
  Fd records;
};

bool openVault(const std::string& path, OpenVault& vault) {
  const ItemLocation location = ItemLocation::openFolder(path);
  if (!location) return false;
  vault.folder.reset(::openat(location.folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (vault.folder.get() < 0) return false;
  // A missing records folder is no failure: the descriptor stays negative, and callers test it
  // before using it.
  vault.records.reset(QuarantineRecordFiles::openFolder(vault.folder.get(), false));
  return true;
}

}  // namespace

QuarantineVault::QuarantineVault(std::string folder) : folder_(std::move(folder)) {}

std::vector<HeldItem> QuarantineVault::items(int* error) const {
  std::vector<HeldItem> held;
  if (error) *error = 0;
  OpenVault vault;
  if (!openVault(folder_, vault)) {
    if (error && errno != ENOENT) *error = errno;
    return held;
  }
  int listError = 0;
  const auto names = TreeCopy::namesIn(vault.folder.get(), &listError);
  if (listError) {
    if (error) *error = listError;
    return held;
  }
  std::map<std::string, QuarantineRecord> records;
  // Serves as a set of the names that count as items. The records folder and entries with the
  // moving prefix stay out of it, so the loop at the end passes over them as well.
  std::map<std::string, bool> present;
  for (const std::string& name : names) {
    if (name == QuarantineRecordFiles::kFolderName || name.rfind(kMovingPrefix, 0) == 0) continue;
    present[name] = true;
  }
  if (vault.records.get() >= 0) {
    for (auto& stored : QuarantineRecordFiles::all(vault.records.get())) {
      // The match uses the Name inside the record, because the file name may be cut short. When
      // two records name the same item, emplace keeps the first.
      if (stored.record && present.count(stored.record->name)) {
        records.emplace(stored.record->name, std::move(*stored.record));
        continue;
      }
      if (stored.locked) continue;  // its item is on the way in
      const std::string what = stored.record ? "the item " + stored.record->name + " is gone" : "it cannot be read";
      systemlog::write("Dropped the quarantine record " + stored.fileName + " in " + folder_ + ": " + what + ".");
      ::unlinkat(vault.records.get(), stored.fileName.c_str(), 0);
    }
  }
  for (const std::string& name : names) {
    if (!present.count(name)) continue;
    struct stat facts {};
    // An item that left since the names were read is passed over.
    if (::fstatat(vault.folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) continue;
    HeldItem item;
    item.name = name;
    item.path = joinPath(folder_, name);
    item.isFolder = S_ISDIR(facts.st_mode);
    item.held = facts.st_ctime;
    item.size = item.isFolder ? sizeOfFolder(vault.folder.get(), name) : static_cast<unsigned long long>(facts.st_size);
    // The record's time replaces st_ctime, which a later change of mode or name would move
    // forward. Held modes are set again only when there is a record, since the record is what
    // remembers the modes to give back.
    if (const auto found = records.find(name); found != records.end()) {
      item.record = std::move(found->second);
      item.held = item.record->held;
      if (!S_ISLNK(facts.st_mode) && !HeldItemModes::isNeutral(vault.folder.get(), name))
        HeldItemModes::neutralise(vault.folder.get(), name);
    }
    held.push_back(std::move(item));
  }
  return held;
}

// Goes through items(), so asking for one item also reads the records, sums folder sizes and
// tidies.
std::optional<HeldItem> QuarantineVault::item(const std::string& name) const {
  for (auto& held : items())
    if (held.name == name) return std::move(held);
  return std::nullopt;
}

RestoreOutcome QuarantineVault::restore(const std::string& name, const std::optional<std::string>& intoFolder) const {
  RestoreOutcome outcome;
  OpenVault vault;
  if (!openVault(folder_, vault)) {
    outcome.kind = RestoreOutcome::Kind::ItemMissing;
    outcome.error = errno;
    return outcome;
  }
  struct stat facts {};
  if (::fstatat(vault.folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
    outcome.kind = RestoreOutcome::Kind::ItemMissing;
    outcome.error = errno;
    return outcome;
  }
  const auto record = vault.records.get() >= 0 ? QuarantineRecordFiles::read(vault.records.get(), name) : std::nullopt;
  // Without a record nothing tells where the item came from, so the caller has to name a folder.
  if (!record && !intoFolder) {
    outcome.kind = RestoreOutcome::Kind::NoOrigin;
    return outcome;
  }
  // An item found as /home/ann/invoice.pdf and restored into /tmp/out goes to
  // /tmp/out/invoice.pdf, even if the quarantine holds it under another name. Without a record the
  // held name is used.
  const std::string destinationPath = intoFolder
                                          ? joinPath(*intoFolder, record ? lastPathComponent(record->foundPath) : name)
                                          : record->foundPath;
  const ItemLocation destination = ItemLocation::open(destinationPath);
  if (!destination) {
    outcome.kind = RestoreOutcome::Kind::NoFolder;
    outcome.error = destination.error();
    return outcome;
  }
  // Looking first means a taken destination is answered before the held item's modes are touched.
  // Something may still appear there before the move, so DestinationTaken below leads to the same
  // Taken answer.
  struct stat existing {};
  if (::fstatat(destination.folderFd(), destination.name().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    outcome.kind = RestoreOutcome::Kind::Taken;
    outcome.error = EEXIST;
    return outcome;
  }
  if (record) HeldItemModes::prepareReturn(vault.folder.get(), name, *record);
  const std::string finalName = destination.name();
  // Offers the wanted name for the first attempt and nothing after it, so the item is not put back
  // under a different name.
  const auto onlyName = [&](unsigned attempt) -> std::optional<std::string> {
    return attempt == 0 ? std::optional<std::string>(finalName) : std::nullopt;
  };
  const MoveOutcome moved = ItemMover::move(ItemLocation::open(joinPath(folder_, name)), destination.folderFd(),
                                            onlyName);
  if (!moved) {
    // The recorded modes were given back for the move, so an item that stays behind has to lose
    // them again.
    if (record) HeldItemModes::neutralise(vault.folder.get(), name);
    using Failure = MoveOutcome::Failure;
    outcome.kind = moved.failure == Failure::DestinationTaken ? RestoreOutcome::Kind::Taken
                   : moved.failure == Failure::SourceMissing  ? RestoreOutcome::Kind::ItemMissing
                                                              : RestoreOutcome::Kind::Failed;
    outcome.error = moved.error;
    return outcome;
  }
  // The record file is deleted only after the item has its final modes and times, so until then
  // the details are still on disk.
  if (record) {
    HeldItemModes::finishReturn(destination.folderFd(), finalName, *record);
    QuarantineRecordFiles::remove(vault.records.get(), name);
  }
  outcome.kind = RestoreOutcome::Kind::Restored;
  outcome.restoredPath = destinationPath;
  // A folder whose original could not be removed entirely across file systems is back, and said so.
  if (moved.failure != MoveOutcome::Failure::None) outcome.error = moved.error;
  return outcome;
}

int QuarantineVault::remove(const std::string& name) const {
  OpenVault vault;
  if (!openVault(folder_, vault)) return errno;
  // The records folder is not an item, and a slash would let the name reach beyond the folder's
  // direct entries.
  if (name.empty() || name == QuarantineRecordFiles::kFolderName || name.find('/') != std::string::npos) return EINVAL;
  HeldItemModes::makeRemovable(vault.folder.get(), name);
  // An item that is already gone counts as removed, so a record left behind still goes. Deleting
  // the item before its record means that an interruption leaves at worst a record without an
  // item, which items() drops.
  if (const int error = TreeCopy::remove(vault.folder.get(), name); error && error != ENOENT) return error;
  TreeCopy::syncFolder(vault.folder.get());
  if (vault.records.get() >= 0) QuarantineRecordFiles::remove(vault.records.get(), name);
  return 0;
}

// The comparison is strict: with a cutoff of 1798984109, an item held since 1798984108 goes and
// one held since 1798984109 stays. An item that cannot be removed is not counted, and the loop
// goes on with the next.
int QuarantineVault::removeHeldBefore(std::time_t cutoff) const {
  int removed = 0;
  for (const HeldItem& item : items()) {
    if (item.held >= cutoff) continue;
    if (const int error = remove(item.name); error == 0) {
      ++removed;
      systemlog::write("Removed " + item.path + " from the quarantine: it was held longer than asked.");
    }
  }
  return removed;
}

// Looks for a records folder beside the item, so a path outside a quarantine normally finds none
// and nothing is changed. The caller keeps the answer and passes it to left() after the move.
std::optional<QuarantineRecord> QuarantineVault::prepareToLeave(const std::string& heldPath) {
  const ItemLocation location = ItemLocation::open(heldPath);
  if (!location) return std::nullopt;
  Fd records(QuarantineRecordFiles::openFolder(location.folderFd(), false));
  if (records.get() < 0) return std::nullopt;
  auto record = QuarantineRecordFiles::read(records.get(), location.name());
  if (record) HeldItemModes::prepareReturn(location.folderFd(), location.name(), *record);
  return record;
}

void QuarantineVault::left(const std::string& heldPath, const std::optional<QuarantineRecord>& record,
                           const std::optional<std::string>& newPath) {
  if (!record) return;
  const ItemLocation held = ItemLocation::open(heldPath);
  if (!held) return;
  // No new path means the move failed: the item is still held, so its record stays.
  if (!newPath) {
    HeldItemModes::neutralise(held.folderFd(), held.name());
    return;
  }
  // The record is deleted even if the new place cannot be opened, because the item is no longer
  // held.
  if (const ItemLocation now = ItemLocation::open(*newPath))
    HeldItemModes::finishReturn(now.folderFd(), now.name(), *record);
  Fd records(QuarantineRecordFiles::openFolder(held.folderFd(), false));
  if (records.get() >= 0) QuarantineRecordFiles::remove(records.get(), held.name());
}

}  // namespace korvane::core
