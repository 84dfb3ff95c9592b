#pragma once
// The user's Trash, as the freedesktop Trash specification lays it out:
//
//   home trash     $XDG_DATA_HOME/Trash, for files on the file system that holds it;
//   other volumes  $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder and
//                  not a symbolic link, else $topdir/.Trash-$uid;
//
// each with files/ (the trashed items) and info/ (one NAME.trashinfo per item,
// with the original path and the deletion date). Nothing is ever copied: an item
// is renamed into the trash of its own volume, or it stays where it is.
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/MountTable.h"

namespace korvane::fs {

struct TrashResult {
  std::optional<std::string> trashedPath;  // where the item is now, on success
  std::string error;                       // why it stayed where it is, on failure
  explicit operator bool() const { return trashedPath.has_value(); }
};

class Trash {
 public:
  // $XDG_DATA_HOME/Trash (not created).
  static std::string homeTrash();

  // Moves a file or folder (a symbolic link itself, not its target) into the
  // trash of its volume under a name not yet used there, and answers its new
  // path. The .trashinfo file is made first, exclusively; when the move fails
  // it is removed again and the item is left untouched.
  static TrashResult moveToTrash(const std::string& path);
  // The same for the entry name in folder (a descriptor, O_PATH will do), so
  // that the item moved is the one the caller found there; path is where it
  // is, for its .trashinfo and messages.
  static TrashResult moveToTrashAt(int folder, const std::string& name, const std::string& path);

  // The current user's trash folder of every mounted volume (hidden mounts
  // skipped, see MountTable::isHidden), without creating any: the home trash
  // first, then for each other volume the folder moveToTrash would use there.
  static std::vector<std::string> trashFoldersOfMountedVolumes(const std::vector<MountEntry>& mounts);
  static std::vector<std::string> trashFoldersOfMountedVolumes();

  // True when the path (made absolute) is one of those folders or lies inside one.
  static bool isInTrash(const std::string& path);
  static bool isInTrash(const std::string& path, const std::vector<std::string>& trashFolders);
};

}  // namespace korvane::fs
