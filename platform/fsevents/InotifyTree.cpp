/*
 * Keeps inotify watches on folder trees and turns the kernel's records into reports of paths and
 * flags. Roots, newly made folders and lost events queue walk steps; walkPending takes them one by
 * one, watches the folder, lists it and queues its subfolders, while readEvents handles the
 * records and may queue more. One mutex guards the shared tables, and the walk releases it while
 * it waits on a file system, so events are still read meanwhile. Another thread can give up a
 * stalled walk through inProgress_ and walkTicket_. The tree must be opened before its roots are
 * queued, and a root that goes away is looked for until it returns.
 */
#include "platform/fsevents/InotifyTree.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/VisibleText.h"
#include "platform/fs/MountTable.h"
#include "platform/fsevents/EventFlags.h"
#include "platform/fsevents/FolderHandle.h"

namespace korvane::fsevents {
namespace {

// IN_ONLYDIR makes the kernel refuse anything but a folder, and IN_EXCL_UNLINK ends the events of
// files that are deleted but still held open.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The character after the prefix must be a slash, or "/home/ab" would count as lying inside
// "/home/a".
bool isWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::uint32_t kindFlag(bool isFolder) { return isFolder ? flags::kItemIsDir : flags::kItemIsFile; }

// The mount table is read again for a walk that begins this long after the last reading.
constexpr std::chrono::milliseconds kMountsFreshFor{500};

// File times are coarser than the clock (a kernel tick, whole seconds on some
// file systems, two on FAT): a moment taken this much earlier misses nothing.
constexpr time_t kFileClockSlack = 2;

// Wall-clock time, because it is compared with the change times of files.
timespec now() {
  timespec at{};
  clock_gettime(CLOCK_REALTIME, &at);
  return at;
}

timespec earlier(timespec at) {
  at.tv_sec -= kFileClockSlack;
  return at;
}

bool atOrAfter(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

}  // namespace

// Shared by all trees of the process, so the count in the message covers walks given up by other
// streams too.
std::atomic<std::size_t> InotifyTree::abandoned_{0};

std::string sysctlFor(WatchProblem::Kind kind) {
  switch (kind) {
    case WatchProblem::Kind::WatchLimit: return "fs.inotify.max_user_watches";
    case WatchProblem::Kind::InstanceLimit: return "fs.inotify.max_user_instances";
    default: return {};
  }
}

InotifyTree::InotifyTree(std::vector<WatchRoot> roots, std::vector<std::string> excludedPaths, Report report,
                         Problem problem)
    : roots_(std::move(roots)),
      excluded_(std::move(excludedPaths)),
      report_(std::move(report)),
      problem_(std::move(problem)) {}

InotifyTree::~InotifyTree() {
  if (fd_ >= 0) close(fd_);
}

bool InotifyTree::open() {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) return true;
  const int error = errno;
  if (error == EMFILE) {
    say(WatchProblem::Kind::InstanceLimit, {},
        "File events cannot be watched: the limit of inotify instances is reached (raise "
        "fs.inotify.max_user_instances)");
  } else {
    say(WatchProblem::Kind::CannotWatch, {}, std::string("File events cannot be watched: ") + std::strerror(error));
  }
  return false;
}

bool InotifyTree::isExcluded(const std::string& path) const {
  for (const std::string& folder : excluded_) {
    // An empty entry has to be skipped: isWithin would find every absolute path inside it and
    // exclude everything.
    if (!folder.empty() && isWithin(path, folder)) return true;
  }
  return false;
}

void InotifyTree::say(WatchProblem::Kind kind, const std::string& path, const std::string& message) {
  if (problem_) problem_(WatchProblem{kind, path, message});
}

void InotifyTree::watchRoots() {
  if (fd_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    // What is written while the walk goes on, into folders not yet watched, is reported too.
    lastWhole_ = now();
    const timespec since = earlier(lastWhole_);
    // Trees first, so a folder that is also a root of its own keeps descending.
    for (int pass = 0; pass < 2; ++pass) {
      for (const WatchRoot& root : roots_) {
        if (root.recursive != (pass == 0) || isExcluded(root.path)) continue;
        // Device 0 means no check, as a root may lie on any file system. Existing contents are not
        // reported as created; only files changed at or after since are reported, as modified.
        queueWalk(root.path, root.recursive, false, true, 0, since);
      }
    }
  }
  walksQueued();
}

// Has to be set before watchRoots for the first walk to leave the caller's thread; without it
// walksQueued walks right there.
void InotifyTree::walkElsewhere(std::function<void()> walksWaiting) {
  std::lock_guard lock(mutex_);
  walksWaiting_ = std::move(walksWaiting);
}

// The caller holds mutex_.
void InotifyTree::queueWalk(const std::string& folder, bool descend, bool reportContents, bool isRoot, dev_t device,
                            std::optional<timespec> changedSince) {
  walks_.push_back(WalkStep{folder, descend, reportContents, isRoot, device, changedSince});
}

// Call it without mutex_ held: it locks for itself, and walkPending does so again. The callback is
// copied out so that it runs unlocked.
void InotifyTree::walksQueued() {
  std::function<void()> elsewhere;
  {
    std::lock_guard lock(mutex_);
    if (walks_.empty()) return;
    elsewhere = walksWaiting_;
  }
  if (elsewhere) {
    elsewhere();
  } else {
    walkPending();
  }
}

bool InotifyTree::missingRoots() const {
  std::lock_guard lock(mutex_);
  return !missing_.empty();
}

void InotifyTree::checkMissingRoots() {
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (missing_.empty() || cancelled_ || now - missingChecked_ < kMissingRootsEvery) return;
    missingChecked_ = now;
    for (const auto& [root, missing] : missing_) {
      // A root stays in looking_ from here until rootIsBack takes it out, so a root that is slow
      // to answer does not pile up one step per check.
      if (!looking_.insert(root).second) continue;  // the last look is still out
      WalkStep look{root, missing.recursive, true, true, 0, std::nullopt};
      look.returning = true;
      walks_.push_back(std::move(look));
    }
  }
  walksQueued();
}

