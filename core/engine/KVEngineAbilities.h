#pragma once
// What this user can do with an engine: update its definitions, run a clamd of
// their own with it, or (when the definitions belong to someone else, as the
// distribution's do) have an update set up the per-user engine first, seeded
// from this engine's definitions, and carry on with that one.
#include <string>

namespace korvane::core {

struct KVEngineAbilities {
  std::string enginePath;      // the engine prefix these answers are about
  std::string databaseFolder;  // where its definitions are
  bool perUserEngine = false;  // the suite's own engine folder
  // freshclam run by this user can write the definitions and the update log.
  bool canUpdateDefinitions = false;
  // This user can start a clamd of this engine: its configuration is there and
  // its socket and pid file lie in folders this user can write.
  bool canRunClamd = false;
  // This is not the per-user engine, and that one can be set up here (the
  // system's ClamAV programs it wraps are installed).
  bool perUserEngineAvailable = false;
  // The definitions cannot be updated here, and an update will first set up
  // the per-user engine (seeded from databaseFolder) and then use that one.
  bool updateSetsUpPerUserEngine = false;
  // In the monitor: no clamd of this user can run with this engine, and
  // starting one first sets up the per-user engine and then uses that one.
  bool clamdSetsUpPerUserEngine = false;

  bool operator==(const KVEngineAbilities&) const = default;

  // Looks at the engine's configuration files and folders (never on the main
  // thread: they may lie on any mount). updateLogPath is the log the updater
  // would be given; perUserPrefix the per-user engine folder.
  static KVEngineAbilities examine(const std::string& enginePath, const std::string& updateLogPath,
                                   const std::string& perUserPrefix);
};

}  // namespace korvane::core
