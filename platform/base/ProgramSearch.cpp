/*
 * Turns $PATH into a list of absolute folders and joins a bare program name to each in turn, the
 * first match winning.
 */
#include "platform/base/ProgramSearch.h"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::programs {

std::vector<std::string> searchFolders() {
  const char* path = std::getenv("PATH");
  std::string_view list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> folders;
  while (true) {
    const auto colon = list.find(':');
    const std::string_view folder = list.substr(0, colon);
    // Empty entries and relative ones such as "." are dropped: ":/usr/bin:." yields just /usr/bin.
    if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

std::string find(const std::string& name, const std::vector<std::string>& folders) {
  // A name holding a slash could lead out of the folder it is joined to, so it finds nothing.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const auto& folder : folders) {
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace korvane::programs
