#pragma once
// One process of the system's process table.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvane::process {

struct ProcessEntry {
  pid_t pid = 0;
  // The exe link where it can be read (our own processes; all of them for
  // root), else the first argument of cmdline; empty for kernel threads.
  std::string executablePath;
  std::string command;                  // the short command name (comm)
  std::optional<uid_t> userID;          // effective user id
  std::optional<std::string> userName;  // absent when the user database has no record
};

// The kernel marks the exe link of a process whose program file was removed or
// replaced since it started (a package upgrade) with " (deleted)"; this is the
// path it was started from.
inline std::string startedFrom(std::string executablePath) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (executablePath.size() > kDeleted.size() && executablePath.ends_with(kDeleted))
    executablePath.resize(executablePath.size() - kDeleted.size());
  return executablePath;
}

}  // namespace korvane::process
