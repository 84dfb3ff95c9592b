#pragma once
// A file or folder named by its parent folder (opened as an O_PATH descriptor,
// one component at a time) and its last component. The last component is
// never followed: every step works on the entry itself, so an item swapped
// for a symbolic link is seen as a link, not as what it points to. A link
// among the folders on the way is followed only where nobody but the user or
// root can have made it (a linked home folder is common); a folder another
// user may write that holds someone else's link ends the walk with ELOOP.
// A path longer than the kernel takes in one call still works.
#include <optional>
#include <string>

#include "core/infected/ItemIdentity.h"

namespace korvane::core {

class ItemLocation {
 public:
  // An absolute path with a last component.
  static ItemLocation open(const std::string& path);
  // The folder itself (for a destination folder named by the user).
  static ItemLocation openFolder(const std::string& path);

  ItemLocation(ItemLocation&& other) noexcept;
  ItemLocation& operator=(ItemLocation&& other) noexcept;
  ItemLocation(const ItemLocation&) = delete;
  ItemLocation& operator=(const ItemLocation&) = delete;
  ~ItemLocation();

  explicit operator bool() const { return folderFd_ >= 0; }
  int folderFd() const { return folderFd_; }  // O_PATH descriptor of the parent (or the folder)
  const std::string& name() const { return name_; }
  int error() const { return error_; }  // errno of the failure

  // The item as it is now (for open()), never followed; none when it is gone.
  std::optional<ItemIdentity> itemIdentity() const { return ItemIdentity::ofEntry(folderFd_, name_); }
  // The folder the descriptor holds.
  std::optional<ItemIdentity> folderIdentity() const { return ItemIdentity::ofDescriptor(folderFd_); }

 private:
  ItemLocation() = default;
  int folderFd_ = -1;
  std::string name_;
  int error_ = 0;
};

// The path without its last component ("/" for a top-level item).
std::string parentFolderOf(const std::string& path);

}  // namespace korvane::core
