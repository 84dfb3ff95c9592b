/*
 * Decides from the owner and mode bits of a file, and of each folder above it, whether a tool may
 * be run, and words the reason when it may not. checkForUser() passes the real user ID to
 * inspect(), which resolves the path, reads the attributes of the resolved file, has them judged
 * and then walks up the folders. Verdict and reason cannot disagree, because judge() only asks
 * whether whyRefused() is empty. Nothing is kept between calls: what was found travels in the
 * returned Inspection.
 */
#include "monitor/logic/legacy/ToolPermissions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"

namespace korvane::monitor {
namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

bool trustedOwner(uid_t owner, uid_t user) { return owner == 0 || owner == user; }

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// The first folder above resolved (a real path) that someone else could change.
std::optional<std::string> unsafeFolderAbove(const std::string& resolved, uid_t user) {
  std::string folder = resolved;
  // Each round cuts off one name: /usr/bin/tool gives /usr/bin, then /usr, then /. Resizing to 1
  // keeps the root's own slash, so the root is checked too before its length of 1 ends the loop.
  while (folder.size() > 1) {
    const std::size_t slash = folder.rfind('/');
    folder.resize(slash == 0 ? 1 : slash);
    struct stat info = {};
    // lstat: a folder swapped for a link since the path was resolved fails here.
    if (lstat(folder.c_str(), &info) != 0 || !ToolPermissions::folderIsSafe({info.st_uid, info.st_mode}, user)) {
      return folder;
    }
  }
  return std::nullopt;
}

}  // namespace

ToolPermissions::Verdict ToolPermissions::judge(const ToolAttributes& attributes, uid_t user) {
  return whyRefused(attributes, user).empty() ? Verdict::Good : Verdict::Unusable;
}

std::string ToolPermissions::whyRefused(const ToolAttributes& attributes, uid_t user) {
  if (!S_ISREG(attributes.mode) || (attributes.mode & S_IXUSR) == 0)
    return "it is no executable file (" + describe(attributes) + ")";
  // Whoever else may write to it may have put another program in it already.
  if (!trustedOwner(attributes.owner, user))
    return "it belongs to another user, who can change it (" + describe(attributes) + ")";
  // The first test that matches gives the reason, so mode 100777 is reported as writable by the
  // group, although the next test would refuse it as well.
  if (attributes.mode & S_IWGRP)
    return "its group can write to it (" + describe(attributes) +
           "), so it may no longer be what was installed; install it again writable only by its owner";
  if (attributes.mode & S_IWOTH)
    return "every user can write to it (" + describe(attributes) +
           "), so it may no longer be what was installed; install it again writable only by its owner";
  return {};
}

bool ToolPermissions::folderIsSafe(const ToolAttributes& folder, uid_t user) {
  if (!S_ISDIR(folder.mode) || !trustedOwner(folder.owner, user)) return false;
  // A root-owned folder of mode 1777 passes through its sticky bit; with mode 0777 or 0775 it does
  // not.
  return (folder.mode & kWritableByOthers) == 0 || (folder.mode & S_ISVTX) != 0;
}

std::optional<ToolAttributes> ToolPermissions::read(const std::string& tool) {
  struct stat info = {};
  if (stat(tool.c_str(), &info) != 0) return std::nullopt;
  return ToolAttributes{info.st_uid, info.st_mode};
}

std::string ToolPermissions::describe(const ToolAttributes& attributes) {
  // A 32-bit value has at most 11 octal digits, so 16 bytes hold them and the terminator.
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(attributes.mode));
  return "owner " + std::to_string(attributes.owner) + ", mode " + mode;
}

ToolPermissions::Inspection ToolPermissions::inspect(const std::string& tool, uid_t user) {
  // The verdict starts as Unusable, so the early returns below refuse the tool without setting it.
  Inspection found;
  const auto resolved = realPath(tool);
  if (!resolved) {
    found.problem = "The fallback watcher " + text::visibleText(tool) + " cannot be used: " + std::strerror(errno);
    return found;
  }
  found.resolved = *resolved;
  const auto attributes = read(found.resolved);
  if (!attributes) {
    found.problem = "The fallback watcher " + text::visibleText(tool) + " cannot be used: " + std::strerror(errno);
    return found;
  }
  found.attributes = *attributes;
  found.verdict = judge(found.attributes, user);
  if (found.verdict == Verdict::Unusable) {
    found.problem = "The fallback watcher " + text::visibleText(tool) +
                    " is not used: " + whyRefused(found.attributes, user);
    return found;
  }
  // Good is provisional until here: one folder that fails takes it back, while resolved and
  // attributes stay filled in.
  if (auto folder = unsafeFolderAbove(found.resolved, user)) {
    found.verdict = Verdict::Unusable;
    found.problem = "The fallback watcher " + text::visibleText(tool) + " is not used: other users can change " +
                    text::visibleText(*folder);
  }
  return found;
}

ToolPermissions::Inspection ToolPermissions::checkForUser(const std::string& tool) {
  Inspection found = inspect(tool, getuid());
  systemlog::write(found.verdict == Verdict::Good ? std::string("permissions look good...") : found.problem);
  return found;
}

}  // namespace korvane::monitor
