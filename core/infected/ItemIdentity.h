#pragma once
// What makes an item on disk the one that was found: its device, inode and
// kind (regular file, folder, link...). Permissions and times are no part of
// it: a chmod or a write leave it the same item, a swap for another does not.
#include <sys/types.h>

#include <optional>
#include <string>

struct stat;

namespace korvane::core {

struct ItemIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t kind = 0;  // the S_IFMT bits

  static ItemIdentity of(const struct stat& facts);
  // The entry name in folder (an O_PATH descriptor will do), never followed.
  static std::optional<ItemIdentity> ofEntry(int folder, const std::string& name);
  // What the descriptor itself refers to.
  static std::optional<ItemIdentity> ofDescriptor(int fd);

  bool operator==(const ItemIdentity&) const = default;
};

}  // namespace korvane::core
