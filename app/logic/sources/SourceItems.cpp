#include "app/logic/sources/SourceItems.h"

#include <cstdio>

#include "core/prefs/KVPathRecords.h"
#include "platform/base/Paths.h"
#include "platform/fs/UriEncoding.h"

namespace korvane::app {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, codePoint = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, codePoint = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, codePoint = lead & 0x07;
  else
    return 0;
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string hexByte(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
  return buffer;
}

std::optional<std::string> nameOf(const plist::Value& element) {
  std::optional<std::string> path = core::sourceItemPath(element);
  // No path is empty or holds a NUL byte (the system would read a shorter one).
  if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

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
  plist::Array array;
  array.reserve(items.size());
  for (const SourceItem& item : items) array.push_back(item.stored);
  return plist::Value(std::move(array));
}

std::string visibleText(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n')
      shown += "\\n", ++i;
    else if (c == '\t')
      shown += "\\t", ++i;
    else if (c == '\\')
      shown += "\\\\", ++i;
    else if (isControl(c))
      shown += hexByte(c), ++i;
    else if (const std::size_t length = utf8SequenceAt(bytes, i); length > 0) {
      shown.append(bytes.substr(i, length));
      i += length;
    } else {
      shown += hexByte(c);
      ++i;
    }
  }
  return shown;
}

std::string displayName(const std::string& name, const std::string& rootLabel) {
  std::string path = paths::expandTilde(name);
  if (path == "/") return rootLabel;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  return visibleText(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> pathsOfUriList(std::string_view uriList) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < uriList.size()) {
    std::size_t end = uriList.find('\n', start);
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