// Runs under mutex_. A second call for a root already missing does nothing, for instance when
// roots_ lists the path twice, so its loss is reported once.
void InotifyTree::rootWent(const std::string& root, bool unmounted) {
  if (missing_.count(root) != 0) return;
  forgetTree(root);
  MissingRoot missing;
  for (const WatchRoot& watched : roots_) {
    if (watched.path == root) missing.recursive = watched.recursive;
  }
  missing.unmounted = unmounted;
  // The unmount is done: what lies at the path now is the folder it covered.
  struct stat beneath = {};
  if (unmounted && lstat(root.c_str(), &beneath) == 0) missing.leftBeneath = beneath.st_dev;
  missing_[root] = missing;
  report_(root, flags::kRootChanged | flags::kItemIsDir | (unmounted ? flags::kUnmount : 0));
}

bool InotifyTree::rootIsBack(const std::string& root, bool opened, const struct stat& info) {
  // Cleared before any test, so that the next check can queue another look even when the root is
  // still away.
  looking_.erase(root);
  const auto it = missing_.find(root);
  if (it == missing_.end() || !opened || !S_ISDIR(info.st_mode)) return false;
  // After an unmount the bare mount point can still be opened. If it was on device 5 when the
  // volume went, a folder on device 5 is still that mount point, and only another device means the
  // volume is back.
  if (it->second.unmounted && it->second.leftBeneath != 0 && info.st_dev == it->second.leftBeneath) return false;
  missing_.erase(it);
  say(WatchProblem::Kind::Returned, root,
      "Watched folder " + root + " is back: it is watched again and what it holds is looked at");
  return true;
}

// A step leaves the queue and enters inProgress_ under one lock, so no moment in between looks
// idle.
bool InotifyTree::walking() const {
  std::lock_guard lock(mutex_);
  return !walks_.empty() || inProgress_.has_value();
}

std::size_t InotifyTree::watchCount() const {
  std::lock_guard lock(mutex_);
  return byWatch_.size();
}

// True means a walk is waiting on a file system right now, so joining its thread could block
// without end. That walk sees cancelled_ when it comes back and changes nothing.
bool InotifyTree::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  walks_.clear();
  return inProgress_.has_value();
}

