#pragma once
// One walk over folder trees without inotify, compared with the walk before:
// what is new, or whose size, modification or status change time changed, is reported. The
// first walk takes note of what is there and reports only entries whose status
// changed at or after a given moment (the start, less a margin): a file written
// while a long first walk runs is otherwise missed until it changes again.
// Folders themselves are never reported (what they hold is); links are
// reported but never entered, except a root that is a link (the user named
// it). Excluded folders are neither entered nor reported, and neither are
// other file systems mounted inside a root.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace korvane::treewatch {

struct Root {
  std::string path;
  bool recursive = true;  // false: only what lies directly inside it
};

class TreeScan {
 public:
  using Changed = std::function<void(const std::string& path)>;
  using Problem = std::function<void(const std::string& line)>;

  // Called as the walk enters a folder, before it reads what the folder holds.
  using EnteringFolder = std::function<void(const std::string& folder)>;

  // changedSince: what the first walk reports (entries whose status change
  // time is at or after it); none: the first walk reports nothing.
  TreeScan(std::vector<Root> roots, std::vector<std::string> excluded,
           std::optional<timespec> changedSince = std::nullopt);

  // A hook for tests that change the tree at a known point of a walk.
  void setEnteringFolder(EnteringFolder hook) { enteringFolder_ = std::move(hook); }

  // Walks every root once; changed runs for each entry that is new or changed
  // since the previous walk; problem once per folder that cannot be read (said
  // again only after it could be read in between).
  void walk(const Changed& changed, const Problem& problem);

  std::size_t entries() const { return seen_.size(); }

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec statusChanged{};  // a write with the modification time put back still moves it
    mode_t type = 0;
  };
  static bool same(const Stamp& a, const Stamp& b);
  bool isExcluded(const std::string& path) const;
  bool changedSinceStart(const struct stat& info) const;
  // Entries are known by a 64-bit hash of their path, not the path itself: a
  // tenth of the memory. Two paths that share a hash would also need the same
  // device, inode, size and time for a change to go unseen.
  using Seen = std::unordered_map<std::uint64_t, Stamp>;
  void walkRoot(const Root& root, Seen& now, const Changed& changed, const Problem& problem,
                std::set<std::string>& unreadable);

  std::vector<Root> roots_;
  std::vector<std::string> excluded_;
  Seen seen_;
  std::set<std::string> unreadable_;
  std::optional<timespec> changedSince_;
  EnteringFolder enteringFolder_;
  bool first_ = true;
};

}  // namespace korvane::treewatch
