#pragma once
// Something the event stream could not watch, said once where it happens.
#include <string>

namespace korvane::fsevents {

struct WatchProblem {
  enum class Kind {
    WatchLimit,     // fs.inotify.max_user_watches reached: folders from here on are not watched
    InstanceLimit,  // fs.inotify.max_user_instances reached: the stream cannot start
    Missing,        // a folder to watch does not exist
    NotAFolder,     // a path to watch is no folder
    CannotWatch,    // any other reason (no permission, no resources); message says which
    Overflow,       // the kernel dropped events: the trees are walked for what changed
    Returned,       // a watched folder that had gone is there again, watched and walked once
  };
  Kind kind = Kind::CannotWatch;
  std::string path;     // the folder concerned; empty for the two limits
  std::string message;  // one English line for the system log
};

// The kernel setting a user raises for a limit ("fs.inotify.max_user_watches"); empty otherwise.
std::string sysctlFor(WatchProblem::Kind kind);

}  // namespace korvane::fsevents
