#include "core/exclusions/ExclusionRecord.h"

namespace korvane::core {

std::vector<ExclusionRecord> exclusionRecordsFromPreference(const plist::Value* excludePatterns) {
  std::vector<ExclusionRecord> records;
  const plist::Array* list = excludePatterns ? excludePatterns->array() : nullptr;
  if (list == nullptr) return records;
  for (const plist::Value& element : *list) {
    if (element.dictionary() == nullptr) continue;
    ExclusionRecord record;
    if (const plist::Value* pattern = element.find("excludePattern"); pattern && pattern->string()) {
      record.pattern = *pattern->string();
    }
    if (const plist::Value* enabled = element.find("excludeEnabled")) record.enabled = enabled->boolValue();
    if (const plist::Value* regEx = element.find("excludeRegEx")) record.regEx = regEx->boolValue();
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<std::string> quarantineFolderFromPreference(const plist::Value* quarantineFolder) {
  if (quarantineFolder == nullptr) return std::nullopt;
  if (const std::string* text = quarantineFolder->string()) return *text;
  if (quarantineFolder->dictionary() != nullptr) {
    if (const plist::Value* path = quarantineFolder->find("path"); path && path->string()) return *path->string();
  }
  return std::nullopt;
}

}  // namespace korvane::core
