#include "core/infected/ItemMover.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/infected/MovingCopy.h"
#include "core/infected/TreeCopy.h"

namespace korvane::core {
namespace {

using Failure = MoveOutcome::Failure;

MoveOutcome failed(Failure failure, int error) {
  MoveOutcome outcome;
  outcome.failure = failure;
  outcome.error = error;
  return outcome;
}

int renameNoReplace(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  return ::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Renames under the first free name; EXDEV and other errors end the attempts at once.
MoveOutcome renameToFreeName(int fromFolder, const std::string& fromName, int toFolder,
                             const ItemMover::NameChooser& names) {
  // Attempts 0 to 63 are tried; if each name exists, or the chooser gives none, the result is
  // DestinationTaken.
  for (unsigned attempt = 0; attempt < ItemMover::kMaxAttempts; ++attempt) {
    const auto name = names(attempt);
    if (!name) break;
    const int error = renameNoReplace(fromFolder, fromName, toFolder, *name);
    if (error == 0) {
      MoveOutcome outcome;
      outcome.movedToName = *name;
      return outcome;
    }
    if (error != EEXIST) return failed(error == ENOENT ? Failure::SourceMissing : Failure::Other, error);
  }
  return failed(Failure::DestinationTaken, EEXIST);
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A folder's own times change only when its entries do; files inside that
// change are TreeCopy's to notice.
bool sameContentsStamp(const struct stat& now, const struct stat& before) {
  return now.st_size == before.st_size && sameTime(now.st_mtim, before.st_mtim) &&
         sameTime(now.st_ctim, before.st_ctim);
}

MoveOutcome copyAcross(const ItemLocation& from, const struct stat& source, int toFolder,
                       const ItemMover::NameChooser& names) {
  // What a program that quit mid-copy left here goes before a new copy takes room.
  MovingCopy::removeAbandoned(toFolder);
  std::optional<MovingCopy> claimed;
  int error = EEXIST;
  for (int tries = 0; tries < 16 && error == EEXIST; ++tries) {
    claimed = MovingCopy::claim(toFolder, error);
    if (claimed) error = TreeCopy::copy(from.folderFd(), from.name(), toFolder, claimed->name());
  }
  if (error == TreeCopy::kChangedWhileCopied) return failed(Failure::SourceChanged, error);
  if (error) return failed(error == ENOENT ? Failure::SourceMissing : Failure::Other, error);
  const std::string temporary = claimed->name();
  TreeCopy::syncFolder(toFolder);

  MoveOutcome outcome = renameToFreeName(toFolder, temporary, toFolder, names);
  if (!outcome) {
    TreeCopy::remove(toFolder, temporary);
    return outcome;
  }
  TreeCopy::syncFolder(toFolder);

  // The original goes only if it is still the item that was copied, as it
  // was copied: a writer that went on meanwhile would lose what it added.
  struct stat now {};
  if (::fstatat(from.folderFd(), from.name().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != source.st_dev ||
      now.st_ino != source.st_ino) {
    TreeCopy::remove(toFolder, *outcome.movedToName);
    return failed(Failure::SourceMissing, ENOENT);
  }
  if (!sameContentsStamp(now, source)) {
    TreeCopy::remove(toFolder, *outcome.movedToName);
    return failed(Failure::SourceChanged, EBUSY);
  }
  if (S_ISDIR(source.st_mode)) {
    // A folder cannot go in one step. When its removal fails part way the
    // complete copy is kept, so no file exists nowhere; the caller is told.
    if (const int removeError = TreeCopy::remove(from.folderFd(), from.name())) {
      outcome.failure = Failure::Other;
      outcome.error = removeError;
    }
    return outcome;
  }
  if (::unlinkat(from.folderFd(), from.name().c_str(), 0) != 0) {
    const int unlinkError = errno;
    TreeCopy::remove(toFolder, *outcome.movedToName);
    return failed(Failure::Other, unlinkError);
  }
  TreeCopy::syncFolder(from.folderFd());
  return outcome;
}

}  // namespace

MoveOutcome ItemMover::move(const ItemLocation& from, int toFolder, const NameChooser& names) {
  return move(from, toFolder, names, std::nullopt);
}

MoveOutcome ItemMover::move(const ItemLocation& from, int toFolder, const NameChooser& names,
                            const std::optional<ItemIdentity>& expected) {
  if (!from) {
    if (from.error() == ELOOP) return failed(Failure::SourceChanged, ELOOP);  // a folder on the way became a link
    return failed(from.error() == ENOENT ? Failure::SourceMissing : Failure::Other, from.error());
  }
  if (toFolder < 0) return failed(Failure::Other, EBADF);
  struct stat source {};
  if (::fstatat(from.folderFd(), from.name().c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
    return failed(errno == ENOENT ? Failure::SourceMissing : Failure::Other, errno);
  if (expected && ItemIdentity::of(source) != *expected)
    return failed(S_ISLNK(source.st_mode) ? Failure::SourceIsLink : Failure::SourceChanged, ESTALE);
  if (S_ISLNK(source.st_mode)) return failed(Failure::SourceIsLink, ELOOP);

  MoveOutcome outcome = renameToFreeName(from.folderFd(), from.name(), toFolder, names);
  if (outcome.error == EXDEV)
    outcome = copyAcross(from, source, toFolder, names);
  else if (outcome)
    TreeCopy::syncFolder(toFolder);
  if (outcome) outcome.movedItem = ItemIdentity::ofEntry(toFolder, *outcome.movedToName);
  return outcome;
}

}  // namespace korvane::core
