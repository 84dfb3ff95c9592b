#pragma once
// The records of the preference lists that hold paths, made and read with the
// one lossless path form (plist::pathValue: text, or data holding the bytes of
// a path that is not UTF-8). Paths go in and come out as stored, with the
// home folder abbreviated to "~" by the caller; paths::expandTilde before use.
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PlistValue.h"

namespace korvane::core {

// "sourceContents": {"name": path}
plist::Value sourceItem(std::string_view path);
std::optional<std::string> sourceItemPath(const plist::Value& item);

// "ScheduledScans": {"schedulePaths": path}
plist::Value scheduledScanItem(std::string_view path);
std::optional<std::string> scheduledScanPath(const plist::Value& item);

// "SentryFolderArray": {"pathName": path, "WatchSubdirs": watchSubfolders}
plist::Value watchedFolder(std::string_view path, bool watchSubfolders = true);
std::optional<std::string> watchedFolderPath(const plist::Value& item);

// "QuarantineFolder" as written: {"path": path}. Read it with
// quarantineFolderFromPreference, which also takes a plain path.
plist::Value quarantineFolderValue(std::string_view path);

// "ExcludePatterns": the record of an excluded file, enabled, not a regular
// expression, with an empty note. Read with exclusionRecordsFromPreference.
plist::Value exclusionRecordForPath(std::string_view path);
// An exclusion of that path and what lies below it, nothing else: an escaped
// regular expression ending on a whole component (for the infected list's
// "exclude", where a plain-text entry would match every path holding it).
plist::Value exclusionRecordForExactPath(std::string_view path);

}  // namespace korvane::core
