#pragma once
// Starts and stops watching the folders of "SentryFolderArray", and turns each
// file event into a path for the dispatcher (or one it forgets).
//
// Every start reads the list afresh, rotates the monitor's scan log (creating
// it when missing, since the scanner only appends to a log that exists) and,
// once the rotation has ended, starts a new event stream; a new filter makes
// sure the monitor's scan log, the quarantine folder (which the stream does
// not even watch), our private temporary folder and the deeper contents of
// folders watched without subfolders are never queued.
//
// Where the inotify stream cannot start, or runs out of watches, the fallback
// watcher (our tree-walking tool) watches the same folders instead.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "monitor/logic/SentryCore.h"
#include "monitor/logic/SentryState.h"
#include "monitor/logic/dispatch/Dispatcher.h"
#include "monitor/logic/status/StatusView.h"
#include "monitor/logic/watch/EventFilter.h"
#include "monitor/logic/watch/WatchSet.h"
#include "platform/threads/SerialWorker.h"
#include "platform/fsevents/EventStream.h"
#include "platform/fsevents/FileEventSource.h"

namespace korvane::monitor {

class KVFSEventStreamWatcher;

class FolderWatching {
 public:
  using FallbackToolChecked = std::function<void(std::optional<std::string> runnable)>;
  struct Environment {
    std::string homeFolder;
    std::string userName;
    std::string privateTempFolder;  // empty: none
    std::chrono::milliseconds latency{3000};
    // The fallback watcher's tool (korvane-treewatch); empty: there is no fallback.
    std::string fallbackTool = {};
    std::chrono::milliseconds fallbackInterval{2000};
    // Makes the event stream; empty: the inotify stream.
    std::function<std::unique_ptr<fsevents::FileEventSource>(RunLoop&, fsevents::EventStream::Options,
                                                             fsevents::EventStream::Handlers)>
        makeStream = {};
    // A folder of the walk that has not answered by then is given up (a dead share).
    std::chrono::milliseconds walkAnswerWithin{10000};
  };
  struct Hooks {
    std::function<void()> nothingToWatch;  // the list is empty: watching did not start
    std::function<void(std::size_t watches)> watchesReady;
    std::function<void()> monitorForNewVolumes = {};  // watching started with "SentryScanVolumes" on
    // Checks the fallback tool before its first run and answers (now or later,
    // on the loop's thread) the path to run it from, or nothing; empty:
    // ToolPermissions::checkForUser.
    std::function<void(const std::string& tool, FallbackToolChecked done)> fallbackToolUsable = {};
    std::function<void()> fallbackStarted = {};  // for tests and diagnostics
  };

  static constexpr std::uint64_t kEventIdSinceNow = ~std::uint64_t{0};

  FolderWatching(RunLoop& loop, SentryState& state, Dispatcher& dispatcher, SentryCore& core, StatusView& status,
                 Environment environment, Hooks hooks);
  ~FolderWatching();

  void startWatching();
  void stopWatching();
  void restartWatching();

  void eventOccurred(const fsevents::Event& event);
  // The filter in front of the dispatcher (also for paths from other sources).
  // beingWritten: its writer still has it open (the dispatcher waits for the close).
  void addToWaitingList(const std::string& path, bool beingWritten = false);

  const WaitingListFilter& filter() const { return filter_; }
  const std::vector<std::string>& watchedTitles() const { return titles_; }
  // The folders watched now, as paths.
  std::vector<std::string> watchedFolders() const;
  std::uint64_t theLastEventSeen() const { return theLastEventSeen_; }
  // The inotify stream runs / the fallback watcher watches.
  bool streamRunning() const { return events_ != nullptr; }
  bool fallbackWatching() const { return fallbackWatching_; }

 private:
  void rotateScanLog(std::function<void()> then);
  void setupEventListener();
  void startStream(std::uint64_t start);
  void switchToFallback(std::uint64_t start);
  void problem(const fsevents::WatchProblem& problem, std::uint64_t start);

  RunLoop& loop_;
  SentryState& state_;
  Dispatcher& dispatcher_;
  SentryCore& core_;
  StatusView& status_;
  Environment environment_;
  Hooks hooks_;
  threads::SerialWorker logWorker_;  // rotation compresses: never on the main thread
  std::unique_ptr<fsevents::FileEventSource> events_;
  std::unique_ptr<KVFSEventStreamWatcher> fallback_;
  enum class FallbackTool { Unchecked, Checking, Usable, Unusable };
  FallbackTool fallbackTool_ = FallbackTool::Unchecked;
  std::string fallbackRunnable_;      // the tool's checked real path
  std::uint64_t fallbackWanted_ = 0;  // the start that waits for the check
  bool fallbackWatching_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // posted tasks hold it weakly
  std::uint64_t start_ = 0;  // counts starts and stops: what a stopped start left behind does nothing
  std::vector<fsevents::WatchRoot> roots_;
  std::vector<std::string> excluded_;
  WaitingListFilter filter_;
  std::vector<std::string> titles_;
  std::uint64_t theLastEventSeen_ = kEventIdSinceNow;
  std::set<std::string> limitsSaid_;
};

}  // namespace korvane::monitor
