#include "monitor/logic/watch/FolderWatching.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "core/prefs/KVPreferences.h"
#include "platform/logs/LogRotation.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"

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
  if (events_) events_->stop();
}

void FolderWatching::startWatching() {
  if (state_.watching) return;
  rotateScanLog();
  theLastEventSeen_ = kEventIdSinceNow;
  setupEventListener();
  if (state_.watching && core_.preference(core::keys::kSentryScanVolumes).value_or(false).boolValue()) {
    systemlog::write("Watch for new volumes");
  }
}

void FolderWatching::rotateScanLog() {
  logs::RotationLimits limits;
  const auto size = core_.preference(core::keys::kRotateScanlogWhenSizeReaches);
  limits.sizeKilobytes = static_cast<std::uint64_t>(
      core::KVPreferences::rotateScanlogSizeFrom(size ? &*size : nullptr));
  const std::string log = core_.scanLogPath();
  logWorker_.run<logs::RotationResult>([log, limits] { return logs::LogRotation::rotate(log, limits); },
                                       [](logs::RotationResult result) {
                                         if (!result.ok()) systemlog::write(result.error);
                                       });
}

void FolderWatching::setupEventListener() {
  const WatchSet set = WatchSet::fromPreference(core_.preference(core::keys::kSentryFolderArray),
                                                environment_.homeFolder, environment_.userName);
  for (const std::string& line : set.problems) systemlog::write(line);
  titles_ = set.titles;
  status_.setWatchedFolders(titles_);
  if (set.titles.empty()) {
    status_.showImage(StatusImage::Default);
    if (hooks_.nothingToWatch) hooks_.nothingToWatch();
    return;
  }
  state_.watching = true;
  std::vector<std::string> neverScanned;
  std::vector<std::string> excluded;
  if (auto quarantine = core_.quarantineFolder()) {
    excluded.push_back(*quarantine);
    neverScanned.push_back(*quarantine);
  }
  if (!environment_.privateTempFolder.empty()) {
    excluded.push_back(environment_.privateTempFolder);
    neverScanned.push_back(environment_.privateTempFolder);
  }
  filter_ = WaitingListFilter(core_.scanLogPath(), set.flatFolders, neverScanned);
  fsevents::EventStream::Options options{set.roots, excluded, environment_.latency};
  fsevents::EventStream::Handlers handlers{
      [this](const std::vector<fsevents::Event>& events) {
        for (const fsevents::Event& event : events) eventOccurred(event);
      },
      [this](const fsevents::WatchProblem& said) { problem(said); },
      [this](std::size_t watches) {
        systemlog::write(text::format("Watching %lu folders", {static_cast<unsigned long>(watches)}));
        if (hooks_.watchesReady) hooks_.watchesReady(watches);
      }};
  events_ = std::make_unique<fsevents::EventStream>(loop_, std::move(options), std::move(handlers));
  if (!events_->start()) systemlog::write("File events cannot be watched; nothing is scanned as it changes");
  status_.showImage(StatusImage::Watching);
  status_.stateChanged();
}

void FolderWatching::stopWatching() {
  if (events_) {
    events_->stop();
    events_.reset();
  }
  core_.storeOwnPreference(kLastEventKey, plist::Value(plist::Unsigned{theLastEventSeen_}));
  titles_.clear();
  status_.setWatchedFolders(titles_);
  status_.showImage(StatusImage::Default);
  state_.watching = false;
  status_.stateChanged();
}

void FolderWatching::restartWatching() {
  stopWatching();
  startWatching();
}

void FolderWatching::eventOccurred(const fsevents::Event& event) {
  theLastEventSeen_ = event.id;
  if (event.flags & fsevents::flags::kRootChanged) {
    systemlog::write(
        text::format("Watched folder %@ was removed or moved away; it is not watched any more", {event.path}));
    core_.notify(text::format(strings::text("WATCHED_FOLDER_GONE"), {event.path}));
  }
  switch (actionForEvent(event.flags)) {
    case EventAction::Forget: dispatcher_.removeFromWaitingList(event.path); break;
    case EventAction::Queue: addToWaitingList(event.path); break;
    case EventAction::Ignore: break;
  }
}

void FolderWatching::addToWaitingList(const std::string& path) {
  if (filter_.admits(path)) dispatcher_.addToWaitingList(path);
}

void FolderWatching::problem(const fsevents::WatchProblem& said) {
  const std::string sysctl = fsevents::sysctlFor(said.kind);
  if (sysctl.empty()) {
    systemlog::write(said.message);
    return;
  }
  // Once a run: every start after a sleep would otherwise say it again.
  if (!limitsSaid_.insert(sysctl).second) return;
  systemlog::write(said.message);
  core_.notify(text::format(strings::text("INOTIFY_LIMIT_MESSAGE"), {sysctl}));
}

}  // namespace korvane::monitor
