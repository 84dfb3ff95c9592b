#pragma once
// Starts and stops watching the folders of "SentryFolderArray", and turns each
// file event into a path for the dispatcher (or one it forgets).
//
// Every start rotates the monitor's scan log (creating it when missing, since
// the scanner only appends to a log that exists), reads the list afresh, makes a new event stream and a new
// filter: the monitor's scan log, the quarantine folder (which the stream does
// not even watch), our private temporary folder and the deeper contents of
// folders watched without subfolders are never queued.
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
#include "platform/async/SerialWorker.h"
#include "platform/fsevents/EventStream.h"

namespace korvane::monitor {

class FolderWatching {
 public:
  struct Environment {
    std::string homeFolder;
    std::string userName;
    std::string privateTempFolder;  // empty: none
    std::chrono::milliseconds latency{3000};
  };
  struct Hooks {
    std::function<void()> nothingToWatch;  // the list is empty: watching did not start
    std::function<void(std::size_t watches)> watchesReady;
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
  void addToWaitingList(const std::string& path);

  const WaitingListFilter& filter() const { return filter_; }
  const std::vector<std::string>& watchedTitles() const { return titles_; }
  std::uint64_t theLastEventSeen() const { return theLastEventSeen_; }

 private:
  void rotateScanLog();
  void setupEventListener();
  void problem(const fsevents::WatchProblem& problem);

  RunLoop& loop_;
  SentryState& state_;
  Dispatcher& dispatcher_;
  SentryCore& core_;
  StatusView& status_;
  Environment environment_;
  Hooks hooks_;
  async::SerialWorker logWorker_;  // rotation compresses: never on the main thread
  std::unique_ptr<fsevents::EventStream> events_;
  WaitingListFilter filter_;
  std::vector<std::string> titles_;
  std::uint64_t theLastEventSeen_ = kEventIdSinceNow;
  std::set<std::string> limitsSaid_;
};

}  // namespace korvane::monitor
