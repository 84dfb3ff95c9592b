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
// the lost events would have added) and reports as modified every file whose
// status changed since the last moment the queue was known whole (less the
// file clock's coarseness), in flat roots and in trees alike; the first walk
// of the roots does the same for files changed since it began, so what is
// written into a folder before its watch exists is seen too. A folder made
// later whose watch could not be added is reported as must-scan-subfolders. Links inside a tree are reported but never
// entered. Excluded paths (and everything below them) get no watch and no events.
//
// A watched folder that goes (removed, moved away, its file system unmounted)
// is reported as root-changed (with unmount for the last) and looked for
// again once a second (checkMissingRoots, on the walking thread); when it is
// back (a removed one exists again, an unmounted one is on another file
// system than the folder left beneath it) it is watched again, what it holds
// is reported as created, and that is said once (Returned).
//
// Walks stay on the file system of the folder they start from: a mount point
// inside a watched tree (from the mount table, so it is never touched) is
// another volume and is not entered. Walks are queued, one folder a step: by
// default they run inline (in watchRoots and readEvents); an owner with a
// thread for them calls walkElsewhere() and runs walkPending() on that thread,
// which may then wait on a file system that never answers without holding up
// the events. Such a walk can be given up (abandonStalledWalk): whatever its
// thread comes back with later is dropped, and another thread may go on with
// the folders still queued. The tree may be used from two threads at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>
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
  // Reads and handles every event waiting (non-blocking but for the walks of
  // new folders, when they run inline).
  void readEvents();

  // From now on walks are not run inline: walksWaiting is called (on the
  // thread that queued them) whenever there are walks for walkPending().
  void walkElsewhere(std::function<void()> walksWaiting);
  // Walks the queued folders; true when none is left, false when this walk
  // was given up or the tree cancelled (the caller's thread should end).
  bool walkPending();
  // Gives up the walk that has waited on one folder for at least bound:
  // true (and said, and counted) when there was one.
  bool abandonStalledWalk(std::chrono::milliseconds bound);
  // Walks queued or under way.
  bool walking() const;
  // Watched folders that went and are waited for.
  bool missingRoots() const;
  // Queues a look for each of them, at most once per kMissingRootsEvery.
  void checkMissingRoots();
  static constexpr std::chrono::milliseconds kMissingRootsEvery{1000};
  // Walks given up in this process.
  static std::size_t abandonedWalks() { return abandoned_.load(); }

  // Ends the walks (the tree is being given up); answers whether one waits in
  // the kernel now (its thread will not end soon).
  bool cancel();

  std::size_t watchCount() const;
  bool isExcluded(const std::string& path) const;
  // Whether the watch limit was met (said once through the problem handler).
  bool watchLimitReached() const { return watchLimitSaid_; }

 private:
  struct Watch {
    std::map<std::string, int>::iterator entry;  // into byPath_
    bool descend = false;                        // folders made inside it are watched too
    dev_t device = 0;                            // the file system it lies on
  };
  struct WalkStep {
    std::string folder;
    bool descend = false;         // the folders below it too
    bool reportContents = false;  // what it holds is reported as created; failures are must-scan
    bool isRoot = false;          // followed when a link; may be a mount point
    dev_t device = 0;             // the file system to stay on; 0: this folder's own
    // Files in it whose status changed at or after this are reported as modified.
    std::optional<timespec> changedSince;
    bool returning = false;  // a look for a root that went: quiet while it is still away
  };
  struct MissingRoot {
    bool recursive = true;
    bool unmounted = false;
    dev_t leftBeneath = 0;  // unmounted: the file system of the folder seen in its place (0: not yet seen)
  };
  struct InProgress {
    std::string folder;
    std::chrono::steady_clock::time_point since;
  };

  void handle(int wd, std::uint32_t mask, const std::string& name);
  // Queues a walk of folder (and, when descend, of the folders below it).
  void queueWalk(const std::string& folder, bool descend, bool reportContents, bool isRoot, dev_t device,
                 std::optional<timespec> changedSince = std::nullopt);
  void walksQueued();
  bool isOtherMount(const std::string& folder);
  bool addWatch(const std::string& folder, int folderFd, bool descend, bool mustScanOnFailure, dev_t device);
  void failedToWatch(const std::string& folder, int error, bool mustScanOnFailure);
  void forgetTree(const std::string& folder);
  void rootWent(const std::string& root, bool unmounted);
  // A look for a root that went found something at its path: whether that is it back.
  bool rootIsBack(const std::string& root, bool opened, const struct stat& info);
  void overflowed();
  void say(WatchProblem::Kind kind, const std::string& path, const std::string& message);

  std::vector<WatchRoot> roots_;
  std::vector<std::string> excluded_;
  Report report_;
  Problem problem_;
  int fd_ = -1;
  mutable std::mutex mutex_;  // everything below, and the calls of report_ and problem_
  std::map<std::string, int> byPath_;
  std::unordered_map<int, Watch> byWatch_;
  bool watchLimitSaid_ = false;
  std::deque<WalkStep> walks_;
  std::function<void()> walksWaiting_;
  std::uint64_t walkTicket_ = 0;  // a given-up walk holds an older one
  std::optional<InProgress> inProgress_;
  std::set<std::string> mountPoints_;
  std::chrono::steady_clock::time_point mountsRead_{};
  bool cancelled_ = false;
  timespec lastWhole_{};  // when the queue was last read without an overflow
  std::map<std::string, MissingRoot> missing_;
  std::set<std::string> looking_;  // missing roots whose look is queued
  std::chrono::steady_clock::time_point missingChecked_{};
  std::set<int> unmountedWatches_;  // watches whose file system went (IN_UNMOUNT before IN_IGNORED)
  static std::atomic<std::size_t> abandoned_;
};

}  // namespace korvane::fsevents
