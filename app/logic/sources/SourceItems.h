#pragma once
// The stored form of the source list ("sourceContents": records with "name",
// a path whose home folder is written "~"). A path is bytes: a name that a
// property-list text cannot hold (not UTF-8, control characters) is stored as
// data instead. An element that is no such record (another type, a record
// without a usable "name") is kept as it was and written back unchanged, so a
// damaged list loses nothing; it is shown but never scanned.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::app {

struct SourceItem {
  std::optional<std::string> name;  // none: an unreadable element
  plist::Value stored;              // what the list holds for it
  bool wholeValue = false;          // the stored value was no list at all, and this is it

  bool readable() const { return name.has_value(); }
  static SourceItem forPath(const std::string& path);  // abbreviated with "~"
};

namespace source_items {

std::vector<SourceItem> decode(const std::optional<plist::Value>& sourceContents);
plist::Value encode(const std::vector<SourceItem>& items);

// The name the table shows: the last component of the expanded path made
// readable (text::visibleText), or rootLabel for "/".
std::string displayName(const std::string& name, const std::string& rootLabel);

// The paths of text/uri-list data (file:// only, bytes kept); comments and
// other schemes are left out.
std::vector<std::string> pathsOfUriList(std::string_view uriList);

}  // namespace source_items
}  // namespace korvane::app
