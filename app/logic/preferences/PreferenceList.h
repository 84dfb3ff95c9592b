#pragma once
// One list of the preferences window over its key in the window's edit
// session, as the list controller of the schedule preferences keeps it. Its
// kind follows from its table's number of columns:
//   1        "ScheduledScans"     {"schedulePaths": path}
//   2        "SentryFolderArray"  {"pathName": path, "WatchSubdirs": true}
//   3 or more "ExcludePatterns"   {"excludePattern", "excludeEnabled",
//                                  "excludeRegEx", "excludeComments"}
// Paths are bytes with the home folder abbreviated to "~" (plist::pathValue
// keeps names that are not UTF-8 exact). Elements that are no record of the
// list's kind are kept and written back as they were. Every change is an
// edit of the session: Save keeps it, Cancel drops it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::prefs {
class EditSession;
}

namespace korvane::app {

class PreferenceList {
 public:
  enum class Kind { ScheduledPaths, WatchedFolders, Exclusions };
  static Kind kindForColumnCount(int columns);
  static const char* keyOf(Kind kind);

  PreferenceList(std::shared_ptr<prefs::EditSession> session, int columnCount);

  Kind kind() const { return kind_; }
  const char* key() const { return keyOf(kind_); }
  // The stored list (an absent or non-list value reads as empty).
  plist::Array entries() const;
  std::size_t count() const { return entries().size(); }

  // The path of a row (for the first column), as stored; none for an
  // element that is no record of this kind.
  std::optional<std::string> pathOf(std::size_t row) const;
  std::optional<std::string> pathOfEntry(const plist::Value& entry) const;
  // False for an element that is no record (shown, kept, never edited).
  bool isRecord(std::size_t row) const;
  // A field of a row's record; none when absent or the row is no record.
  std::optional<plist::Value> field(std::size_t row, const std::string& name) const;
  static std::optional<plist::Value> fieldOfEntry(const plist::Value& entry, const std::string& name);
  // Sets a field of a row's record (editing in the table); false for a row
  // that is no record.
  bool setField(std::size_t row, const std::string& name, plist::Value value);

  // The add button: an exclusion list appends an empty entry and answers
  // true; the other two answer false, so the caller shows the open panel.
  bool add();
  // The open panel's choice: appended, in its order.
  void addChosenPaths(const std::vector<std::string>& paths);
  // A drop is refused as a whole when one of its paths is exactly "/".
  static bool validateDrop(const std::vector<std::string>& paths);
  // Adds one entry per dropped path: watched folders at row (appended when
  // row is none or past the end), the other lists appended. False when
  // refused or empty.
  bool acceptDrop(const std::vector<std::string>& paths, std::optional<std::size_t> row);
  // Removes the rows (any order, duplicates ignored).
  void remove(std::vector<std::size_t> rows);

  // What Copy puts on the clipboard for the selected entries, in selection
  // order (see TableCopy; the scheduled paths, which have no text of their
  // own, as one path per line like the source list); none when nothing is
  // selected. columnTitles: the table's headers, in its order.
  std::optional<std::string> copyText(const std::vector<plist::Value>& selected,
                                      const std::vector<std::string>& columnTitles) const;

 private:
  plist::Value entryFor(const std::string& path) const;
  void insert(const std::vector<std::string>& paths, std::size_t at);
  void store(plist::Array entries);

  std::shared_ptr<prefs::EditSession> session_;
  Kind kind_;
};

}  // namespace korvane::app
