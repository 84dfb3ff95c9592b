/*
 * Finds this user's clamd through its configuration file and later tells whether that same process
 * is still there. The lookup goes from configuration to pid file to process table and gives
 * nothing once a step fails. The recorded pid and executable are checked together later, since a
 * pid can pass to another process.
 */
#include "core/engine/KVClamdProcess.h"

#include "core/engine/KVClamdConfig.h"
#include "platform/base/EngineConfig.h"
#include "platform/base/RegularFile.h"
#include "platform/process/ProcessTable.h"

#include <unistd.h>

namespace korvane::core {
namespace {

bool isClamdExecutable(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1) == "clamd";
}

std::optional<pid_t> pidFrom(const std::string& text) {
  long value = 0;
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::size_t digits = at;
  // Stopping once value reaches 1L << 22 (4194304) keeps a long run of digits from overflowing,
  // and the test below refuses it. Text after the digits is ignored: "1234\n" gives 1234.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < (1L << 22))
    value = value * 10 + (text[at++] - '0');
  if (at == digits || value <= 1 || value >= (1L << 22)) return std::nullopt;
  return static_cast<pid_t>(value);
}

}  // namespace

// A daemon whose program an upgrade replaced runs on, and is still ours to stop.
bool KVClamdProcess::stillRunning() const {
  const auto entry = process::ProcessTable::entry(pid);
  return entry && entry->userID == geteuid() && process::startedFrom(entry->executablePath) == executable;
}

bool KVClamdProcess::hasEnded() const {
  if (process::ProcessTable::hasExited(pid)) return true;
  const auto entry = process::ProcessTable::entry(pid);
  if (!entry) return true;
  if (entry->executablePath.empty()) return false;  // exiting
  // Another owner or program under this pid means the number was reused, so our daemon is gone.
  return entry->userID != geteuid() || process::startedFrom(entry->executablePath) != executable;
}

std::optional<KVClamdProcess> KVClamdProcess::find(const std::string& configPath) {
  const auto config = engineconfig::readFile(configPath);
  if (!config) return std::nullopt;
  const auto pidFile = engineconfig::setting(*config, "PidFile");
  const auto socket = engineconfig::setting(*config, "LocalSocket");
  if (!pidFile || !socket) return std::nullopt;
  const auto pidText = files::readSmallRegularFile(*pidFile, 4096);
  if (!pidText) return std::nullopt;
  const auto pid = pidFrom(*pidText);
  if (!pid) return std::nullopt;
  const auto entry = process::ProcessTable::entry(*pid);
  // A pid file can outlive its daemon, so its number counts only if the process is ours and runs
  // clamd.
  if (!entry || entry->userID != geteuid()) return std::nullopt;
  const std::string executable = process::startedFrom(entry->executablePath);
  if (!isClamdExecutable(executable)) return std::nullopt;
  return KVClamdProcess{*pid, executable, *socket, *pidFile};
}

}  // namespace korvane::core
