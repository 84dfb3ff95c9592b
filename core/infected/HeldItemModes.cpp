/*
 * Strips quarantined items down to read-only modes and later gives them back their recorded modes,
 * times and owner. Listing, stripping and checking a folder's contents share one recursive walk
 * that hands each entry to a callback, while the way back follows the member list in the record.
 * membersOf has to run before neutralise, which overwrites the modes it reads; on the way back
 * prepareReturn comes before the move and finishReturn after it. A failure on one entry inside a
 * folder does not stop the work on the others.
 */
#include "core/infected/HeldItemModes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/infected/TreeCopy.h"
#include "platform/fs/UniqueFd.h"

namespace korvane::core {
namespace {

using Fd = fs::UniqueFd;

int openInner(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Calls visit(folder, name, facts) for every entry below folder/name, parents
// before children; a folder is visited before it is entered, so visit may
// make it readable first.
template <typename Visit>
int walkInside(int folder, const std::string& name, const std::string& prefix, Visit& visit) {
  Fd inner(openInner(folder, name));
  if (inner.get() < 0) return errno;
  int error = 0;
  for (const std::string& entry : TreeCopy::namesIn(inner.get(), &error)) {
    struct stat facts {};
    // An entry that cannot be examined, such as one that vanished since the listing, is passed
    // over without counting as an error.
    if (::fstatat(inner.get(), entry.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Relative paths start at the walked folder: entry "b" under prefix "a" becomes "a/b", and top
    // entries carry no prefix.
    const std::string relative = prefix.empty() ? entry : prefix + "/" + entry;
    if (const int failed = visit(inner.get(), entry, relative, facts); failed && !error) error = failed;
    if (S_ISDIR(facts.st_mode)) {
      if (const int failed = walkInside(inner.get(), entry, relative, visit); failed && !error) error = failed;
    }
  }
  return error;
}

mode_t heldModeOf(const struct stat& facts) {
  return S_ISDIR(facts.st_mode) ? HeldItemModes::kFolderMode : HeldItemModes::kFileMode;
}

int setMode(int folder, const std::string& name, mode_t mode) {
  // The mask keeps the permission, set-ID and sticky bits and drops the file type: 0104755 becomes
  // 04755.
  return ::fchmodat(folder, name.c_str(), mode & 07777, 0) == 0 ? 0 : errno;
}

int setTimes(int folder, const std::string& name, const timespec& accessed, const timespec& modified) {
  const timespec times[2] = {accessed, modified};
  return ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace

// The walk changes no mode here, so a folder that cannot be opened is listed itself but without
// its contents.
std::vector<QuarantineRecord::Member> HeldItemModes::membersOf(int folder, const std::string& name) {
  std::vector<QuarantineRecord::Member> members;
  auto collect = [&](int, const std::string&, const std::string& relative, const struct stat& facts) {
    if (S_ISLNK(facts.st_mode)) return 0;
    members.push_back({relative, facts.st_mode & 07777, facts.st_atim, facts.st_mtim});
    return 0;
  };
  walkInside(folder, name, "", collect);
  return members;
}

int HeldItemModes::neutralise(int folder, const std::string& name) {
  struct stat facts {};
  if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(facts.st_mode)) return ELOOP;
  if (!S_ISDIR(facts.st_mode)) return setMode(folder, name, kFileMode);
  // Owner-searchable while walked; the held modes come on the way back up.
  std::vector<std::pair<std::string, mode_t>> folders;
  // A folder may arrive with a mode such as 0000, which would keep its owner from listing or
  // entering it.
  int error = setMode(folder, name, 0700);
  auto visit = [&](int inner, const std::string& entry, const std::string& relative, const struct stat& member) {
    if (S_ISLNK(member.st_mode)) return 0;
    if (S_ISDIR(member.st_mode)) {
      folders.emplace_back(relative, kFolderMode);
      return setMode(inner, entry, 0700);
    }
    return setMode(inner, entry, kFileMode);
  };
  if (const int failed = walkInside(folder, name, "", visit); failed && !error) error = failed;
  Fd top(openInner(folder, name));
  // The recorded paths are relative to the top folder, which is still 0700 here and gets its 0500
  // last. Going backwards closes children before parents: of "a" and "a/b", "a/b" comes first.
  for (auto it = folders.rbegin(); it != folders.rend() && top.get() >= 0; ++it) {
    if (const int failed = setMode(top.get(), it->first, it->second); failed && !error) error = failed;
  }
  if (const int failed = setMode(folder, name, kFolderMode); failed && !error) error = failed;
  return error;
}

bool HeldItemModes::isNeutral(int folder, const std::string& name) {
  struct stat facts {};
  // A missing item or a link has no held mode to compare, so both count as neutral.
  if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (S_ISLNK(facts.st_mode)) return true;
  if ((facts.st_mode & 07777) != heldModeOf(facts)) return false;
  if (!S_ISDIR(facts.st_mode)) return true;
  bool neutral = true;
  auto check = [&](int, const std::string&, const std::string&, const struct stat& member) {
    if (!S_ISLNK(member.st_mode) && (member.st_mode & 07777) != heldModeOf(member)) neutral = false;
    return 0;
  };
  walkInside(folder, name, "", check);
  return neutral;
}

int HeldItemModes::prepareReturn(int folder, const std::string& name, const QuarantineRecord& record) {
  int error = 0;
  if (record.isFolder()) {
    if (const int failed = setMode(folder, name, 0700)) return failed;
    Fd top(openInner(folder, name));
    if (top.get() < 0) return errno;
    // Every held folder becomes searchable first, then the deepest entries get their own modes.
    for (const auto& member : record.members) {
      struct stat facts {};
      if (::fstatat(top.get(), member.relativePath.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(facts.st_mode))
        setMode(top.get(), member.relativePath, 0700);
    }
    // The record lists parents first, so going backwards sets "a/b" while "a" is still 0700. The
    // other way round, a recorded mode without owner search on "a" would shut off "a/b".
    for (auto it = record.members.rbegin(); it != record.members.rend(); ++it) {
      struct stat facts {};
      if (::fstatat(top.get(), it->relativePath.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(facts.st_mode))
        continue;
      if (const int failed = setMode(top.get(), it->relativePath, it->mode); failed && !error) error = failed;
      if (const int failed = setTimes(top.get(), it->relativePath, it->accessed, it->modified); failed && !error)
        error = failed;
    }
    // Renaming a folder into another parent needs write permission on the folder itself, so a
    // recorded 0555 becomes 0755 for the move.
    if (const int failed = setMode(folder, name, (record.mode & 07777) | 0700); failed && !error) error = failed;
    return error;
  }
  if (const int failed = setMode(folder, name, record.mode)) return failed;
  return setTimes(folder, name, record.accessed, record.modified);
}

int HeldItemModes::finishReturn(int folder, const std::string& name, const QuarantineRecord& record) {
  struct stat facts {};
  if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(facts.st_mode)) return ELOOP;
  // EPERM is accepted because an ordinary user may not give files away; the mode and times are
  // still restored.
  if ((facts.st_uid != record.owner || facts.st_gid != record.group) &&
      ::fchownat(folder, name.c_str(), record.owner, record.group, AT_SYMLINK_NOFOLLOW) != 0 && errno != EPERM)
    return errno;
  // After the owner: a change of owner clears set-ID bits.
  if (const int failed = setMode(folder, name, record.mode)) return failed;
  return setTimes(folder, name, record.accessed, record.modified);
}

// Removing an entry needs write and search permission on its folder, not on the entry, so files
// keep their modes. Failures are dropped.
void HeldItemModes::makeRemovable(int folder, const std::string& name) {
  struct stat facts {};
  if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(facts.st_mode)) return;
  setMode(folder, name, 0700);
  auto visit = [](int inner, const std::string& entry, const std::string&, const struct stat& member) {
    return S_ISDIR(member.st_mode) ? setMode(inner, entry, 0700) : 0;
  };
  walkInside(folder, name, "", visit);
}

}  // namespace korvane::core
