/*
 * Turns paths into the dictionaries that the preference lists store, and reads them back. Makers
 * run the path through plist::pathValue, and the matching readers look under the same key with
 * plist::pathInRecord, so a key changed on one side only would leave stored records unreadable.
 * The quarantine and exclusion makers have no reader here.
 */
#include "core/prefs/KVPathRecords.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/ExclusionPattern.h"
#include "platform/plist/PathValue.h"

namespace korvane::core {

plist::Value sourceItem(std::string_view path) {
  return plist::Dictionary{{keys::kSourceName, plist::pathValue(path)}};
}

std::optional<std::string> sourceItemPath(const plist::Value& item) {
  return plist::pathInRecord(&item, keys::kSourceName);
}

plist::Value scheduledScanItem(std::string_view path) {
  return plist::Dictionary{{keys::kSchedulePaths, plist::pathValue(path)}};
}

std::optional<std::string> scheduledScanPath(const plist::Value& item) {
  return plist::pathInRecord(&item, keys::kSchedulePaths);
}

plist::Value watchedFolder(std::string_view path, bool watchSubfolders) {
  return plist::Dictionary{{keys::kWatchedPathName, plist::pathValue(path)},
                           {keys::kWatchSubdirs, plist::Value(watchSubfolders)}};
}

// Gives back the path alone; the subfolder flag beside it has to be read from the record itself.
std::optional<std::string> watchedFolderPath(const plist::Value& item) {
  return plist::pathInRecord(&item, keys::kWatchedPathName);
}

plist::Value quarantineFolderValue(std::string_view path) {
  return plist::Dictionary{{keys::kQuarantinePath, plist::pathValue(path)}};
}

plist::Value exclusionRecordForPath(std::string_view path) {
  return plist::Dictionary{{keys::kExcludePattern, plist::pathValue(path)},
                           {keys::kExcludeEnabled, plist::Value(true)},
                           {keys::kExcludeRegEx, plist::Value(false)},
                           {keys::kExcludeComments, plist::Value("")}};
}

// The escaped pattern and the true kExcludeRegEx belong together: with the flag false, the escapes
// would be taken as plain text and the path would no longer match.
plist::Value exclusionRecordForExactPath(std::string_view path) {
  return plist::Dictionary{{keys::kExcludePattern, plist::pathValue(exclusion::pathPattern(path))},
                           {keys::kExcludeEnabled, plist::Value(true)},
                           {keys::kExcludeRegEx, plist::Value(true)},
                           {keys::kExcludeComments, plist::Value("")}};
}

}  // namespace korvane::core
