/*
 * Reads stored preference values into the plain types the exclusion code works with. A missing or
 * wrongly typed list gives no records, not an error.
 */
#include "core/exclusions/ExclusionRecord.h"

#include "platform/base/PreferenceKeys.h"
#include "platform/plist/PathValue.h"

namespace korvane::core {

std::vector<ExclusionRecord> exclusionRecordsFromPreference(const plist::Value* excludePatterns) {
  std::vector<ExclusionRecord> records;
  const plist::Array* list = excludePatterns ? excludePatterns->array() : nullptr;
  if (list == nullptr) return records;
  for (const plist::Value& element : *list) {
    if (element.dictionary() == nullptr) continue;
    // A dictionary without a pattern still becomes a record, so callers must handle an absent
    // pattern.
    ExclusionRecord record;
    // A file's path, which need not be UTF-8, is stored as data.
    record.pattern = plist::pathFromValue(element.find(keys::kExcludePattern));
    // Without this field the record stays disabled and excludes nothing.
    if (const plist::Value* enabled = element.find(keys::kExcludeEnabled)) record.enabled = enabled->boolValue();
    if (const plist::Value* regEx = element.find(keys::kExcludeRegEx)) record.regEx = regEx->boolValue();
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<std::string> quarantineFolderFromPreference(const plist::Value* quarantineFolder) {
  // Only a dictionary is searched for a path; null goes on to pathFromValue.
  if (quarantineFolder != nullptr && quarantineFolder->dictionary() != nullptr)
    return plist::pathInRecord(quarantineFolder, "path");
  return plist::pathFromValue(quarantineFolder);
}

}  // namespace korvane::core
