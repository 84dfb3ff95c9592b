/*
 * Derives the engine's file paths by appending to prefix, while the socket path is supplied
 * ready-made. The update log shares the database folder, so code that looks for definitions there
 * has to skip it.
 */
#pragma once
// Where the per-user engine keeps each of its files.
#include <string>

namespace korvane::core {

struct KVEngineLayout {
  std::string prefix;
  std::string socketPath;
  std::string userName;

  std::string databaseFolder() const { return prefix + "/share/clamav"; }
  std::string clamdConfig() const { return prefix + "/etc/clamd.conf"; }
  std::string freshclamConfig() const { return prefix + "/etc/freshclam.conf"; }
  std::string pidFile() const { return prefix + "/run/clamd.pid"; }
  std::string clamdLog() const { return prefix + "/log/clamd.log"; }
  std::string updateLog() const { return databaseFolder() + "/freshclam.log"; }
};

}  // namespace korvane::core
