#pragma once
// The fallback watcher's tool is run only when nobody else could have changed
// it: owned by root or by the user who runs the monitor, and writable neither
// by its group nor by others. (It needs no privilege: a set-user-ID tool that
// prints every changed path would tell any user the names of others' files.)
// The same holds for every folder on its way from "/": whoever may rename an
// entry there may put another program in its place. The tool is run from its
// real path, so no symbolic link outside that check can redirect it later.
//
// Nothing is repaired: taking write permission away afterwards cannot undo
// what another user may have written already (or still writes through a file
// they hold open), so a tool or folder others could change is refused, with
// why, and the fallback stays off until it is installed again as it should be.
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
  enum class Verdict { Good, Unusable };

  struct Inspection {
    Verdict verdict = Verdict::Unusable;
    std::string resolved;  // the tool's real path: what is checked and run
    ToolAttributes attributes;
    std::string problem;  // why it is unusable, for the system log
  };

  static Verdict judge(const ToolAttributes& attributes, uid_t user);
  // Why judge() refuses, as the end of a sentence ("others can write to it ..."); empty when Good.
  static std::string whyRefused(const ToolAttributes& attributes, uid_t user);
  // A folder on the tool's way that only root or the user can change entries of
  // (a sticky folder of theirs, such as /tmp, keeps others' hands off our entries).
  static bool folderIsSafe(const ToolAttributes& folder, uid_t user);
  static std::optional<ToolAttributes> read(const std::string& tool);
  // "owner 1000, mode 100775": the attributes as the system log shows them.
  static std::string describe(const ToolAttributes& attributes);

  // Resolves the tool, then judges it and every folder above it (for user).
  static Inspection inspect(const std::string& tool, uid_t user);

  // Inspects the tool for the user running us and logs what it found: Good
  // (run inspection.resolved) or Unusable (the problem says why).
  static Inspection checkForUser(const std::string& tool);
};

}  // namespace korvane::monitor
