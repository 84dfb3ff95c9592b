#pragma once
// The inotify side of the event stream: one watch per folder of the watched
// trees, kept up to date as folders come and go, and the kernel's events turned
// into paths with FSEvents-style flags. No threads: the owner calls
// watchRoots() once and readEvents() whenever fd() is readable.
//
// A folder that appears (made, or moved in) is watched first and listed after,
// and what is already inside is reported as created, so nothing written into
// it before its watch existed goes unseen. A folder moved away or removed
// loses its watches. A queue overflow re-walks the trees (adding the watches
// the lost events would have added) and reports every watched folder as
// must-scan-subfolders; so is a folder made later whose watch could not be
// added. Links inside a tree are reported but never entered. Excluded paths
// (and everything below them) get no watch and no events.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fsevents/WatchProblem.h"

namespace korvane::fsevents {

struct WatchRoot {
  std::string path;       // absolute, without a trailing "/" (but "/" itself)
  bool recursive = true;  // false: only what lies directly inside it
};

class InotifyTree {
 public:
  using Report = std::function<void(const std::string& path, std::uint32_t flags)>;
  using Problem = std::function<void(const WatchProblem& problem)>;

  InotifyTree(std::vector<WatchRoot> roots, std::vector<std::string> excludedPaths, Report report, Problem problem);
  ~InotifyTree();
  InotifyTree(const InotifyTree&) = delete;
  InotifyTree& operator=(const InotifyTree&) = delete;

  // Makes the inotify instance; false (and a problem) when none could be made.
  bool open();
  int fd() const { return fd_; }

  // Watches every root (a root that is a link is followed: the user named it).
  void watchRoots();
  // Reads and handles every event waiting (non-blocking).
  void readEvents();

  // Ends a walk under way on another thread (the tree is being given up).
  void cancel() { cancelled_ = true; }

  std::size_t watchCount() const { return byWatch_.size(); }
  bool isExcluded(const std::string& path) const;
  // Whether the watch limit was met (said once through the problem handler).
  bool watchLimitReached() const { return watchLimitSaid_; }

 private:
  struct Watch {
    std::map<std::string, int>::iterator entry;  // into byPath_
    bool descend = false;                        // folders made inside it are watched too
  };

  void handle(int wd, std::uint32_t mask, const std::string& name);
  // Watches folder (and, when descend, the folders below it); reports what it
  // finds when reportContents; failures are must-scan when mustScanOnFailure.
  void walk(const std::string& folder, bool descend, bool reportContents, bool followFirst);
  bool addWatch(const std::string& folder, int folderFd, bool descend, bool mustScanOnFailure);
  void failedToWatch(const std::string& folder, int error, bool mustScanOnFailure);
  void forgetTree(const std::string& folder);
  void overflowed();
  void say(WatchProblem::Kind kind, const std::string& path, const std::string& message);

  std::vector<WatchRoot> roots_;
  std::vector<std::string> excluded_;
  Report report_;
  Problem problem_;
  int fd_ = -1;
  std::map<std::string, int> byPath_;
  std::unordered_map<int, Watch> byWatch_;
  bool watchLimitSaid_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace korvane::fsevents