// Called with mutex_ held. Reading the table at most once per 500 ms spares a large tree one
// reading per folder; a mount made in between is caught by the device comparison in walkPending.
bool InotifyTree::isOtherMount(const std::string& folder) {
  const auto now = std::chrono::steady_clock::now();
  if (now - mountsRead_ >= kMountsFreshFor) {
    mountsRead_ = now;
    mountPoints_.clear();
    for (const fs::MountEntry& entry : fs::MountTable::read()) mountPoints_.insert(entry.mountPoint);
  }
  return mountPoints_.count(folder) != 0;
}

bool InotifyTree::abandonStalledWalk(std::chrono::milliseconds bound) {
  std::string folder;
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    if (!inProgress_ || std::chrono::steady_clock::now() - inProgress_->since < bound) return false;
    folder = inProgress_->folder;
    inProgress_.reset();
    // The held call cannot be interrupted, only disowned: a walk that began with ticket 4 finds 5
    // on its return and stops. The queue is kept, so the next walkPending goes on with the rest.
    ++walkTicket_;
    count = ++abandoned_;
    say(WatchProblem::Kind::CannotWatch, folder,
        "Watching " + text::visibleText(folder) + " was given up: it did not answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
            " s, and neither it nor what lies below it is watched (" + std::to_string(count) +
            " walk(s) given up so far)");
  }
  return true;
}

// True when the queue is empty, false when this walk was cancelled or given up and its thread
// should end. The check for that reads shared state, so it is made only under mutex_, after each
// wait and before any result is used.
bool InotifyTree::walkPending() {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = walkTicket_;
  }
  const auto given = [&] { return cancelled_ || ticket != walkTicket_; };
  for (;;) {
    WalkStep step;
    {
      std::lock_guard lock(mutex_);
      if (given()) return false;
      if (walks_.empty()) return true;
      step = std::move(walks_.front());
      walks_.pop_front();
      // Another volume inside the tree: the volume rules decide about it, and
      // a network share whose server is gone would hold the walk for ever.
      if (!step.isRoot && isOtherMount(step.folder)) continue;
      inProgress_ = InProgress{step.folder, std::chrono::steady_clock::now()};
    }
    FolderHandle handle(step.folder, step.isRoot);  // may wait on the file system
    struct stat info = {};
    const bool known = handle.fd() >= 0 && fstat(handle.fd(), &info) == 0;
    {
      std::lock_guard lock(mutex_);
      // This must come before inProgress_ is touched: after a walk was given up, that field may
      // belong to its successor, and clearing it would hide a stall there.
      if (given()) return false;
      inProgress_.reset();
      if (step.returning && !rootIsBack(step.folder, known, info)) continue;  // still away: quiet
      if (handle.fd() < 0) {
        const int error = handle.error();
        if (step.isRoot && error == ENOENT) {
          say(WatchProblem::Kind::Missing, step.folder,
              "Watched folder " + text::visibleText(step.folder) + " does not exist");
        } else if (step.isRoot && error == ENOTDIR) {
          say(WatchProblem::Kind::NotAFolder, step.folder,
              "Watched path " + text::visibleText(step.folder) + " is not a folder");
        } else {
          failedToWatch(step.folder, error, step.reportContents);
        }
        continue;
      }
      if (step.device != 0 && known && info.st_dev != step.device) continue;  // mounted since the table was read
      // The watch is set before the folder is listed. An entry made in between is then seen by the
      // event, the list or both; in the reverse order it could be missed.
      if (!addWatch(step.folder, handle.fd(), step.descend, step.reportContents, known ? info.st_dev : 0)) continue;
      if (!step.descend && !step.reportContents && !step.changedSince) continue;
      // The stall clock starts afresh, so opening and listing each get the full bound.
      inProgress_ = InProgress{step.folder, std::chrono::steady_clock::now()};
    }
    std::vector<FolderEntry> entries = handle.list();  // may wait too
    std::vector<bool> changed(entries.size(), false);
    if (step.changedSince && !step.reportContents) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type != FolderEntry::Type::File) continue;
        struct stat file = {};
        // The change time is used because programs can set a modification time back, but not this
        // one. The tests run outside the lock, since they may wait as well.
        changed[i] = fstatat(handle.fd(), entries[i].name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(file.st_mode) && atOrAfter(file.st_ctim, *step.changedSince);
      }
    }
    std::lock_guard lock(mutex_);
    if (given()) return false;
    inProgress_.reset();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      FolderEntry& entry = entries[i];
      std::string path = join(step.folder, entry.name);
      if (isExcluded(path)) continue;
      const bool isFolder = entry.type == FolderEntry::Type::Folder;
      if (step.reportContents)
        report_(path,
                flags::kItemCreated | (entry.type == FolderEntry::Type::File || isFolder ? kindFlag(isFolder) : 0));
      if (changed[i]) report_(path, flags::kItemModified | flags::kItemIsFile);
      // Links have a type of their own and are not descended into. Subfolders inherit the device,
      // so a volume mounted later below this folder is left out.
      if (isFolder && step.descend)
        queueWalk(std::move(path), true, step.reportContents, false, known ? info.st_dev : 0, step.changedSince);
    }
  }
}

