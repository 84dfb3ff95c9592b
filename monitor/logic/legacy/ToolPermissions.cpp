/*
 * Judges whether a tool may be run, from the owner and mode bits of the file and of each folder
 * above its real path. inspect does the looking: it resolves the path, reads the attributes,
 * passes them to judge and then climbs the folders; ensureAsUser and fitAfterRepair both build on
 * its answer. Only ensureAsUser changes anything, with one chmod; administratorRepair merely
 * returns command lines for a caller to run. No state is kept between calls, so a verdict
 * describes the moment it was made.
 */
#include "monitor/logic/legacy/ToolPermissions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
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
  // From "/usr/bin/tool" this checks "/usr/bin", "/usr" and "/", nearest first; the one-character
  // "/" ends the loop after its own check.
  while (folder.size() > 1) {
    const std::size_t slash = folder.rfind('/');
    // A slash at position 0 is the root itself and must stay, or the last folder would become an
    // empty string.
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
  if (!S_ISREG(attributes.mode) || (attributes.mode & S_IXUSR) == 0) return Verdict::Unusable;
  // Root's 100755 passes; 100775 does not, because its group write bit (020) is in the mask 022.
  if (trustedOwner(attributes.owner, user) && (attributes.mode & kWritableByOthers) == 0) return Verdict::Good;
  // The user may change the mode of a file of their own, not its owner.
  if (attributes.owner == user && user != 0) return Verdict::UserCanRepair;
  // Root's own tool with group or other write permission lands here too, even when user is 0.
  return Verdict::NeedsAdministrator;
}

bool ToolPermissions::folderIsSafe(const ToolAttributes& folder, uid_t user) {
  if (!S_ISDIR(folder.mode) || !trustedOwner(folder.owner, user)) return false;
  // With a fitting owner, 040755 passes and 040777 fails, while 041777 passes through its sticky
  // bit.
  return (folder.mode & kWritableByOthers) == 0 || (folder.mode & S_ISVTX) != 0;
}

std::optional<ToolAttributes> ToolPermissions::read(const std::string& tool) {
  struct stat info = {};
  if (stat(tool.c_str(), &info) != 0) return std::nullopt;
  return ToolAttributes{info.st_uid, info.st_mode};
}

std::string ToolPermissions::describe(const ToolAttributes& attributes) {
  char mode[16];
  // The full st_mode is printed, file type included, hence six digits for a regular file. Even 32
  // bits take only 11 octal digits, so the buffer is large enough.
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(attributes.mode));
  return "owner " + std::to_string(attributes.owner) + ", mode " + mode;
}

// The verdict starts as Unusable, so the early returns before judge need only fill in problem.
ToolPermissions::Inspection ToolPermissions::inspect(const std::string& tool, uid_t user) {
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
    found.problem = "The fallback watcher " + text::visibleText(tool) + " is no executable file (" +
                    describe(found.attributes) + ")";
    return found;
  }
  // Overrides even Good or UserCanRepair: mending the file's mode is no help while someone else
  // can replace the file through its folder.
  if (auto folder = unsafeFolderAbove(found.resolved, user)) {
    found.verdict = Verdict::Unusable;
    found.problem = "The fallback watcher " + text::visibleText(tool) + " is not used: other users can change " +
                    text::visibleText(*folder);
  }
  return found;
}

std::vector<std::vector<std::string>> ToolPermissions::administratorRepair(const std::string& tool,
                                                                           const ToolAttributes& attributes) {
  std::vector<std::vector<std::string>> commands;
  // Ownership goes first: a former owner could otherwise set the write bits again between the two
  // commands. A tool that is root's already needs only the chmod.
  if (attributes.owner != 0) commands.push_back({"/usr/bin/chown", "root:root", "--", tool});
  commands.push_back({"/usr/bin/chmod", "go-w", "--", tool});
  return commands;
}

ToolPermissions::Inspection ToolPermissions::ensureAsUser(const std::string& tool) {
  Inspection found = inspect(tool, getuid());
  switch (found.verdict) {
    case Verdict::Good: systemlog::write("permissions look good..."); return found;
    case Verdict::Unusable: systemlog::write(found.problem); return found;
    case Verdict::NeedsAdministrator:
      systemlog::write(text::format("must repair attributes: %@", {describe(found.attributes)}));
      return found;
    case Verdict::UserCanRepair: break;
  }
  systemlog::write(text::format("must repair attributes: %@", {describe(found.attributes)}));
  // Clears the two write bits and strips the file type, which chmod does not take: 100775 becomes
  // 0755. found.attributes keeps the mode from before the repair.
  if (chmod(found.resolved.c_str(), found.attributes.mode & ~kWritableByOthers & 07777) != 0) {
    systemlog::write("Cannot repair " + text::visibleText(found.resolved) + ": " + std::strerror(errno));
    found.verdict = Verdict::Unusable;
    return found;
  }
  systemlog::write("Permissions set accordingly");
  found.verdict = Verdict::Good;
  return found;
}

// Inspects everything anew instead of relying on the commands' exit status. The path must also
// still resolve to itself; a different result means that a link now stands somewhere on the way.
bool ToolPermissions::fitAfterRepair(const std::string& resolved) {
  const Inspection found = inspect(resolved, getuid());
  if (found.verdict != Verdict::Good || found.resolved != resolved) {
    systemlog::write("The fallback watcher " + text::visibleText(resolved) + " is still not safe to run; it is not used");
    return false;
  }
  systemlog::write("Authentication succeeded and permissions set accordingly");
  return true;
}

}  // namespace korvane::monitor
