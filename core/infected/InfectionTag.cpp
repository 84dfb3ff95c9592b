/*
 * Tags a file by way of its opened parent folder and logs any failure, whether in opening or
 * tagging.
 */
#include "core/infected/InfectionTag.h"

#include <cstring>
#include <sys/xattr.h>

#include "core/infected/ItemLocation.h"
#include "platform/base/SystemLog.h"

namespace korvane::core {

bool InfectionTag::makeVisibleAndTagFile(const std::string& path) {
  const ItemLocation location = ItemLocation::open(path);
  if (location) {
    // lsetxattr takes no folder descriptor, so /proc/self/fd stands in for the parent, however
    // long its path.
    const std::string procPath = "/proc/self/fd/" + std::to_string(location.folderFd()) + "/" + location.name();
    if (::lsetxattr(procPath.c_str(), kAttributeName, kValue, std::strlen(kValue), 0) == 0) return true;
  }
  systemlog::write("something went wrong setting the extended attribute");
  return false;
}

}  // namespace korvane::core
