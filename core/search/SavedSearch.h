#pragma once
// A saved search file (a smart folder): a property list holding a raw query and
// the scopes to run it over.
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::search {

struct SavedSearch {
  std::string rawQuery;
  std::vector<std::string> scopes;  // "kMDQueryScopeHome", "kMDQueryScopeComputer" or paths

  // "RawQueryDict" with its "RawQuery" and "SearchScopes"; when either is
  // missing, the top-level "RawQuery" and the "CurrentFolderPath" of
  // "SearchCriteria" instead. None when no query or no scope is found.
  static std::optional<SavedSearch> fromPropertyList(const plist::Value& root);
  // Reads the file (XML or binary property list); none when it cannot be read.
  static std::optional<SavedSearch> read(const std::string& path);
};

}  // namespace korvane::search
