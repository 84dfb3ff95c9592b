/*
 * Reads the folder preference into the lists that drive watching. A bad entry costs only itself
 * and leaves a line in problems; a value that is not a list gives an empty set with a problem, a
 * missing value an empty set without one.
 */
#include "monitor/logic/watch/WatchSet.h"

#include <sys/stat.h>

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Paths.h"

namespace korvane::monitor {

std::vector<std::string> WatchSet::placesForRoot(const std::string& homeFolder, const std::string& userName) {
  std::vector<std::string> candidates = {homeFolder, "/tmp", "/var/tmp"};
  // With an empty name the candidate would be "/media/", which is everybody's media and not this
  // user's.
  if (!userName.empty()) {
    candidates.push_back("/media/" + userName);
    candidates.push_back("/run/media/" + userName);
  }
  std::vector<std::string> places;
  for (const std::string& place : candidates) {
    // Checked once, at the time of the call: a media folder created later joins only when the list
    // is read again.
    if (!place.empty() && paths::isFolder(place)) places.push_back(place);
  }
  return places;
}

WatchSet WatchSet::fromPreference(const std::optional<plist::Value>& folderArray, const std::string& homeFolder,
                                  const std::string& userName) {
  namespace keys = core::keys;
  WatchSet set;
  if (!folderArray) return set;
  const plist::Array* entries = folderArray->array();
  if (entries == nullptr) {
    set.problems.push_back(std::string(keys::kSentryFolderArray) + " is not a list; no folder is watched");
    return set;
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const plist::Value& entry = (*entries)[i];
    const plist::Value* name = entry.find(keys::kWatchedPathName);
    const std::string* text = name != nullptr ? name->string() : nullptr;
    if (text == nullptr || text->empty()) {
      set.problems.push_back("Watched folder entry " + std::to_string(i + 1) + " has no folder name; passed over");
      continue;
    }
    std::string path = paths::expandTilde(*text, homeFolder);
    // "/srv/data/" becomes "/srv/data", while "/" has size 1 and is kept for the comparison below.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path[0] != '/') {
      set.problems.push_back("Watched folder " + path + " is not an absolute path; passed over");
      continue;
    }
    const plist::Value* subdirs = entry.find(keys::kWatchSubdirs);
    // An entry without the subfolder key is watched flat.
    const bool recursive = subdirs != nullptr && subdirs->boolValue();
    set.titles.push_back(path);
    if (!recursive) {
      set.flatFolders.push_back(path);
      set.roots.push_back({path, false});
    } else if (path == "/") {
      // One title can thus give up to five roots: home, two temporary folders and two media
      // folders.
      for (std::string& place : placesForRoot(homeFolder, userName)) set.roots.push_back({std::move(place), true});
    } else {
      set.roots.push_back({path, true});
    }
  }
  return set;
}

}  // namespace korvane::monitor
