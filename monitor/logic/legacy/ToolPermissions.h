#pragma once
// The fallback watcher's tool is run only when nobody else could have changed
// it: owned by root or by the user who runs the monitor, and writable neither
// by its group nor by others. (It needs no privilege: a set-user-ID tool that
// prints every changed path would tell any user the names of others' files.)
// The same holds for every folder on its way from "/": whoever may rename an
// entry there may put another program in its place. The tool is run from its
// real path, so no symbolic link outside that check can redirect it later.
//
// A tool owned by the user is repaired by the user (group and others lose
// write permission); one owned by someone else, or by root but writable by
// others, only by an administrator (ToolRepair). Folders are never repaired.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvane::monitor {

struct ToolAttributes {
  uid_t owner = 0;
  mode_t mode = 0;  // st_mode (type and permissions)
};

class ToolPermissions {
 public:
  enum class Verdict { Good, UserCanRepair, NeedsAdministrator, Unusable };

  struct Inspection {
    Verdict verdict = Verdict::Unusable;
    std::string resolved;  // the tool's real path: what is checked and run
    ToolAttributes attributes;
    std::string problem;  // why it is unusable, for the system log
  };

  static Verdict judge(const ToolAttributes& attributes, uid_t user);
  // A folder on the tool's way that only root or the user can change entries of
  // (a sticky folder of theirs, such as /tmp, keeps others' hands off our entries).
  static bool folderIsSafe(const ToolAttributes& folder, uid_t user);
  static std::optional<ToolAttributes> read(const std::string& tool);
  // "owner 1000, mode 100775": the attributes as the system log shows them.
  static std::string describe(const ToolAttributes& attributes);

  // Resolves the tool, then judges it and every folder above it (for user).
  static Inspection inspect(const std::string& tool, uid_t user);

  // The pkexec command lines that give the tool to root and take away write
  // permission from group and others (the tool's path as an argument of its own).
  static std::vector<std::vector<std::string>> administratorRepair(const std::string& tool,
                                                                   const ToolAttributes& attributes);

  // Inspects the tool for the user running us, logs what it found and repairs
  // what the user may repair. The verdict is Good (run inspection.resolved),
  // NeedsAdministrator or Unusable.
  static Inspection ensureAsUser(const std::string& tool);
  // After an administrator's repair: fit to run now (logged either way).
  static bool fitAfterRepair(const std::string& resolved);
};

}  // namespace korvane::monitor
