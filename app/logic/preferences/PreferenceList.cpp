/*
 * Presents one preference array as rows that can be read, edited, dropped on and copied. It holds
 * no array of its own: reads fetch the current value from the edit session, and changes alter a
 * local copy that store then puts back whole. The kind, fixed at construction, selects the key,
 * the shape of new entries and how a path is read. A row is just an index into the current array,
 * so one taken before an insert or removal may name a different entry afterwards.
 */
#include "app/logic/preferences/PreferenceList.h"

#include "app/logic/tables/TableCopy.h"

#include <algorithm>

#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Paths.h"
#include "platform/plist/PathValue.h"
#include "platform/prefs/EditSession.h"

namespace korvane::app {
namespace keys = core::keys;

// Any count maps to a kind: 0 or a negative one gives ScheduledPaths, and 5 gives Exclusions.
PreferenceList::Kind PreferenceList::kindForColumnCount(int columns) {
  if (columns <= 1) return Kind::ScheduledPaths;
  if (columns == 2) return Kind::WatchedFolders;
  return Kind::Exclusions;
}

const char* PreferenceList::keyOf(Kind kind) {
  switch (kind) {
    case Kind::ScheduledPaths: return keys::kScheduledScans;
    case Kind::WatchedFolders: return keys::kSentryFolderArray;
    case Kind::Exclusions: break;
  }
  return keys::kExcludePatterns;
}

PreferenceList::PreferenceList(std::shared_ptr<prefs::EditSession> session, int columnCount)
    : session_(std::move(session)), kind_(kindForColumnCount(columnCount)) {}

plist::Array PreferenceList::entries() const {
  const auto value = session_->value(key());
  if (value && value->array()) return *value->array();
  return {};
}

std::optional<std::string> PreferenceList::pathOf(std::size_t row) const {
  const plist::Array list = entries();
  if (row >= list.size()) return std::nullopt;
  return pathOfEntry(list[row]);
}

std::optional<std::string> PreferenceList::pathOfEntry(const plist::Value& entry) const {
  switch (kind_) {
    case Kind::ScheduledPaths: return core::scheduledScanPath(entry);
    case Kind::WatchedFolders: return core::watchedFolderPath(entry);
    case Kind::Exclusions: break;
  }
  return plist::pathInRecord(&entry, keys::kExcludePattern);
}

bool PreferenceList::isRecord(std::size_t row) const {
  const plist::Array list = entries();
  return row < list.size() && list[row].dictionary() != nullptr;
}

std::optional<plist::Value> PreferenceList::field(std::size_t row, const std::string& name) const {
  const plist::Array list = entries();
  if (row >= list.size()) return std::nullopt;
  return fieldOfEntry(list[row], name);
}

std::optional<plist::Value> PreferenceList::fieldOfEntry(const plist::Value& entry, const std::string& name) {
  if (entry.dictionary() == nullptr) return std::nullopt;
  const auto& record = *entry.dictionary();
  const auto found = record.find(name);
  if (found == record.end()) return std::nullopt;
  return found->second;
}

bool PreferenceList::setField(std::size_t row, const std::string& name, plist::Value value) {
  plist::Array list = entries();
  if (row >= list.size()) return false;
  // The pointer leads into the local copy, so the change reaches the session only through store;
  // an element that is no record returns before that and leaves the session untouched.
  plist::Dictionary* record = list[row].get<plist::Dictionary>();
  if (record == nullptr) return false;
  (*record)[name] = std::move(value);
  store(std::move(list));
  return true;
}

plist::Value PreferenceList::entryFor(const std::string& path) const {
  // Chosen and dropped paths both pass through here, so they are stored in the same abbreviated
  // form.
  const std::string stored = paths::abbreviateWithTilde(path);
  switch (kind_) {
    case Kind::ScheduledPaths: return core::scheduledScanItem(stored);
    case Kind::WatchedFolders: return core::watchedFolder(stored, true);
    case Kind::Exclusions: break;
  }
  return core::exclusionRecordForPath(stored);
}

bool PreferenceList::add() {
  if (kind_ != Kind::Exclusions) return false;
  plist::Array list = entries();
  list.push_back(core::exclusionRecordForPath(""));
  store(std::move(list));
  return true;
}

void PreferenceList::insert(const std::vector<std::string>& paths, std::size_t at) {
  plist::Array list = entries();
  // Keeps the insert position inside the array: 7 in a list of 3 becomes 3, which appends.
  at = std::min(at, list.size());
  std::vector<plist::Value> added;
  for (const std::string& path : paths) added.push_back(entryFor(path));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  store(std::move(list));
}

void PreferenceList::addChosenPaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  insert(paths, entries().size());
}

bool PreferenceList::validateDrop(const std::vector<std::string>& paths) {
  return !paths.empty() && std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return p == "/"; });
}

bool PreferenceList::acceptDrop(const std::vector<std::string>& paths, std::optional<std::size_t> row) {
  if (!validateDrop(paths)) return false;
  const std::size_t end = entries().size();
  // Dropping two folders at row 1 puts them at rows 1 and 2 and moves the former row 1 to row 3. A
  // row past the end is left to the limit in insert.
  insert(paths, kind_ == Kind::WatchedFolders && row ? *row : end);
  return true;
}

void PreferenceList::remove(std::vector<std::size_t> rows) {
  plist::Array list = entries();
  std::sort(rows.begin(), rows.end());
  // Only adjacent equals are dropped, so the sort has to come first. A duplicate left in would
  // also remove the entry that moved into the gap.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  bool changed = false;
  // Going from the highest row down keeps the remaining indices valid. Rows 3, 1, 3 erase 3 and
  // then 1; going upwards, erasing 1 first would make index 3 hit the former row 4.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (*row >= list.size()) continue;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*row));
    changed = true;
  }
  // When every row was out of range the session is not written at all.
  if (changed) store(std::move(list));
}

void PreferenceList::store(plist::Array entries) { session_->setValue(key(), plist::Value(std::move(entries))); }

// Works on the entries passed in rather than on rows, so the text does not depend on the session's
// current list.
std::optional<std::string> PreferenceList::copyText(const std::vector<plist::Value>& selected,
                                                    const std::vector<std::string>& columnTitles) const {
  if (selected.empty()) return std::nullopt;
  if (kind_ == Kind::ScheduledPaths) {
    std::string text;
    // An entry without a readable path adds no line, so the result can be an empty text, which
    // differs from the none of an empty selection.
    for (const plist::Value& entry : selected)
      if (const auto path = pathOfEntry(entry)) text += *path + "\n";
    return text;
  }
  std::vector<plist::Dictionary> records;
  // An entry that is no record becomes an empty dictionary, which keeps the records in step with
  // the selection.
  for (const plist::Value& entry : selected)
    records.push_back(entry.dictionary() ? *entry.dictionary() : plist::Dictionary{});
  const int tag = kind_ == Kind::WatchedFolders ? table_tags::kWatchedFolders : table_tags::kExclusionList;
  return TableCopy::text(tag, records, columnTitles);
}

}  // namespace korvane::app
