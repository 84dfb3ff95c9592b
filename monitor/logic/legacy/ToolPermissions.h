#pragma once
// The fallback watcher's tool is run only when nobody else could have changed
// it: owned by root or by the user who runs the monitor, and writable neither
// by its group nor by others. (It needs no privilege: a set-user-ID tool that
// prints every changed path would tell any user the names of others' files.)
//
// A tool owned by the user is repaired by the user (group and others lose
// write permission); one owned by someone else, or by root but writable by
// others, only by an administrator, through pkexec with an argument vector.
#include <functional>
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

  // Runs program with args as root and answers its exit status (a negative
  // value when it could not be started); the program asks for the password.
  using PrivilegedRun = std::function<int(const std::string& program, const std::vector<std::string>& args)>;

  static Verdict judge(const ToolAttributes& attributes, uid_t user);
  static std::optional<ToolAttributes> read(const std::string& tool);
  // "owner 1000, mode 100775": the attributes as the system log shows them.
  static std::string describe(const ToolAttributes& attributes);

  // The pkexec command lines that give the tool to root and take away write
  // permission from group and others (the tool's path as an argument of its own).
  static std::vector<std::vector<std::string>> administratorRepair(const std::string& tool,
                                                                   const ToolAttributes& attributes);

  // Checks the tool and repairs it when it can; true when it is fit to run.
  // confirm is asked (with the prompt's text) before an administrator's password is.
  // PrivilegedRun through pkexec (found on PATH); it waits for the password dialog.
  static int runWithPkexec(const std::string& program, const std::vector<std::string>& args);

  static bool ensure(const std::string& tool, const PrivilegedRun& privileged, const std::function<bool()>& confirm);
};

}  // namespace korvane::monitor
