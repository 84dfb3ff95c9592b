/*
 * Takes a saved search's raw query and scopes out of a property list, either already parsed or
 * read from a file; the query text itself is only checked for being there and not empty.
 */
#include "core/search/SavedSearch.h"

#include "platform/plist/PlistFile.h"

namespace korvane::search {
namespace {

// Scope entries are texts; a list may also hold records the Finder adds, which are skipped.
std::vector<std::string> texts(const plist::Value* value) {
  std::vector<std::string> out;
  if (!value) return out;
  if (const auto* single = value->string()) {
    out.push_back(*single);
  } else if (const auto* list = value->array()) {
    for (const auto& item : *list) {
      if (const auto* text = item.string()) out.push_back(*text);
    }
  }
  return out;
}

}  // namespace

std::optional<SavedSearch> SavedSearch::fromPropertyList(const plist::Value& root) {
  SavedSearch search;
  const plist::Value* queryDict = root.find("RawQueryDict");
  const plist::Value* query = queryDict ? queryDict->find("RawQuery") : nullptr;
  const plist::Value* scopes = queryDict ? queryDict->find("SearchScopes") : nullptr;
  // The fallback replaces query and scopes together, so a query from one layout is never paired
  // with scopes from the other. A SearchScopes entry that is present but holds no texts does not
  // lead here; it ends as none below.
  if (!query || !query->string() || !scopes) {
    query = root.find("RawQuery");
    const plist::Value* criteria = root.find("SearchCriteria");
    scopes = criteria ? criteria->find("CurrentFolderPath") : nullptr;
  }
  if (!query || !query->string() || query->string()->empty()) return std::nullopt;
  search.rawQuery = *query->string();
  search.scopes = texts(scopes);
  if (search.scopes.empty()) return std::nullopt;
  return search;
}

std::optional<SavedSearch> SavedSearch::read(const std::string& path) {
  const plist::ReadResult contents = plist::readPlistFile(path);
  if (!contents) return std::nullopt;
  return fromPropertyList(contents.value());
}

}  // namespace korvane::search
