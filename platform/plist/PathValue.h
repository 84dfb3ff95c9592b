#pragma once
// A file path as a property-list value, the one form every program uses for
// the path keys of the preferences ("sourceContents", "ExcludePatterns",
// "ScheduledScans", "SentryFolderArray", "QuarantineFolder", "PathToClamav",
// "PathToUpdateLog") and the path fields of their records.
//
// A Linux file name is bytes and need not be UTF-8, but XML text holds only
// UTF-8 characters (and no control characters but tab, line feed and carriage
// return). A path XML text can carry is stored as text, as other tools and
// older versions expect; any other path is stored as data (<data>, base64)
// holding its bytes exactly. Readers accept both.
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PlistValue.h"

namespace korvane::plist {

// Text when XML can carry the path, else data with its bytes.
Value pathValue(std::string_view path);

// The path a value holds, as stored ("~" not expanded): the text, or the data's
// bytes. None for any other kind of value, and for data holding a NUL byte
// (no path can).
std::optional<std::string> pathFromValue(const Value* value);
inline std::optional<std::string> pathFromValue(const std::optional<Value>& value) {
  return pathFromValue(value ? &*value : nullptr);
}

// The path stored under field of a record; none when value is no record.
std::optional<std::string> pathInRecord(const Value* record, const std::string& field);

}  // namespace korvane::plist
