#pragma once
// One entry of the user's exclusion list, as the builder needs it.
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::core {

struct ExclusionRecord {
  std::optional<std::string> pattern;  // "excludePattern" (text, or a path's bytes as data); absent when none
  bool enabled = false;                // "excludeEnabled"
  bool regEx = false;                  // "excludeRegEx"

  bool operator==(const ExclusionRecord&) const = default;
};

// The records of the "ExcludePatterns" preference, in list order. Elements that
// are not records are left out; a missing field reads as absent or false.
std::vector<ExclusionRecord> exclusionRecordsFromPreference(const plist::Value* excludePatterns);

// The stored path of the "QuarantineFolder" preference: the path itself, or the
// "path" of a record (each text, or data holding the bytes, see
// plist::pathValue); none for any other value.
std::optional<std::string> quarantineFolderFromPreference(const plist::Value* quarantineFolder);

}  // namespace korvane::core
