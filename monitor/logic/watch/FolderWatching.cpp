/*
 * Keeps one source of file events running over the folders named in the preferences and passes
 * admitted paths to the dispatcher. A start reads the list, builds the filter, rotates the scan
 * log on a worker and only then opens the stream; if that stream cannot start or runs out of
 * watches, an external tool takes over the same roots. These steps finish later, so each carries
 * the number that start_ had when it began and does nothing once a stop or a newer start has
 * raised it. Flagged stream events go through eventOccurred, while the tool's bare paths go
 * straight to addToWaitingList.
 */
#include "monitor/logic/watch/FolderWatching.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "core/prefs/KVPreferences.h"
#include "monitor/logic/legacy/KVFSEventStreamWatcher.h"
#include "monitor/logic/legacy/ToolPermissions.h"
#include "platform/logs/LogRotation.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/base/VisibleText.h"

namespace korvane::monitor {
namespace {

constexpr const char* kLastEventKey = "lastEvent";

}  // namespace

FolderWatching::FolderWatching(RunLoop& loop, SentryState& state, Dispatcher& dispatcher, SentryCore& core,
                               StatusView& status, Environment environment, Hooks hooks)
    : loop_(loop),
      state_(state),
      dispatcher_(dispatcher),
      core_(core),
      status_(status),
      environment_(std::move(environment)),
      hooks_(std::move(hooks)),
      logWorker_(loop) {}

FolderWatching::~FolderWatching() {
  // The stream's handlers hold a bare this, and filter_ and titles_, declared after events_, would
  // be destroyed before it. Stopping here happens while every member still exists.
  if (events_) events_->stop();
}

void FolderWatching::startWatching() {
  // The flag is set before the rotation ends, so a second call during the rotation also returns
  // here.
  if (state_.watching) return;
  theLastEventSeen_ = kEventIdSinceNow;
  setupEventListener();
  // With an empty folder list the flag is still false at this point, so new volumes are not
  // monitored either. An unset preference counts as off.
  if (state_.watching && core_.preference(core::keys::kSentryScanVolumes).value_or(false).boolValue()) {
    systemlog::write("Watch for new volumes");
    if (hooks_.monitorForNewVolumes) hooks_.monitorForNewVolumes();
  }
}

// Runs the rotation on the worker with copies of the path and limits, so the worker touches no
// member. A failed rotation is logged and then() still runs: watching starts regardless.
void FolderWatching::rotateScanLog(std::function<void()> then) {
  logs::RotationLimits limits;
  const auto size = core_.preference(core::keys::kRotateScanlogWhenSizeReaches);
  limits.sizeKilobytes = static_cast<std::uint64_t>(
      core::KVPreferences::rotateScanlogSizeFrom(size ? &*size : nullptr));
  const std::string log = core_.scanLogPath();
  logWorker_.run<logs::RotationResult>([log, limits] { return logs::LogRotation::rotate(log, limits); },
                                       [then = std::move(then)](logs::RotationResult result) {
                                         if (!result.ok()) systemlog::write(result.error);
                                         then();
                                       });
}

void FolderWatching::setupEventListener() {
  const WatchSet set = WatchSet::fromPreference(core_.preference(core::keys::kSentryFolderArray),
                                                environment_.homeFolder, environment_.userName);
  for (const std::string& line : set.problems) systemlog::write(line);
  titles_ = set.titles;
  status_.setWatchedFolders(titles_);
  // Nothing has been raised or set yet, so returning here leaves state_.watching false and starts
  // neither a rotation nor a stream.
  if (set.titles.empty()) {
    status_.showImage(StatusImage::Default);
    if (hooks_.nothingToWatch) hooks_.nothingToWatch();
    return;
  }
  state_.watching = true;
  std::vector<std::string> neverScanned;
  // A restart reuses this object, so without the clear the folders of the previous start would
  // stay in the list. The same folders go to two places: excluded_ to the event source,
  // neverScanned to the filter, which also meets paths that came from elsewhere.
  excluded_.clear();
  if (auto quarantine = core_.quarantineFolder()) {
    excluded_.push_back(*quarantine);
    neverScanned.push_back(*quarantine);
  }
  if (!environment_.privateTempFolder.empty()) {
    excluded_.push_back(environment_.privateTempFolder);
    neverScanned.push_back(environment_.privateTempFolder);
  }
  roots_ = set.roots;
  filter_ = WaitingListFilter(core_.scanLogPath(), set.flatFolders, neverScanned);
  status_.showImage(StatusImage::Watching);
  status_.stateChanged();
  // The stream starts once the log is rotated: events of the rotation's own
  // files never reach it, and a scan never appends to a log being compressed.
  const std::uint64_t start = ++start_;
  rotateScanLog([this, start] { startStream(start); });
}

// Opens the stream for one particular start. Example: the first start gets 1, a stop during its
// rotation raises start_ to 2 and the next start gets 3; the first rotation then arrives with 1
// and returns, and only 3 opens a stream.
void FolderWatching::startStream(std::uint64_t start) {
  if (start != start_ || !state_.watching) return;  // stopped while the log was rotated
  fsevents::EventStream::Options options{roots_, excluded_, environment_.latency, environment_.walkAnswerWithin};
  fsevents::EventStream::Handlers handlers{
      [this](const std::vector<fsevents::Event>& events) {
        for (const fsevents::Event& event : events) eventOccurred(event);
      },
      [this, start](const fsevents::WatchProblem& said) { problem(said, start); },
      [this](std::size_t watches) {
        systemlog::write(text::format("Watching %lu folders", {static_cast<unsigned long>(watches)}));
        if (hooks_.watchesReady) hooks_.watchesReady(watches);
      }};
  events_ = environment_.makeStream
                ? environment_.makeStream(loop_, std::move(options), std::move(handlers))
                : std::make_unique<fsevents::EventStream>(loop_, std::move(options), std::move(handlers));
  if (events_->start()) return;
  // Dropped at once, because streamRunning() reports true for as long as events_ is set.
  events_.reset();
  systemlog::write("File events cannot be watched with inotify");
  switchToFallback(start);
}

// Moves from the stream to the fallback tool, in more than one pass when the tool is still
// unchecked: the first pass asks for the check and returns, and the answer calls this method
// again. A stale number, a stop or a fallback that already watches ends it at the first line.
void FolderWatching::switchToFallback(std::uint64_t start) {
  if (start != start_ || !state_.watching || fallbackWatching_) return;
  if (events_) {
    events_->stop();
    events_.reset();
  }
  const std::string& tool = environment_.fallbackTool;
  if (tool.empty()) {
    systemlog::write("There is no fallback watcher; nothing is scanned as it changes");
    return;
  }
  if (fallbackTool_ == FallbackTool::Unchecked) {
    // State and number are set before the check is asked for, since the answer may come inside
    // that very call and both overwrites the state and reads the number.
    fallbackTool_ = FallbackTool::Checking;
    fallbackWanted_ = start;
    auto checked = [this, alive = std::weak_ptr<bool>(alive_)](std::optional<std::string> runnable) {
      if (!alive.lock()) return;
      fallbackTool_ = runnable ? FallbackTool::Usable : FallbackTool::Unusable;
      fallbackRunnable_ = runnable.value_or(std::string());
      // Uses the latest waiting number, not the one that asked. If start 1 asked and start 3 came
      // to wait meanwhile, 1 would fail the guard above and the fallback would not begin.
      switchToFallback(fallbackWanted_);
    };
    if (hooks_.fallbackToolUsable) {
      hooks_.fallbackToolUsable(tool, std::move(checked));
    } else {
      const auto found = ToolPermissions::checkForUser(tool);
      checked(found.verdict == ToolPermissions::Verdict::Good ? std::optional(found.resolved) : std::nullopt);
    }
    return;
  }
  if (fallbackTool_ == FallbackTool::Checking) {
    fallbackWanted_ = start;  // a restart while the administrator is asked
    return;
  }
  // The verdict is kept for the life of this object: later starts that need the fallback end here
  // without another check.
  if (fallbackTool_ == FallbackTool::Unusable) {
    systemlog::write("The fallback watcher cannot be used; nothing is scanned as it changes");
    core_.notify(strings::text("FALLBACK_WATCHER_UNUSABLE"));
    return;
  }
  if (!fallback_) {
    KVFSEventStreamWatcher::Handlers handlers{[this](const std::vector<std::string>& paths) {
                                                // The tool reports paths without flags, so
                                                // actionForEvent is skipped and only the filter
                                                // decides; beingWritten stays false.
                                                for (const std::string& path : paths) addToWaitingList(path);
                                              },
                                              [](const std::string& line) { systemlog::write(line); },
                                              [this](const std::string& why) {
                                                // Cleared so that a later switch can start the tool
                                                // again and stopWatching() does not stop it a second
                                                // time.
                                                fallbackWatching_ = false;
                                                systemlog::write("The fallback watcher stopped (" + why +
                                                                 "); changes are not seen until watching starts again");
                                                core_.notify(strings::text("FALLBACK_WATCHER_STOPPED"));
                                              }};
    fallback_ = std::make_unique<KVFSEventStreamWatcher>(loop_, fallbackRunnable_, std::move(handlers),
                                                         environment_.fallbackInterval);
  }
  systemlog::write("Watching with the fallback watcher " + text::visibleText(fallbackRunnable_));
  fallback_->startWatching({roots_, excluded_});
  fallbackWatching_ = true;
  if (hooks_.fallbackStarted) hooks_.fallbackStarted();
}

// Raising start_ makes a pending rotation, a posted switch or a late tool answer find a number
// that no longer matches. The fallback object and the tool's verdict are kept for the next start.
void FolderWatching::stopWatching() {
  ++start_;
  if (events_) {
    events_->stop();
    events_.reset();
  }
  if (fallback_ && fallbackWatching_) fallback_->stopWatching();
  fallbackWatching_ = false;
  core_.storeOwnPreference(kLastEventKey, plist::Value(plist::Unsigned{theLastEventSeen_}));
  titles_.clear();
  status_.setWatchedFolders(titles_);
  status_.showImage(StatusImage::Default);
  // restartWatching() depends on this: startWatching() returns at once while the flag is set.
  state_.watching = false;
  status_.stateChanged();
}

void FolderWatching::restartWatching() {
  stopWatching();
  startWatching();
}

void FolderWatching::eventOccurred(const fsevents::Event& event) {
  // Recorded for each event, including those that are ignored below; stopWatching() stores it.
  theLastEventSeen_ = event.id;
  // A change of the watched folder itself is only told to the user. It returns before the switch,
  // so the folder's own path is neither queued nor forgotten.
  if (event.flags & fsevents::flags::kRootChanged) {
    const bool unmounted = (event.flags & fsevents::flags::kUnmount) != 0;
    const std::string shown = text::visibleText(event.path);
    systemlog::write(text::format(unmounted ? "Watched folder %@ was unmounted; it is watched again once it is back"
                                            : "Watched folder %@ was removed or moved away; it is watched again once "
                                              "it is back",
                                  {shown}));
    core_.notify(text::format(strings::text(unmounted ? "WATCHED_FOLDER_UNMOUNTED" : "WATCHED_FOLDER_GONE"), {shown}));
    return;
  }
  switch (actionForEvent(event.flags)) {
    // Removals bypass the filter; only queueing is filtered.
    case EventAction::Forget: dispatcher_.removeFromWaitingList(event.path); break;
    case EventAction::Queue:
      addToWaitingList(event.path, (event.flags & fsevents::flags::kItemBeingWritten) != 0);
      break;
    case EventAction::Ignore: break;
  }
}

std::vector<std::string> FolderWatching::watchedFolders() const {
  std::vector<std::string> folders;
  // roots_ keeps its content after a stop, so the flag decides. For a watched "/" with subfolders
  // the answer holds the places it stands for, unlike watchedTitles().
  if (!state_.watching) return folders;
  for (const fsevents::WatchRoot& root : roots_) folders.push_back(root.path);
  return folders;
}

void FolderWatching::addToWaitingList(const std::string& path, bool beingWritten) {
  if (filter_.admits(path)) dispatcher_.addToWaitingList(path, beingWritten);
}

// Sorts the stream's reports: a folder that came back is logged and notified, a report with no
// sysctl behind it is only logged, and a kernel limit is told once for each sysctl.
void FolderWatching::problem(const fsevents::WatchProblem& said, std::uint64_t start) {
  const std::string sysctl = fsevents::sysctlFor(said.kind);
  if (said.kind == fsevents::WatchProblem::Kind::Returned) {
    systemlog::write(said.message);
    core_.notify(text::format(strings::text("WATCHED_FOLDER_BACK"), {text::visibleText(said.path)}));
    return;
  }
  if (sysctl.empty()) {
    systemlog::write(said.message);
    return;
  }
  // Out of watches: the fallback watches every folder (the stream alone would
  // miss what lies below the last folder it could watch). Posted, so the
  // stream is not stopped from inside its own handler.
  if (said.kind == fsevents::WatchProblem::Kind::WatchLimit && events_) {
    // The number makes the task do nothing if watching was stopped or restarted before it runs;
    // the weak pointer covers the destruction of this object.
    loop_.post([this, start, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) switchToFallback(start);
    });
  }
  // Once a run: every start after a sleep would otherwise say it again.
  if (!limitsSaid_.insert(sysctl).second) return;
  systemlog::write(said.message);
  core_.notify(text::format(strings::text("INOTIFY_LIMIT_MESSAGE"), {sysctl}));
}

}  // namespace korvane::monitor
