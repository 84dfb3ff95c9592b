/*
 * Searches a process table for programs of one user. The overloads without a table take a fresh
 * snapshot and the effective user, then call the ones that do the matching, so the rules are the
 * same either way.
 */
#include "core/sentry/SentryProcesses.h"

#include "platform/process/ProcessTable.h"

#include <unistd.h>

namespace korvane::core {
namespace {

bool countsFor(const process::ProcessEntry& entry, uid_t user) {
  // An entry whose owner is unknown does not count.
  return entry.userID && *entry.userID == user && !entry.executablePath.empty();
}

}  // namespace

std::string SentryProcesses::executableName(const std::string& executablePath) {
  const std::string path = process::startedFrom(executablePath);
  const auto slash = path.rfind('/');
  // A path without a slash is its own name; one ending in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SentryProcesses::isSentryRunning(const std::vector<process::ProcessEntry>& table, uid_t user,
                                      const std::string& name) {
  // Names must be equal here, whereas checkIfRunningApplication accepts a beginning.
  for (const auto& entry : table)
    if (countsFor(entry, user) && executableName(entry.executablePath) == name) return true;
  return false;
}

bool SentryProcesses::checkIfRunningApplication(const std::vector<process::ProcessEntry>& table, uid_t user,
                                                const std::string& name) {
  // Every text begins with an empty one, so an empty name would match the first process that
  // counts.
  if (name.empty()) return false;
  // The command name is cut at 15 bytes by the kernel; a longer name can
  // still match the executable's.
  for (const auto& entry : table)
    if (countsFor(entry, user) &&
        (entry.command.starts_with(name) || executableName(entry.executablePath).starts_with(name)))
      return true;
  return false;
}

bool SentryProcesses::isSentryRunning(const std::string& name) {
  return isSentryRunning(process::ProcessTable::snapshot(), geteuid(), name);
}

bool SentryProcesses::checkIfRunningApplication(const std::string& name) {
  return checkIfRunningApplication(process::ProcessTable::snapshot(), geteuid(), name);
}

}  // namespace korvane::core
