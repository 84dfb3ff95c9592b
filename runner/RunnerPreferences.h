#pragma once
// The runner's typed view of the shared preferences. The runner registers no
// defaults, so a key that is not stored, or stored with a type the runner does
// not expect, reads as absent: false for a flag, an empty list, no path.
// Paths and exclusion patterns are text, or data holding the bytes of a path
// that is not UTF-8 (plist::pathValue).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/PreferenceKeys.h"
#include "platform/plist/PlistValue.h"

namespace korvane::runner {

// Looks a key up through the runner's search list (its own domain, then the
// shared one). Called afresh for every read, so changes on disk are seen.
using PreferenceReader = std::function<std::optional<plist::Value>(const std::string& key)>;

struct Exclusion {
  std::string pattern;
  bool regularExpression = false;
};

class RunnerPreferences {
 public:
  static constexpr const char* kEnginePrefix = keys::kPathToClamav;
  static constexpr const char* kScanEmail = keys::kScanEmail;
  static constexpr const char* kUseAllProcessorCores = keys::kUseAllProcessorCores;
  static constexpr const char* kExcludePatterns = keys::kExcludePatterns;
  static constexpr const char* kScheduledScans = keys::kScheduledScans;
  static constexpr const char* kAutoOpenScanLog = keys::kAutoOpenScanLog;
  static constexpr const char* kUpdateLog = keys::kPathToUpdateLog;
  static constexpr const char* kAutoOpenUpdateLog = keys::kAutoOpenUpdateLog;

  explicit RunnerPreferences(PreferenceReader reader);

  // The engine prefix with "~" expanded; none unless it is an absolute folder
  // path (an empty or relative prefix would name programs in whatever folder
  // the runner happens to start in).
  std::optional<std::string> enginePrefix() const;

  // A boolean or number stored under key; anything else is false.
  bool flag(const std::string& key) const;
  // The same, with the value an absent key stands for.
  bool flag(const std::string& key, bool whenAbsent) const;

  // The enabled entries of "ExcludePatterns", in list order; entries that are
  // not records or carry no pattern are skipped.
  std::vector<Exclusion> enabledExclusions() const;

  // Length of "ScheduledScans" as stored now (0 when it is not a list).
  std::size_t scheduledScanCount() const;
  // The entry's "schedulePaths" with "~" expanded; none when the entry is
  // missing, not a record, or has no non-empty path.
  std::optional<std::string> scheduledPath(std::size_t index) const;

  // "PathToUpdateLog" with "~" expanded; none when absent, empty or no path.
  std::optional<std::string> updateLogPath() const;

 private:
  // The path under key with "~" expanded; none when absent, empty or no path.
  std::optional<std::string> path(const std::string& key) const;

  PreferenceReader reader_;
};

}  // namespace korvane::runner
