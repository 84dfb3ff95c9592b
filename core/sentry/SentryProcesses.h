#pragma once
// Whether the monitor (or another program of ours) is running, from /proc.
// Only the current user's processes count: another user's monitor cannot be
// reached over our session bus, so our menu must not offer to stop it.
// Processes without an executable (zombies, kernel threads) do not count.
//
//   isSentryRunning      a process whose executable is named exactly
//                        "korvane-sentry" (the menu toggle)
//   checkIfRunningApplication(name)
//                        a process whose command name (or executable name)
//                        begins with name (the self-update hand-shake)
//
// A read of /proc takes a few milliseconds on a busy machine: the programs ask
// SentryProcessProbe, which answers on the run loop.
#include "platform/process/ProcessEntry.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace korvane::core {

class SentryProcesses {
 public:
  static constexpr const char* kSentryExecutableName = "korvane-sentry";

  // Over a given table (one snapshot can answer several questions).
  static bool isSentryRunning(const std::vector<process::ProcessEntry>& table, uid_t user,
                              const std::string& executableName = kSentryExecutableName);
  static bool checkIfRunningApplication(const std::vector<process::ProcessEntry>& table, uid_t user,
                                        const std::string& name);

  // Over a fresh snapshot of /proc, for the current effective user; blocking.
  static bool isSentryRunning(const std::string& executableName = kSentryExecutableName);
  static bool checkIfRunningApplication(const std::string& name);

  // The last component of an executable path, without the " (deleted)" the
  // kernel adds once the file was replaced (a package upgrade).
  static std::string executableName(const std::string& executablePath);
};

}  // namespace korvane::core