bool InotifyTree::addWatch(const std::string& folder, int folderFd, bool descend, bool mustScanOnFailure,
                           dev_t device) {
  // Through the open descriptor: the watch lands on the folder that was opened
  // (never a link put in its place meanwhile), whatever the path's length.
  const std::string handle = "/proc/self/fd/" + std::to_string(folderFd);
  const int wd = inotify_add_watch(fd_, handle.c_str(), kFolderMask);
  if (wd < 0) {
    failedToWatch(folder, errno, mustScanOnFailure);
    return false;
  }
  // The kernel answers with the same number for a folder it already watches. Descending is only
  // ever switched on here, so watching a tree's folder again as a flat root does not narrow it.
  auto known = byWatch_.find(wd);
  if (known != byWatch_.end()) {
    known->second.descend = known->second.descend || descend;
    if (known->second.entry->first == folder) return true;
    // The folder moved while its events were lost: it keeps its watch under its new path.
    byPath_.erase(known->second.entry);
    byWatch_.erase(known);
  }
  auto [entry, inserted] = byPath_.insert_or_assign(folder, wd);
  (void)inserted;
  // The watch keeps an iterator into byPath_, which std::map leaves valid until that very entry is
  // erased.
  byWatch_[wd] = Watch{entry, descend, device};
  return true;
}

void InotifyTree::failedToWatch(const std::string& folder, int error, bool mustScanOnFailure) {
  // Gone already, or not a folder any more: nothing to watch and nothing lost.
  if (error == ENOENT || error == ENOTDIR) return;
  if (error == ENOSPC) {
    // The limit is said once, not for each further folder, but the scan request below is still
    // made for each.
    if (!watchLimitSaid_) {
      watchLimitSaid_ = true;
      say(WatchProblem::Kind::WatchLimit, folder,
          "The limit of inotify watches is reached (raise fs.inotify.max_user_watches); " + text::visibleText(folder) +
              " and further folders are not watched");
    }
  } else {
    say(WatchProblem::Kind::CannotWatch, folder,
        "Cannot watch " + text::visibleText(folder) + ": " + std::strerror(error));
  }
  // What we may not read, the engine may not read either: no scan for those.
  if (mustScanOnFailure && error != EACCES && error != EPERM) {
    report_(folder, flags::kMustScanSubDirs | flags::kItemModified | flags::kItemIsDir);
  }
}

void InotifyTree::forgetTree(const std::string& folder) {
  auto drop = [this](std::map<std::string, int>::iterator it) {
    // The kernel answers the removal with IN_IGNORED, which handle drops because the number is no
    // longer in byWatch_.
    inotify_rm_watch(fd_, it->second);
    byWatch_.erase(it->second);
    return byPath_.erase(it);
  };
  if (auto exact = byPath_.find(folder); exact != byPath_.end()) drop(exact);
  // The slash keeps "/a/bc" when "/a/b" goes. Paths are sorted, so all below "/a/b/" lie together;
  // the folder itself is looked up apart because "/a/b-x" sorts between the two.
  const std::string below = folder == "/" ? "/" : folder + "/";
  for (auto it = byPath_.lower_bound(below); it != byPath_.end() && it->first.starts_with(below);) it = drop(it);
}

