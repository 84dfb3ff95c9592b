#pragma once
// The fallback file watcher: runs our tree-walking tool (korvane-treewatch) on
// a thread of its own while watching is on, reads the paths it prints, keeps
// those inside a watched folder and outside every Trash folder, and hands them
// to the run loop's thread in one batch per read. Used where the inotify
// stream cannot start or runs out of watches.
//
// Make, start, stop and destroy it on the loop's thread. The tool is started
// afresh by every startWatching; a startWatching while the tool still ends
// waits on the worker (never on the loop's thread). Nothing is delivered
// after stopWatching. A tool asked to end (stop, a new start, destruction) and
// still there kGraceOnEnd after SIGTERM is killed, and the worker reaps it: a
// tool that ignores the signal never holds up the next start nor the quit.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fsevents/InotifyTree.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class KVFSEventStreamWatcher {
 public:
  struct Handlers {
    std::function<void(const std::vector<std::string>& paths)> paths;
    // A problem to say: the tool's error lines ("error:..."), garbage it printed.
    std::function<void(const std::string& line)> said;
    // The tool ended without being asked to (why: its status, or why it did not start).
    std::function<void(const std::string& why)> ended;
  };
  struct Watch {
    std::vector<fsevents::WatchRoot> roots;
    std::vector<std::string> excluded;
  };

  KVFSEventStreamWatcher(RunLoop& loop, std::string tool, Handlers handlers,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(2000));
  ~KVFSEventStreamWatcher();
  KVFSEventStreamWatcher(const KVFSEventStreamWatcher&) = delete;
  KVFSEventStreamWatcher& operator=(const KVFSEventStreamWatcher&) = delete;

  static constexpr std::chrono::milliseconds kGraceOnEnd{2000};

  void startWatching(Watch watch);
  void stopWatching();

  const std::string& tool() const { return tool_; }
  // The tool's command line for a watch (for tests and the system log).
  std::vector<std::string> argumentsFor(const Watch& watch) const;

 private:
  struct Shared;

  void main();
  void beginWatching(const Watch& watch);
  // SIGTERM to a running tool now, SIGKILL kGraceOnEnd later if it is still
  // the same run of the tool; call on the loop's thread without mutex_.
  void endTool();
  void killIfStillRunning(std::uint64_t toolRun);

  std::string tool_;
  std::chrono::milliseconds interval_;
  std::shared_ptr<Shared> shared_;

  std::mutex mutex_;
  std::condition_variable condition_;
  std::condition_variable toolEnded_;
  std::optional<Watch> pending_;  // what the worker runs the tool on next
  bool stopRequested_ = false;
  bool cancelled_ = false;
  process::ChildProcess* child_ = nullptr;  // while the tool runs; guarded by mutex_
  std::uint64_t toolRuns_ = 0;              // tools started so far; guarded by mutex_
  // On the loop's thread: the pending kill and the run of the tool it is for.
  RunLoop::TimerId killTimer_ = 0;
  std::uint64_t killArmedFor_ = 0;
  std::thread worker_;
};

}  // namespace korvane::monitor
