#pragma once
// What the engine checker tells its controller and asks of it. The reports
// arrive on the main thread (through the checker's RunLoop), except the three
// setters, which the checker calls on its own thread while it reads the
// engine's version output; the queries are asked on the checker's thread.
#include <optional>
#include <string>

#include "core/engine/KVDefinitions.h"
#include "core/engine/KVEngineAbilities.h"

namespace korvane::core {

class KVEngineCheckerDelegate {
 public:
  virtual ~KVEngineCheckerDelegate() = default;

  virtual void engineNotFound() = 0;
  virtual void engineCheckFailedTryAgain() = 0;
  virtual void engineFoundWithVersionString(const std::string& versionString) = 0;
  virtual void needToUpdateDB() = 0;
  virtual void needToUpdateEngine() = 0;

  virtual bool updaterNeedsExit1FreshclamFlag() = 0;
  virtual void setUpdaterNeedsExit1FreshclamFlag(bool flag) = 0;
  virtual bool engineSupportsFileListFlag() const = 0;
  virtual void setEngineSupportsFileListFlag(bool flag) = 0;
  virtual std::string engineShortVersionString() = 0;
  virtual void setEngineShortVersionString(const std::string& version) = 0;

  virtual bool useClamd() const = 0;
  // none once no candidate is left
  virtual std::optional<std::string> enginePath() const = 0;
  // The update log the updater would be given for this engine.
  virtual std::string updateLogPath() { return {}; }

  // Optional: what this user can do with the engine, sent before the outcome
  // of every check that found one.
  virtual void engineAbilitiesFound(const KVEngineAbilities& abilities) { (void)abilities; }
  // Optional: what the engine's definitions are worth (the engine's own
  // answer), sent before the outcome of every check that found an engine.
  virtual void definitionsFound(const KVDefinitions& definitions) { (void)definitions; }
  // Optional: sent after every daemon start.
  virtual void clamdStarted() {}
  virtual void clamdFailedToStart() {}
  // Optional: the answer to probeClamd. running: a daemon of ours runs (by
  // our pid file, or our socket answers); responding, whether it answered PING.
  virtual void clamdProbed(bool running, bool responding) { (void)running, (void)responding; }
  // Optional: the answer to setUpEngine: whether the engine at prefix is
  // ready, and the set-up's own line about it.
  virtual void engineSetUp(const std::string& prefix, bool ready, const std::string& message) {
    (void)prefix, (void)ready, (void)message;
  }
  // Optional: after quitClamd, whether our daemon is gone (true also when
  // there was none to stop).
  virtual void clamdQuit(bool stopped) { (void)stopped; }
};

}  // namespace korvane::core
