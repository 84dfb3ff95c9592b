#pragma once
// What the monitor asks of the core controller, as one small interface, so
// its rules can be driven by a scripted core in tests as well as by KVUtils
// (KVUtilsSentryCore) in the program.
#include <optional>
#include <string>
#include <vector>

#include "core/engine/KVDefinitions.h"
#include "core/exclusions/PathFilter.h"
#include "core/update/FreshclamOutcome.h"
#include "platform/plist/PlistValue.h"

namespace korvane::monitor {

class SentryCore {
 public:
  virtual ~SentryCore() = default;

  virtual void setup() = 0;
  // What the engine's definitions are worth at its last check; none before one.
  virtual std::optional<core::KVDefinitions> definitions() const { return std::nullopt; }
  // What the last definitions update meant; none before the first has ended.
  virtual std::optional<core::FreshclamOutcome> lastUpdateOutcome() const { return std::nullopt; }
  virtual void checkEngine() = 0;
  virtual void updateDefs() = 0;
  virtual void startClamd() = 0;
  virtual void quitClamd() = 0;
  // Whether our clamd runs; when not, the core starts it half a second later.
  virtual bool isClamdRunning() = 0;
  // Stops our clamd that no longer answers (whoever else relies on it) and
  // starts it again; answered by clamdStarted or clamdFailedToStart.
  virtual void restartClamd() = 0;
  // The socket of our clamd when it answered last.
  virtual std::optional<std::string> ownClamdSocket() const = 0;

  virtual bool scanning() const = 0;
  virtual void setScanning(bool scanning) = 0;
  virtual bool updating() const = 0;
  virtual void setUpdating(bool updating) = 0;

  // Quarantine settings and exclusions for the next scan, then its filters.
  virtual void prepareScanExclusions() = 0;
  virtual std::vector<core::PathFilter> counterExcludes() const = 0;
  virtual void scanFiles(const std::vector<std::string>& paths) = 0;
  // The same scan through clamscan, for when clamd cannot be had.
  virtual void scanFilesWithClamscan(const std::vector<std::string>& paths) = 0;
  // Ends the running scan (the scanner's own child, nobody else's).
  virtual void stopScan() = 0;

  // The quarantine folder in force now (after the quarantine settings are read).
  virtual std::optional<std::string> quarantineFolder() = 0;
  virtual std::string scanLogPath() const = 0;
  virtual std::string updateLogPath() = 0;
  // Whether path looks like part of a mail store (its files are only listed).
  virtual bool looksLikeMail(const std::string& path) const = 0;
  virtual bool isFileInTrash(const std::string& path) const = 0;
  virtual std::optional<plist::Value> preference(const std::string& key) const = 0;
  // Writes key into the monitor's own domain and commits it.
  virtual void storeOwnPreference(const std::string& key, plist::Value value) = 0;
  // Removes keys from the monitor's own domain and commits it.
  virtual void removeOwnPreferences(const std::vector<std::string>& keys) = 0;
  // Writes key straight into the shared domain and commits only it: a record
  // both programs keep (the time of the last check for a new version), never
  // a setting, which only the main application writes.
  virtual void storeSharedRecord(const std::string& key, plist::Value value) = 0;
  // A notification without a title; none for an empty message.
  virtual void notify(const std::string& message) = 0;
};

}  // namespace korvane::monitor
