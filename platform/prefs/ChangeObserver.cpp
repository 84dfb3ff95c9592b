/*
 * Watches folders through inotify on a background thread and hands the paths of changed files to a
 * callback on a run loop. The constructor opens the descriptors, places the watches with arm() and
 * starts watchLoop(), which passes a batch of events through handle(), re-arms when folders came
 * or went, and calls report(). That starts one timer per gathering, and deliver() empties the
 * gathered set on the loop. The threads meet in the mutex-guarded fields of Shared. The destructor
 * marks the state dead before it cancels the timer and joins the thread, and closes the
 * descriptors last.
 */
#include "platform/prefs/ChangeObserver.h"

#include "platform/base/Paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvane::prefs {

namespace {

// IN_ONLYDIR makes adding a watch fail on anything but a folder. The kernel also sends
// IN_Q_OVERFLOW and IN_IGNORED, which cannot be asked for here.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The folder to watch for file: its own folder, or the nearest one that exists.
std::string watchedFolderFor(const std::string& file) {
  std::string folder = paths::parentFolder(file);
  while (folder != "/" && !paths::isFolder(folder)) folder = paths::parentFolder(folder);
  return folder;
}

// The character after the prefix must be a slash: "/a/bc" is not inside "/a/b". A folder is not
// inside itself.
bool isInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

// Held by the observer and by the watching thread; a timer holds it only weakly. The loop is a
// plain reference, so it must outlive the observer.
struct ChangeObserver::Shared {
  Shared(RunLoop& l, std::vector<std::string> f, Callback c, std::chrono::milliseconds g)
      : loop(l), files(std::move(f)), callback(std::move(c)), gathering(g) {}

  RunLoop& loop;
  const std::vector<std::string> files;
  const Callback callback;
  const std::chrono::milliseconds gathering;

  std::mutex mutex;  // guards the fields below
  bool alive = true;
  std::set<std::size_t> changed;  // indices into files
  bool gatheringNow = false;
  RunLoop::TimerId timer = 0;
  std::optional<std::string> error;

  // Only the watching thread touches these after the constructor.
  int inotifyFd = -1;
  int wakeFd = -1;
  std::map<int, std::string> folderOfWatch;
  std::vector<std::string> watchedFolderOfFile;
  std::thread thread;

  void watchLoop(const std::shared_ptr<Shared>& self);
  // Puts each file's watch on its nearest existing folder; answers the files
  // whose watched folder moved (a folder on the way came or went).
  std::set<std::size_t> arm();
  void handle(const inotify_event& event, std::set<std::size_t>& found, bool& rearm);
  void report(const std::shared_ptr<Shared>& self, const std::set<std::size_t>& found);
  void deliver();
};

std::set<std::size_t> ChangeObserver::Shared::arm() {
  std::set<std::size_t> moved;
  // A folder made between looking and watching would go unseen, so look again
  // until the answer holds.
  for (int round = 0; round < 16; ++round) {
    bool stable = true;
    std::set<std::string> wanted;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string folder = watchedFolderFor(files[i]);
      wanted.insert(folder);
      if (watchedFolderOfFile[i] != folder) {
        // An empty entry means the file was never armed, so the constructor's first call reports
        // nothing as moved.
        if (!watchedFolderOfFile[i].empty()) moved.insert(i);
        watchedFolderOfFile[i] = folder;
        stable = false;
      }
    }
    for (const auto& folder : wanted) {
      const int wd = inotify_add_watch(inotifyFd, folder.c_str(), kFolderEvents);
      if (wd >= 0) folderOfWatch[wd] = folder;
    }
    for (auto it = folderOfWatch.begin(); it != folderOfWatch.end();) {
      if (wanted.count(it->second) != 0) {
        ++it;
        continue;
      }
      // The kernel answers a removal with IN_IGNORED; handle() finds no entry for that watch by
      // then and drops the event.
      inotify_rm_watch(inotifyFd, it->first);
      it = folderOfWatch.erase(it);
    }
    if (stable) break;
  }
  return moved;
}

