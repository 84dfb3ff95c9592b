/*
 * Works out the suite's folders from the environment and the user database, and creates folders on
 * request. The XDG functions go through xdgFolder, which falls back to homeFolder, so a change of
 * $HOME moves their defaults too. Nothing is cached: each call reads the environment again. Naming
 * a folder does not create it; only makeFolders and privateTempFolder touch the disk to do so.
 */
#include "platform/base/Paths.h"

#include "platform/base/SystemLog.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::paths {
namespace {

std::optional<std::string> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is refused here too, as its first byte is the closing NUL.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// home followed by rest ("/..."), without doubling the slash of the root.
std::string underHome(const std::string& home, std::string_view rest) {
  // With home "/" and rest "/.config" this gives "/.config", not "//.config".
  return (home == "/" ? std::string() : home) + std::string(rest);
}

std::string xdgFolder(const char* variable, const char* fallbackUnderHome) {
  if (auto value = absoluteEnv(variable)) return *value;
  return underHome(homeFolder(), std::string("/") + fallbackUnderHome);
}

}  // namespace

std::string homeFolder() {
  // $HOME first, as the shell, Qt and GLib take it: a user who points it
  // elsewhere expects "~" and every default folder to follow.
  if (auto home = absoluteEnv("HOME")) {
    std::string folder = std::move(*home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // The record's strings are stored in this buffer; should it be too small, the lookup fails and
  // "/" is used.
  std::vector<char> buffer(16384);
  passwd record{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  static bool said = false;
  if (!said) {
    said = true;
    systemlog::write("no $HOME and no user record for this user id; using / as the home folder");
  }
  return "/";
}

std::string configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string stateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }
std::string dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::optional<std::string> runtimeDir() { return absoluteEnv("XDG_RUNTIME_DIR"); }

std::string preferencesFolder() { return configHome() + "/korvane"; }
std::string logsFolder() { return stateHome() + "/korvane"; }
std::string perUserEnginePrefix() { return dataHome() + "/korvane/engine"; }

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat info {};
  // Ends the recursion at the nearest parent that exists. A folder already there keeps its mode,
  // and a file in the way gives false.
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  auto slash = path.find_last_of('/');
  // For "/a" the slash is at 0 and the parent is the root, which needs no making; a relative name
  // without a slash has no parent to make.
  if (slash != std::string::npos && slash > 0) {
    if (!makeFolders(path.substr(0, slash), mode)) return false;
  }
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // EEXIST can mean that another process made the folder since the first stat, or that path ends
  // in "/": for "/a/b/" the parent step has already made "/a/b".
  return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {
// A folder we made, or one that is already ours alone.
bool isPrivateFolderOfOurs(const std::string& path) {
  struct stat info {};
  // lstat, not stat, so a link in the folder's place is refused even if it leads to a folder of
  // ours.
  if (lstat(path.c_str(), &info) != 0) return false;
  // Any right for group or others refuses it: 0750 & 077 leaves 050.
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::string makePrivateFolder(const std::string& path) {
  // EEXIST is no failure yet; the check below decides whether what is there may be used.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return isPrivateFolderOfOurs(path) ? path : std::string();
}
}  // namespace

std::string privateTempFolder() {
  if (auto runtime = runtimeDir()) {
    // Only the last folder is made, so the runtime folder itself must exist; otherwise the
    // temporary folder is tried.
    auto folder = makePrivateFolder(*runtime + "/korvane");
    if (!folder.empty()) return folder;
  }
  std::string base = "/tmp";
  if (auto tmp = absoluteEnv("TMPDIR")) base = *tmp;
  return makePrivateFolder(base + "/korvane-" + std::to_string(getuid()));
}

std::string expandTilde(const std::string& path) {
  // Returns early so that paths without "~" need no home lookup.
  if (path.empty() || path[0] != '~') return path;
  return expandTilde(path, homeFolder());
}

std::string expandTilde(const std::string& path, const std::string& home) {
  if (path == "~") return home;
  if (path.size() < 2 || path[0] != '~' || path[1] != '/') return path;  // "~user" forms are not ours to guess
  return underHome(home, std::string_view(path).substr(1));
}

std::string parentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string abbreviateWithTilde(const std::string& path) {
  const std::string home = homeFolder();
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  // The "/" after the prefix matters: with home "/home/u", the path "/home/user" would otherwise
  // become "~ser".
  if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/') {
    return "~" + path.substr(home.size());
  }
  return path;
}

}  // namespace korvane::paths
