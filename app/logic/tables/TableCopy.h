#pragma once
// The text a list's Copy command puts on the clipboard, by the list's tag:
// 0 the infected list, 1 the exclusion list, 2 the monitor's watched folders;
// any other tag copies the empty text. One header line, then one tab-separated
// line per selected record, in selection order; booleans as 1 and 0.
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::app {

namespace table_tags {
inline constexpr int kInfectedList = 0;
inline constexpr int kExclusionList = 1;
inline constexpr int kWatchedFolders = 2;
}  // namespace table_tags

class TableCopy {
 public:
  // columnTitles: the table's column headers (tags 1 and 2 use them as the
  // header line). None when nothing is selected: the command beeps instead.
  static std::optional<std::string> text(int tag, const std::vector<plist::Dictionary>& selected,
                                         const std::vector<std::string>& columnTitles);

  // A record's field as the clipboard shows it ("" when absent).
  static std::string field(const plist::Dictionary& record, const std::string& key);
};

}  // namespace korvane::app
