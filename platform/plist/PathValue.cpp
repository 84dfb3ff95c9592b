/*
 * Converts paths to property-list values and back. isXmlText decides whether a path is kept as
 * text or as raw bytes, and pathFromValue undoes either choice; pathInRecord only finds the field
 * and passes it on.
 */
#include "platform/plist/PathValue.h"

#include <algorithm>

#include "platform/plist/PlistXml.h"

namespace korvane::plist {

Value pathValue(std::string_view path) {
  if (isXmlText(path)) return Value(std::string(path));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
  return Value(Data(bytes, bytes + path.size()));
}

std::optional<std::string> pathFromValue(const Value* value) {
  if (value == nullptr) return std::nullopt;
  if (const std::string* text = value->string()) return *text;
  if (const Data* data = value->get<Data>()) {
    if (std::find(data->begin(), data->end(), std::uint8_t{0}) != data->end()) return std::nullopt;
    return std::string(data->begin(), data->end());
  }
  return std::nullopt;
}

std::optional<std::string> pathInRecord(const Value* record, const std::string& field) {
  // Checked first, so that find runs only on a dictionary.
  if (record == nullptr || record->dictionary() == nullptr) return std::nullopt;
  return pathFromValue(record->find(field));
}

}  // namespace korvane::plist
