/*
 * Builds the dictionary of fallback values for the core's preferences and the smaller one of
 * initial values. Both take the source list from one helper, so a reset brings back the same three
 * folders that are registered.
 */
#include "core/prefs/KVRegisteredDefaults.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"

namespace korvane::core {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// 2001-03-24 15:45:00 +0000; only its hour and minute are used, in local time.
constexpr double kDefaultScheduleTime = 82 * 86400.0 + 15 * 3600.0 + 45 * 60.0;

// The path stays unexpanded, so "~" still has to be resolved by whoever uses the record.
Value sourceItem(const char* path) { return Value(Dictionary{{keys::kSourceName, Value(path)}}); }

// Samples are registered switched off, so they show how a pattern is written without excluding
// anything until the user enables one.
Value sampleExclusion(const char* pattern, bool regEx, const char* noteKey) {
  return Value(Dictionary{
      {keys::kExcludePattern, Value(pattern)},
      {keys::kExcludeRegEx, Value(regEx)},
      {keys::kExcludeEnabled, Value(false)},
      {keys::kExcludeComments, Value(strings::text(noteKey))},
  });
}

Value defaultSourceContents() {
  return Value(Array{sourceItem("~"), sourceItem("~/Documents"), sourceItem("~/Desktop")});
}

}  // namespace

// A key left out here has no registered fallback, so a reader finds nothing when no domain holds
// it either. Both schedule times start at the same 15:45.
Dictionary registeredDefaults() {
  return Dictionary{
      {keys::kSourceContents, defaultSourceContents()},
      {keys::kAlertOnDetect, Value(true)},
      {keys::kExcludePatterns,
       Value(Array{sampleExclusion("jpg$", true, "EXCLUDE_JPG"), sampleExclusion("^foo", true, "EXCLUDE_FOO"),
                   sampleExclusion("bar", false, "EXCLUDE_BAR")})},
      {keys::kLogScans, Value(true)},
      {keys::kLogUpdates, Value(true)},
      {keys::kQuarantineInfected, Value(false)},
      {keys::kScanEmail, Value(true)},
      {keys::kUpdateDefsOnLaunch, Value(false)},
      {keys::kAlertOnCompletion, Value(true)},
      {keys::kUseAllProcessorCores, Value(true)},
      {keys::kScheduleUpdateTime, Value(plist::Date{kDefaultScheduleTime})},
      {keys::kScheduleScanTime, Value(plist::Date{kDefaultScheduleTime})},
  };
}

Dictionary initialPreferenceValues() { return Dictionary{{keys::kSourceContents, defaultSourceContents()}}; }

}  // namespace korvane::core