void ChangeObserver::Shared::handle(const inotify_event& event, std::set<std::size_t>& found, bool& rearm) {
  // Tested before the lookup, since an overflow event carries no valid watch descriptor. Events
  // were lost, so any file may have changed.
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    for (std::size_t i = 0; i < files.size(); ++i) found.insert(i);
    rearm = true;
    return;
  }
  const auto watch = folderOfWatch.find(event.wd);
  if (watch == folderOfWatch.end()) return;
  // A copy, because the erase below would destroy the string it came from.
  const std::string folder = watch->second;
  if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
    // The folder itself went: its files went with it.
    if ((event.mask & IN_IGNORED) != 0) folderOfWatch.erase(watch);
    for (std::size_t i = 0; i < files.size(); ++i)
      if (isInside(files[i], folder)) found.insert(i);
    rearm = true;
    return;
  }
  // No name means the event is about the watched folder itself, such as a change of its
  // attributes.
  if (event.len == 0) return;
  // With /h/p/x.plist watched through /h because p is missing, creating p gives the path /h/p. The
  // file lies inside it, so it counts as changed and arm() moves its watch down to /h/p.
  const std::string path = (folder == "/" ? "" : folder) + "/" + event.name;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i] == path) {
      found.insert(i);
    } else if (isInside(files[i], path)) {
      // A folder on the way came or went.
      found.insert(i);
      rearm = true;
    }
  }
}

void ChangeObserver::Shared::watchLoop(const std::shared_ptr<Shared>& self) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    std::set<std::size_t> found;
    bool rearm = false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      handle(*event, found, rearm);
      // len counts the padding after the name, so the next event starts aligned.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (rearm) {
      const auto moved = arm();
      found.insert(moved.begin(), moved.end());
    }
    if (!found.empty()) report(self, found);
  }
}

void ChangeObserver::Shared::report(const std::shared_ptr<Shared>& self, const std::set<std::size_t>& found) {
  {
    std::lock_guard lock(mutex);
    if (!alive) return;
    changed.insert(found.begin(), found.end());
    if (gatheringNow) return;
    gatheringNow = true;
  }
  // Started outside the lock: the loop's own locks never nest inside ours.
  std::weak_ptr<Shared> weak = self;
  const RunLoop::TimerId id = loop.startTimer(gathering, [weak] {
    if (auto shared = weak.lock()) shared->deliver();
  });
  std::lock_guard lock(mutex);
  // The timer may already have fired on the loop's thread; deliver() has then cleared
  // gatheringNow, and storing its id would leave a stale one. Only the watching thread starts a
  // gathering, so a flag still set belongs to this timer.
  if (gatheringNow) timer = id;
}

void ChangeObserver::Shared::deliver() {
  std::vector<std::string> changedFiles;
  {
    std::lock_guard lock(mutex);
    if (!alive) return;
    for (const std::size_t i : changed) changedFiles.push_back(files[i]);
    changed.clear();
    gatheringNow = false;
    timer = 0;
  }
  // Called without the mutex, so the callback can use error() without deadlock.
  if (!changedFiles.empty() && callback) callback(changedFiles);
}

ChangeObserver::ChangeObserver(RunLoop& loop, std::vector<std::string> files, Callback changed,
                               std::chrono::milliseconds gathering)
    : shared_(std::make_shared<Shared>(loop, std::move(files), std::move(changed), gathering)) {
  Shared& s = *shared_;
  s.watchedFolderOfFile.assign(s.files.size(), std::string());
  s.inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (s.inotifyFd < 0) {
    s.error = std::string("cannot watch for changes (inotify): ") + std::strerror(errno);
    return;
  }
  s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.wakeFd < 0) {
    s.error = std::string("cannot watch for changes (eventfd): ") + std::strerror(errno);
    close(s.inotifyFd);
    s.inotifyFd = -1;
    return;
  }
  s.arm();
  if (s.folderOfWatch.empty() && !s.files.empty())
    s.error = std::string("cannot watch the folders of the files: ") + std::strerror(errno);
  // The thread's own reference would keep Shared alive until watchLoop() returns, so the
  // destructor has to end the loop explicitly.
  auto self = shared_;
  s.thread = std::thread([self] { self->watchLoop(self); });
}

ChangeObserver::~ChangeObserver() {
  RunLoop::TimerId timer = 0;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
    timer = shared_->timer;
  }
  // Zero means no timer is known. One that report() is starting just now is missed here, but its
  // deliver() finds alive false or the state gone.
  if (timer != 0) shared_->loop.cancel(timer);
  if (shared_->thread.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(shared_->wakeFd, &one, sizeof one);
    shared_->thread.join();
  }
  // Closed only after the join, as the thread polls both descriptors until it ends.
  if (shared_->wakeFd >= 0) close(shared_->wakeFd);
  if (shared_->inotifyFd >= 0) close(shared_->inotifyFd);
}

std::optional<std::string> ChangeObserver::error() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

}  // namespace korvane::prefs
