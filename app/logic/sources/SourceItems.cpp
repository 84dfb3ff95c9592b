/*
 * Converts the stored source list to rows and back, and makes display names and paths from text.
 * decode pairs each element with its name where it has a usable one; encode writes back only the
 * stored values, so an element that could not be read survives a load and a save. New rows come
 * from SourceItem::forPath.
 */
#include "app/logic/sources/SourceItems.h"

#include "core/prefs/KVPathRecords.h"
#include "platform/base/Paths.h"
#include "platform/base/VisibleText.h"
#include "platform/fs/UriEncoding.h"

namespace korvane::app {
namespace {

std::optional<std::string> nameOf(const plist::Value& element) {
  std::optional<std::string> path = core::sourceItemPath(element);
  // No path is empty or holds a NUL byte (the system would read a shorter one).
  if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

// Both halves are built from the same abbreviated text and must agree, because encode never looks
// at name.
SourceItem SourceItem::forPath(const std::string& path) {
  const std::string name = paths::abbreviateWithTilde(path);
  return SourceItem{name, core::sourceItem(name), false};
}

namespace source_items {

std::vector<SourceItem> decode(const std::optional<plist::Value>& sourceContents) {
  std::vector<SourceItem> items;
  if (!sourceContents) return items;
  const plist::Array* array = sourceContents->array();
  if (array == nullptr) {
    items.push_back(SourceItem{std::nullopt, *sourceContents, true});  // not even a list: kept whole
    return items;
  }
  for (const plist::Value& element : *array) items.push_back(SourceItem{nameOf(element), element, false});
  return items;
}

plist::Value encode(const std::vector<SourceItem>& items) {
  // A list that was not a list at all stays as it was until the user changes it.
  if (items.size() == 1 && items.front().wholeValue) {
    return items.front().stored;
  }
  // Once another row has joined it, an item marked wholeValue goes in here as one element of the
  // new array.
  plist::Array array;
  array.reserve(items.size());
  for (const SourceItem& item : items) array.push_back(item.stored);
  return plist::Value(std::move(array));
}

std::string displayName(const std::string& name, const std::string& rootLabel) {
  std::string path = paths::expandTilde(name);
  if (path == "/") return rootLabel;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // For example "~/Docs/" is expanded, loses its final slash and shows as "Docs".
  const auto slash = path.rfind('/');
  return text::visibleText(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> pathsOfUriList(std::string_view uriList) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < uriList.size()) {
    std::size_t end = uriList.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop stops.
    if (end == std::string_view::npos) end = uriList.size();
    std::string_view line = uriList.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = fs::pathOfFileUri(line); path && !path->empty()) found.push_back(std::move(*path));
  }
  return found;
}

}  // namespace source_items
}  // namespace korvane::app
