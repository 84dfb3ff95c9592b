#include "monitor/logic/legacy/KVFSEventStreamWatcher.h"

#include "monitor/logic/legacy/ToolOutput.h"
#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"
#include "platform/fs/MountTable.h"
#include "platform/fs/Trash.h"
#include "platform/process/LineBuffer.h"

#include <unistd.h>

namespace korvane::monitor {
namespace {

constexpr std::size_t kErrorLinesSaid = 50;  // a run

// The user's trash folders of every mounted volume, from the mount table
// alone: asking a volume which of the two forms it uses stats it, and a dead
// network mount anywhere would keep the fallback from ever starting (and the
// quit waiting for it). Both forms are kept; a path under either is trash.
std::vector<std::string> trashFoldersByName() {
  std::vector<std::string> folders{fs::Trash::homeTrash()};
  const std::string uid = std::to_string(getuid());
  for (const fs::MountEntry& mount : fs::MountTable::read()) {
    if (fs::MountTable::isHidden(mount)) continue;
    const std::string top = mount.mountPoint == "/" ? std::string() : mount.mountPoint;
    folders.push_back(top + "/.Trash/" + uid);
    folders.push_back(top + "/.Trash-" + uid);
  }
  return folders;
}

}  // namespace

// What the worker's posted tasks reach; they hold it weakly, so a task that
// runs after the watcher is gone, or stopped, does nothing.
struct KVFSEventStreamWatcher::Shared : std::enable_shared_from_this<Shared> {
  Shared(RunLoop& l, Handlers h) : loop(l), handlers(std::move(h)) {}
  RunLoop& loop;
  Handlers handlers;
  std::mutex mutex;
  std::uint64_t run = 0;  // bumped by every start and stop: tasks of an older run are dropped

  void post(std::uint64_t ofRun, std::function<void(const Handlers&)> task) {
    loop.post([weak = weak_from_this(), ofRun, task = std::move(task)] {
      auto shared = weak.lock();
      if (!shared) return;
      {
        std::lock_guard lock(shared->mutex);
        if (shared->run != ofRun) return;
      }
      task(shared->handlers);
    });
  }
  std::uint64_t current() {
    std::lock_guard lock(mutex);
    return run;
  }
  std::uint64_t next() {
    std::lock_guard lock(mutex);
    return ++run;
  }
};

KVFSEventStreamWatcher::KVFSEventStreamWatcher(RunLoop& loop, std::string tool, Handlers handlers,
                                               std::chrono::milliseconds interval)
    : tool_(std::move(tool)), interval_(interval), shared_(std::make_shared<Shared>(loop, std::move(handlers))) {
  worker_ = std::thread([this] { main(); });
}

KVFSEventStreamWatcher::~KVFSEventStreamWatcher() {
  shared_->next();
  if (killTimer_ != 0) shared_->loop.cancel(killTimer_);
  {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    stopRequested_ = true;
    pending_.reset();
    if (child_ != nullptr) {
      child_->terminate();
      // One that ignores SIGTERM must not keep the monitor from quitting.
      if (!toolEnded_.wait_for(lock, kGraceOnEnd, [this] { return child_ == nullptr; })) child_->kill();
    }
  }
  condition_.notify_all();
  worker_.join();
}

std::vector<std::string> KVFSEventStreamWatcher::argumentsFor(const Watch& watch) const {
  std::vector<std::string> args{"--interval-ms", std::to_string(interval_.count())};
  for (const std::string& folder : watch.excluded) {
    args.push_back("--exclude");
    args.push_back(folder);
  }
  for (const fsevents::WatchRoot& root : watch.roots) {
    if (root.recursive) continue;
    args.push_back("--flat");
    args.push_back(root.path);
  }
  args.push_back("--");
  for (const fsevents::WatchRoot& root : watch.roots) {
    if (root.recursive) args.push_back(root.path);
  }
  return args;
}

void KVFSEventStreamWatcher::startWatching(Watch watch) {
  shared_->next();
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(watch);
    stopRequested_ = false;
  }
  endTool();  // the worker starts it afresh on the new folders once it has ended
  condition_.notify_all();
}

