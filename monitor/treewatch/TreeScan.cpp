#include "monitor/treewatch/TreeScan.h"

#include <cerrno>
#include <cstring>
#include <fts.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>

namespace korvane::treewatch {
namespace {

bool isAtOrBelow(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

TreeScan::TreeScan(std::vector<Root> roots, std::vector<std::string> excluded, std::optional<timespec> changedSince)
    : roots_(std::move(roots)), excluded_(std::move(excluded)), changedSince_(changedSince) {}

// The status change time, not the modification time: a file moved into the
// tree, or copied with its times kept (cp -p, rsync -a, tar), has an old
// modification time but a new status change time, and nobody can set it back.
bool TreeScan::changedSinceStart(const struct stat& info) const {
  if (!changedSince_) return false;
  const timespec& since = *changedSince_;
  return info.st_ctim.tv_sec > since.tv_sec ||
         (info.st_ctim.tv_sec == since.tv_sec && info.st_ctim.tv_nsec >= since.tv_nsec);
}

bool TreeScan::same(const Stamp& a, const Stamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.statusChanged.tv_sec == b.statusChanged.tv_sec &&
         a.statusChanged.tv_nsec == b.statusChanged.tv_nsec && a.type == b.type;
}

bool TreeScan::isExcluded(const std::string& path) const {
  for (const std::string& folder : excluded_) {
    if (!folder.empty() && isAtOrBelow(path, folder)) return true;
  }
  return false;
}

void TreeScan::walk(const Changed& changed, const Problem& problem) {
  Seen now;
  now.reserve(seen_.size());
  std::set<std::string> unreadable;
  for (const Root& root : roots_) {
    if (!isExcluded(root.path)) walkRoot(root, now, changed, problem, unreadable);
  }
  seen_.swap(now);
  unreadable_.swap(unreadable);
  first_ = false;
}

void TreeScan::walkRoot(const Root& root, Seen& now, const Changed& changed, const Problem& problem,
                        std::set<std::string>& unreadable) {
  std::string top = root.path;
  char* const paths[] = {top.data(), nullptr};
  // Physical (links are not entered) but the root itself is followed, and on
  // the root's own file system (other mounts inside are volumes of their own);
  // fts changes folder as it goes, so depth is not bounded by a path's length.
  FTS* tree = fts_open(paths, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_XDEV, nullptr);
  if (tree == nullptr) {
    if (unreadable_.count(root.path) == 0) problem("cannot read " + root.path + ": " + std::strerror(errno));
    unreadable.insert(root.path);
    return;
  }
  while (FTSENT* entry = fts_read(tree)) {
    const std::string path(entry->fts_path, entry->fts_pathlen);
    switch (entry->fts_info) {
      case FTS_DP: continue;  // a folder again, after its contents
      case FTS_DNR:
      case FTS_ERR:
      case FTS_NS:
        if (unreadable_.count(path) == 0) problem("cannot read " + path + ": " + std::strerror(entry->fts_errno));
        unreadable.insert(path);
        continue;
      default: break;
    }
    if (entry->fts_level > 0 && isExcluded(path)) {
      fts_set(tree, entry, FTS_SKIP);
      continue;
    }
    const bool isFolder = entry->fts_info == FTS_D;
    if (isFolder) {
      if (entry->fts_level >= 1 && !root.recursive) {
        fts_set(tree, entry, FTS_SKIP);
      } else if (enteringFolder_) {
        enteringFolder_(path);
      }
      continue;
    }
    if (entry->fts_level == 0) continue;
    const struct stat& info = *entry->fts_statp;
    const Stamp stamp{info.st_dev,  info.st_ino,  info.st_size,
                      info.st_mtim, info.st_ctim, static_cast<mode_t>(info.st_mode & S_IFMT)};
    const std::uint64_t key = std::hash<std::string_view>()(path);
    auto [where, inserted] = now.try_emplace(key, stamp);
    if (!inserted) continue;  // under two roots: once
    if (first_) {
      if (changedSinceStart(info)) changed(path);
      continue;
    }
    const auto before = seen_.find(key);
    if (before == seen_.end() || !same(before->second, stamp)) changed(path);
  }
  fts_close(tree);
}

}  // namespace korvane::treewatch
