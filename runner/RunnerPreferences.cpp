/*
 * Turns raw stored values into flags, paths and exclusions, calling the reader anew on each
 * request and keeping no result between calls. Path getters share one sequence: decode text or
 * bytes, reject an empty value, then expand "~". List getters repeat the lookup too, so a count
 * and a later indexed read may see different lists.
 */
#include "runner/RunnerPreferences.h"

#include "platform/base/Paths.h"
#include "platform/plist/PathValue.h"

namespace korvane::runner {
namespace {

bool flagOf(const plist::Value* value) { return value != nullptr && value->isNumber() && value->boolValue(); }

}  // namespace

RunnerPreferences::RunnerPreferences(PreferenceReader reader) : reader_(std::move(reader)) {}

std::optional<std::string> RunnerPreferences::path(const std::string& key) const {
  auto stored = plist::pathFromValue(reader_(key));
  if (!stored || stored->empty()) return std::nullopt;
  return paths::expandTilde(*stored);
}

std::optional<std::string> RunnerPreferences::enginePrefix() const {
  auto prefix = path(kEnginePrefix);
  // The expanded form is judged: a stored "opt/av" is refused here, while "/opt/av" passes
  // unchanged.
  if (!prefix || prefix->front() != '/') return std::nullopt;
  return prefix;
}

bool RunnerPreferences::flag(const std::string& key) const {
  auto value = reader_(key);
  return value && flagOf(&*value);
}

bool RunnerPreferences::flag(const std::string& key, bool whenAbsent) const {
  auto value = reader_(key);
  // whenAbsent covers a missing key only. A key stored as text gives false even when whenAbsent is
  // true.
  return value ? flagOf(&*value) : whenAbsent;
}

std::vector<Exclusion> RunnerPreferences::enabledExclusions() const {
  std::vector<Exclusion> result;
  auto list = reader_(kExcludePatterns);
  if (!list || !list->array()) return result;
  for (const plist::Value& entry : *list->array()) {
    // An entry without the enabled key counts as disabled, because flagOf() turns a null pointer
    // into false.
    if (!flagOf(entry.find(keys::kExcludeEnabled))) continue;
    auto pattern = plist::pathFromValue(entry.find(keys::kExcludePattern));
    if (!pattern) continue;
    result.push_back({std::move(*pattern), flagOf(entry.find(keys::kExcludeRegEx))});
  }
  return result;
}

std::size_t RunnerPreferences::scheduledScanCount() const {
  auto list = reader_(kScheduledScans);
  return list && list->array() ? list->array()->size() : 0;
}

std::optional<std::string> RunnerPreferences::scheduledPath(std::size_t index) const {
  auto list = reader_(kScheduledScans);
  // An index that was in range at scheduledScanCount() can be past the end by now, so the bound is
  // tested against this fresh copy.
  if (!list || !list->array() || index >= list->array()->size()) return std::nullopt;
  auto stored = plist::pathInRecord(&(*list->array())[index], keys::kSchedulePaths);
  if (!stored || stored->empty()) return std::nullopt;
  return paths::expandTilde(*stored);
}

std::optional<std::string> RunnerPreferences::updateLogPath() const { return path(kUpdateLog); }

}  // namespace korvane::runner
