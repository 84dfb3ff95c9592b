/*
 * Finds the suite's files from where the running executable lies, with a fixed folder as the last
 * resort. read() goes through path(), which asks folder() afresh on each call, so no result is
 * cached.
 */
#include "platform/base/Resources.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Paths.h"

namespace korvane::resources {

std::string executablePath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Two cuts take off the program's name and then its folder: /opt/k/bin/tool gives
// /opt/k/libexec/korvane/name. Whether the helper exists is not checked.
std::string helperProgram(const std::string& name) {
  std::string folder = executablePath();
  folder = folder.substr(0, folder.rfind('/'));
  folder = folder.substr(0, folder.rfind('/'));
  return folder + "/libexec/korvane/" + name;
}

std::string folder() {
  // Only an absolute value counts, and it is returned without a check that the folder exists.
  if (const char* forced = std::getenv("KORVANE_RESOURCE_DIR"); forced && forced[0] == '/') return forced;
  std::string dir = executablePath();
  for (int level = 0; level < 4; ++level) {
    const auto slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.erase(slash);
    const std::string candidate = dir + "/share/korvane";
    if (paths::isFolder(candidate)) return candidate;
  }
  return "/usr/share/korvane";
}

std::optional<std::string> path(const std::string& name) {
  std::string full = folder() + "/" + name;
  struct stat info {};
  if (stat(full.c_str(), &info) != 0) return std::nullopt;
  return full;
}

std::optional<std::string> read(const std::string& name) {
  auto full = path(name);
  if (!full) return std::nullopt;
  std::ifstream in(*full, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  // An empty file sets only buffer's failbit, which is not looked at: the result is the empty
  // text, not none.
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace korvane::resources
