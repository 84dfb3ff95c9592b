#include "runner/RunnerPreferences.h"

#include "platform/base/Paths.h"

namespace korvane::runner {
namespace {

bool flagOf(const plist::Value* value) { return value != nullptr && value->isNumber() && value->boolValue(); }

}  // namespace

RunnerPreferences::RunnerPreferences(PreferenceReader reader) : reader_(std::move(reader)) {}

std::optional<std::string> RunnerPreferences::text(const std::string& key) const {
  auto value = reader_(key);
  if (!value || !value->string() || value->string()->empty()) return std::nullopt;
  return paths::expandTilde(*value->string());
}

std::optional<std::string> RunnerPreferences::enginePrefix() const {
  auto prefix = text(kEnginePrefix);
  if (!prefix || prefix->front() != '/') return std::nullopt;
  return prefix;
}

bool RunnerPreferences::flag(const std::string& key) const {
  auto value = reader_(key);
  return value && flagOf(&*value);
}

std::vector<Exclusion> RunnerPreferences::enabledExclusions() const {
  std::vector<Exclusion> result;
  auto list = reader_(kExcludePatterns);
  if (!list || !list->array()) return result;
  for (const plist::Value& entry : *list->array()) {
    if (!flagOf(entry.find("excludeEnabled"))) continue;
    const plist::Value* pattern = entry.find("excludePattern");
    if (pattern == nullptr || pattern->string() == nullptr) continue;
    result.push_back({*pattern->string(), flagOf(entry.find("excludeRegEx"))});
  }
  return result;
}

std::size_t RunnerPreferences::scheduledScanCount() const {
  auto list = reader_(kScheduledScans);
  return list && list->array() ? list->array()->size() : 0;
}

std::optional<std::string> RunnerPreferences::scheduledPath(std::size_t index) const {
  auto list = reader_(kScheduledScans);
  if (!list || !list->array() || index >= list->array()->size()) return std::nullopt;
  const plist::Value* path = (*list->array())[index].find("schedulePaths");
  if (path == nullptr || path->string() == nullptr || path->string()->empty()) return std::nullopt;
  return paths::expandTilde(*path->string());
}

std::optional<std::string> RunnerPreferences::updateLogPath() const { return text(kUpdateLog); }

}  // namespace korvane::runner
