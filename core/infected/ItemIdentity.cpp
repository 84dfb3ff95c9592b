/*
 * Reduces stat results to the facts two items are compared by, with none for a failed call.
 */
#include "core/infected/ItemIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace korvane::core {

ItemIdentity ItemIdentity::of(const struct stat& facts) {
  return ItemIdentity{facts.st_dev, facts.st_ino, static_cast<mode_t>(facts.st_mode & S_IFMT)};
}

std::optional<ItemIdentity> ItemIdentity::ofEntry(int folder, const std::string& name) {
  struct stat facts {};
  // AT_FDCWD is negative too, so this test also keeps a name from resolving against the working
  // directory.
  if (folder < 0 || ::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return of(facts);
}

std::optional<ItemIdentity> ItemIdentity::ofDescriptor(int fd) {
  struct stat facts {};
  if (fd < 0 || ::fstat(fd, &facts) != 0) return std::nullopt;
  return of(facts);
}

}  // namespace korvane::core
