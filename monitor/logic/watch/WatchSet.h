#pragma once
// The folders to watch, read from "SentryFolderArray" (a list of records with
// "pathName", which may begin with "~", and "WatchSubdirs"), in list order.
// Entries of the wrong kind are passed over and said; folders that do not
// exist, are files or vanish later are the event stream's to say.
//
// A watched folder of exactly "/" with its subfolders stands for every place
// this user's files live and can change: the home folder, the shared
// temporary folders and the user's removable media. A whole-system watch
// would need a watch for each of millions of system folders that only root
// can change, and would run into the kernel's limit long before it was set up.
#include <optional>
#include <string>
#include <vector>

#include "platform/fsevents/InotifyTree.h"
#include "platform/plist/PlistValue.h"

namespace korvane::monitor {

struct WatchSet {
  std::vector<std::string> titles;         // one per watched folder, as the menu shows it
  std::vector<fsevents::WatchRoot> roots;  // what the event stream watches
  std::vector<std::string> flatFolders;    // watched without their subfolders
  std::vector<std::string> problems;       // one line each for the system log

  // homeFolder and userName decide what "/" stands for; existing says which
  // of those places are there (tests pass their own).
  static WatchSet fromPreference(const std::optional<plist::Value>& folderArray, const std::string& homeFolder,
                                 const std::string& userName);
  static std::vector<std::string> placesForRoot(const std::string& homeFolder, const std::string& userName);
};

}  // namespace korvane::monitor