void InotifyTree::overflowed() {
  // The lost events may have made folders we never heard of (watch them now)
  // and changed files anywhere since the queue was last read whole.
  const timespec since = earlier(lastWhole_);
  for (const WatchRoot& root : roots_) {
    if (!isExcluded(root.path)) queueWalk(root.path, root.recursive, false, true, 0, since);
  }
  say(WatchProblem::Kind::Overflow, {},
      "The kernel's queue of file events overflowed: the watched folders are walked for what changed");
}

void InotifyTree::handle(int wd, std::uint32_t mask, const std::string& name) {
  auto found = byWatch_.find(wd);
  // Records still queued for a watch already forgotten end here; their path would be out of date.
  if (found == byWatch_.end()) return;
  if (mask & IN_UNMOUNT) unmountedWatches_.insert(wd);  // IN_IGNORED follows
  if (mask & IN_IGNORED) {
    const std::string folder = found->second.entry->first;
    const bool unmounted = unmountedWatches_.erase(wd) > 0;
    byPath_.erase(found->second.entry);
    byWatch_.erase(found);
    for (const WatchRoot& root : roots_) {
      if (root.path == folder) rootWent(folder, unmounted);
    }
    return;
  }
  if (mask & IN_UNMOUNT) return;
  // A copy, because rootWent erases the map entry that holds this string.
  const std::string folder = found->second.entry->first;
  const bool descend = found->second.descend;
  const dev_t device = found->second.device;
  if (name.empty()) {
    // The folder itself: its parent reports it, unless it is a root.
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) == 0) return;
    // A root moved away: its events would carry a path it no longer has.
    for (const WatchRoot& root : roots_) {
      if (root.path == folder) rootWent(folder, false);
    }
    return;
  }
  const std::string path = join(folder, name);
  if (isExcluded(path)) return;
  const bool isFolder = (mask & IN_ISDIR) != 0;
  const std::uint32_t kind = kindFlag(isFolder);
  if (mask & IN_CREATE) {
    report_(path, flags::kItemCreated | kind);
    // Files may be put into a new folder before its watch is set, so the walk reports its contents
    // as created. Some may be reported twice, by the walk and by an event.
    if (isFolder && descend) queueWalk(path, true, true, false, device);
  }
  if (mask & IN_MOVED_TO) {
    report_(path, flags::kItemRenamed | kind);
    if (isFolder && descend) queueWalk(path, true, true, false, device);
  }
  if (mask & IN_MOVED_FROM) {
    report_(path, flags::kItemRenamed | kind);
    // A folder renamed within the tree loses its old watches here and gets new ones from the walk
    // that IN_MOVED_TO queues, so later events carry the new path.
    if (isFolder) forgetTree(path);
  }
  if (mask & IN_DELETE) {
    report_(path, flags::kItemRemoved | kind);
    if (isFolder) forgetTree(path);
  }
  if (mask & IN_MODIFY) report_(path, flags::kItemModified | flags::kItemBeingWritten | kind);
  if (mask & IN_CLOSE_WRITE) report_(path, flags::kItemModified | flags::kItemClosedAfterWriting | kind);
}

void InotifyTree::readEvents() {
  if (fd_ < 0) return;
  alignas(inotify_event) std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // The descriptor does not block, so an empty queue ends the loop here as an error.
    if (got <= 0) return;
    bool lost = false;
    std::unique_lock lock(mutex_);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Records vary in length: len counts the name with its padding of NUL bytes, and is 0 for
      // events of the folder itself.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        lost = true;
        continue;
      }
      handle(event->wd, event->mask, event->len > 0 ? std::string(event->name) : std::string());
    }
    if (lost) {
      // A read may stop early when the next record does not fit. The largest takes 16 + 255 + 1 =
      // 272 bytes, so only a result below 65536 - 272 = 65264 proves that the queue was emptied.
      overflowed();
    } else if (got < static_cast<ssize_t>(buffer.size() - sizeof(inotify_event) - NAME_MAX - 1)) {
      // The queue was read to its end, and held everything since the last such moment.
      lastWhole_ = now();
    }
    // Released first, because walksQueued takes the mutex itself and may walk on this thread.
    lock.unlock();
    walksQueued();
  }
}

}  // namespace korvane::fsevents