void KVFSEventStreamWatcher::stopWatching() {
  shared_->next();
  {
    std::lock_guard lock(mutex_);
    pending_.reset();
    stopRequested_ = true;
    if (child_ != nullptr) systemlog::write("attempting to terminate korvane-treewatch");
  }
  endTool();
}

void KVFSEventStreamWatcher::endTool() {
  std::uint64_t toolRun;
  {
    std::lock_guard lock(mutex_);
    if (child_ == nullptr) return;
    child_->terminate();
    toolRun = toolRuns_;
  }
  if (killArmedFor_ == toolRun) return;  // asked before: the first grace counts
  if (killTimer_ != 0) shared_->loop.cancel(killTimer_);
  killArmedFor_ = toolRun;
  killTimer_ = shared_->loop.startTimer(kGraceOnEnd, [this, toolRun] {
    killTimer_ = 0;
    killIfStillRunning(toolRun);
  });
}

void KVFSEventStreamWatcher::killIfStillRunning(std::uint64_t toolRun) {
  std::lock_guard lock(mutex_);
  if (child_ == nullptr || toolRuns_ != toolRun) return;
  systemlog::write("korvane-treewatch did not end when asked to; killing it");
  child_->kill();
}

void KVFSEventStreamWatcher::main() {
  for (;;) {
    Watch watch;
    {
      std::unique_lock lock(mutex_);
      condition_.wait(lock, [this] { return cancelled_ || pending_.has_value(); });
      if (cancelled_) return;
      watch = std::move(*pending_);
      pending_.reset();
    }
    beginWatching(watch);
  }
}

void KVFSEventStreamWatcher::beginWatching(const Watch& watch) {
  const std::uint64_t run = shared_->current();
  std::vector<std::string> folders;
  for (const fsevents::WatchRoot& root : watch.roots) folders.push_back(root.path);
  ToolOutput output(std::move(folders), trashFoldersByName());
  process::ChildProcess child;
  {
    std::lock_guard lock(mutex_);
    if (stopRequested_ || pending_.has_value()) return;  // stopped, or replaced, before it began
    if (auto failure = child.start(tool_, argumentsFor(watch))) {
      shared_->post(run, [why = *failure](const Handlers& h) {
        if (h.ended) h.ended(why);
      });
      return;
    }
    child_ = &child;
    ++toolRuns_;
  }
  bool garbageSaid = false;
  process::LineBuffer errors;
  std::size_t errorsSaid = 0;
  const auto sayError = [&](std::string_view line) {
    if (line.empty() || errorsSaid > kErrorLinesSaid) return;
    // A tool that cannot stop complaining does not fill the system log.
    std::string said = ++errorsSaid > kErrorLinesSaid ? std::string("error: (further errors are not said)")
                                                      : "error:" + text::visibleText(line);
    shared_->post(run, [said = std::move(said)](const Handlers& h) {
      if (h.said) h.said(said);
    });
  };
  const process::ExitStatus status = child.waitForExit(
      [&](std::string_view chunk) {
        std::vector<std::string> accepted = output.take(chunk);
        if (!accepted.empty()) {
          shared_->post(run, [paths = std::move(accepted)](const Handlers& h) {
            if (h.paths) h.paths(paths);
          });
        }
        if (output.garbage() > 0 && !garbageSaid) {
          garbageSaid = true;
          shared_->post(run, [](const Handlers& h) {
            if (h.said) h.said("The fallback watcher printed something that is not a path; it is ignored");
          });
        }
      },
      [&](std::string_view chunk) {
        if (chunk.empty()) {
          errors.finish(sayError);
        } else {
          errors.append(chunk, sayError);
        }
      });
  bool asked;
  {
    std::lock_guard lock(mutex_);
    child_ = nullptr;
    asked = stopRequested_ || cancelled_ || pending_.has_value();
  }
  toolEnded_.notify_all();
  if (asked || status.stopRequested) return;
  const std::string why = status.exited() ? "it ended with status " + std::to_string(status.code)
                                          : "it was ended by signal " + std::to_string(status.code);
  shared_->post(run, [why](const Handlers& h) {
    if (h.ended) h.ended(why);
  });
}

}  // namespace korvane::monitor
