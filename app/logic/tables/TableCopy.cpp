/*
 * Turns selected records into tab-separated text for the clipboard. The tag picks a header line
 * and an ordered list of record keys; each record is then read key by key through field() and
 * joined by line(). The order of the keys is therefore the order of the columns, and it has to
 * match the header's.
 */
#include "app/logic/tables/TableCopy.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"

namespace korvane::app {
namespace keys = core::keys;

namespace {

std::string line(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& value : fields) text += value + "\t";
  // Every field brought its own tab, and the last one becomes the line's end: "a" and "b" give a,
  // tab, b, newline. No fields give no line at all.
  if (!text.empty()) text.back() = '\n';
  return text;
}

}  // namespace

std::string TableCopy::field(const plist::Dictionary& record, const std::string& key) {
  const auto found = record.find(key);
  if (found == record.end()) return {};
  const plist::Value& value = found->second;
  if (const std::string* text = value.string()) return *text;
  if (value.is<bool>()) return value.boolValue() ? "1" : "0";
  if (value.isNumber()) return std::to_string(value.integerValue());
  if (const plist::Data* data = value.get<plist::Data>()) return std::string(data->begin(), data->end());
  // Other kinds of value give an empty field, which keeps the later columns in place.
  return {};
}

std::optional<std::string> TableCopy::text(int tag, const std::vector<plist::Dictionary>& selected,
                                           const std::vector<std::string>& columnTitles) {
  if (selected.empty()) return std::nullopt;
  std::vector<const char*> fields;
  std::string text;
  switch (tag) {
    case table_tags::kInfectedList:
      text = line({strings::text("FILE"), strings::text("INFECTION_NAME"), strings::text("STATUS")});
      fields = {"filePath", "infectionName", "status"};
      break;
    case table_tags::kExclusionList:
      text = line(columnTitles);
      fields = {keys::kExcludePattern, keys::kExcludeEnabled, keys::kExcludeRegEx, keys::kExcludeComments};
      break;
    case table_tags::kWatchedFolders:
      text = line(columnTitles);
      fields = {keys::kWatchedPathName, keys::kWatchSubdirs};
      break;
    // An empty text, unlike the nullopt above, still counts as something to copy.
    default: return std::string();
  }
  for (const plist::Dictionary& record : selected) {
    std::vector<std::string> values;
    for (const char* key : fields) values.push_back(field(record, key));
    text += line(values);
  }
  return text;
}

}  // namespace korvane::app
