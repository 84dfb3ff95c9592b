/*
 * Runs definitions updates one after another on a worker thread. A run asks the delegate for its
 * settings on the main thread, sets up a per-user engine if one is named, then starts the updater
 * and waits for its exit. Output passes through line buffers into progress reports and a list of
 * kept lines, from which the outcome is read at the end. taskMutex_ guards the pointer to the
 * running child and the stop flag, which pause, stop and the destructor use from other threads.
 */
#include "core/update/KVUpdater.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "core/engine/KVEngineVersion.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/plist/PlistFile.h"

namespace korvane::core {
namespace {

// Compares whole version strings, so "10.9.3" and "10.9.10" do not match. A file that cannot be
// read or has no such string means no fix.
bool needsDnsFix(const std::string& systemVersionFile) {
  const plist::ReadResult contents = plist::readPlistFile(systemVersionFile);
  if (!contents) return false;
  const plist::Value* version = contents.value().find("ProductVersion");
  if (!version || !version->string()) return false;
  const std::string& text = *version->string();
  return text == "10.9" || text == "10.9.1" || text == "10.9.2";
}

std::string joined(const std::string& folder, const std::string& relative) {
  if (folder.empty() || folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

// The number in at most three characters after "[", leading spaces allowed; 0 when none.
double percentAfterBracket(std::string_view text) {
  // Three characters are enough for "100": " 42%]" is cut to " 42" and gives 42, "5%]" stops at
  // the percent sign and gives 5.
  text = text.substr(0, 3);
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  double value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return value;
}

// Drops the terminal control sequences ("ESC [ ... letter") a progress display writes.
std::string withoutControlSequences(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      // Skips to the closing letter, which the loop's own step then drops: "ESC [2K" before
      // "Time:" leaves "Time:". A sequence cut off by the end of the text is dropped too; an
      // escape without "[" is kept.
      at += 2;
      while (at < text.size() && !(text[at] >= '@' && text[at] <= '~')) ++at;
      continue;
    }
    plain.push_back(text[at]);
  }
  return plain;
}

// A size as freshclam prints it ("455.00KiB", "8.00MiB", "512B"); none when it is not one.
std::optional<double> sizeInBytes(std::string_view text) {
  std::size_t at = 0;
  double value = 0;
  bool digits = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0'), digits = true;
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
      value += (text[at] - '0') * scale;
  }
  // Only digits before the point count here, so ".50MiB" is refused.
  if (!digits) return std::nullopt;
  // The whole rest must be the unit: "455.00KiB" gives 465920, while a trailing blank or "KB"
  // makes it no size.
  const std::string_view unit = text.substr(at);
  if (unit == "B") return value;
  if (unit == "KiB") return value * 1024;
  if (unit == "MiB") return value * 1024 * 1024;
  if (unit == "GiB") return value * 1024 * 1024 * 1024;
  return std::nullopt;
}

// freshclam 0.103 and later: "Time: 0.0s, ETA: 0.4s [=>    ]  603.50KiB/8.00MiB".
std::optional<double> percentOfProgressBar(std::string_view part) {
  if (!part.starts_with("Time:")) return std::nullopt;
  // The sizes follow the last "]", the one that closes the bar.
  const auto bracket = part.rfind(']');
  if (bracket == std::string_view::npos) return std::nullopt;
  std::string_view sizes = part.substr(bracket + 1);
  const auto first = sizes.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  sizes.remove_prefix(first);
  const auto slash = sizes.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view totalText = sizes.substr(slash + 1);
  totalText = totalText.substr(0, totalText.find_first_of(" \t"));
  const auto done = sizeInBytes(sizes.substr(0, slash));
  const auto total = sizeInBytes(totalText);
  // A total of zero is refused before the division. In the example above, 617984 of 8388608 bytes
  // gives about 7.37.
  if (!done || !total || *total <= 0) return std::nullopt;
  return std::clamp(*done / *total * 100.0, 0.0, 100.0);
}

}  // namespace

KVUpdater::KVUpdater(KVUpdaterDelegate& delegate, RunLoop& mainThread, std::string systemVersionFile)
    : delegate_(delegate), mainThread_(mainThread) {
  if (needsDnsFix(systemVersionFile)) {
    needsDNSfix_ = true;
    systemlog::write("running on 10.9-10.9.2 so we need the freshclam DNS fix. Booooo!");
  }
}

// The order matters: cancel() asks the child to end, the wait gives it kGraceOnQuit, and only then
// is it killed, so that join() is not held up by it. The lock keeps runUpdate from dropping the
// child between the test and the kill.
KVUpdater::~KVUpdater() {
  cancel();
  // An updater (or a wrapper of it) that ignores SIGTERM must not keep the program from quitting.
  if (!worker_.waitUntilIdle(kGraceOnQuit)) {
    std::lock_guard<std::mutex> guard(taskMutex_);
    if (unixTask_) unixTask_->kill();
  }
  worker_.join();
}

void KVUpdater::start() { worker_.start(); }

void KVUpdater::cancel() {
  // Set before stop(): a run that begins just afterwards clears stopRequested_, but still sees
  // this flag and returns before starting a child. Nothing resets it, so a cancelled updater stays
  // cancelled.
  cancelled_ = true;
  worker_.cancel();
  stop();
}

void KVUpdater::startUpdate() {
  // An update asked for while one waits to begin is that same update.
  if (updateWaiting_.exchange(true)) return;
  worker_.post([this] {
    // Cleared before the run, not after it, so a request made during the run queues another. Three
    // requests during one run lead to one more run, not three.
    updateWaiting_ = false;
    runUpdate();
  });
}

std::vector<std::string> KVUpdater::arguments(bool logUpdates, const std::string& updateLogPath,
                                              bool needsExit1FreshclamFlag, bool needsDNSfix, bool showProgress) {
  // Progress is read from standard output only, so freshclam is told to write its messages there.
  std::vector<std::string> args{"--stdout"};
  if (logUpdates) args.push_back("--log=" + updateLogPath);
  // EXIT_1 makes freshclam itself end with code 1 after a successful update, which sets it apart
  // from a run that found nothing new.
  if (needsExit1FreshclamFlag) args.push_back("--on-update-execute=EXIT_1");
  if (needsDNSfix) args.push_back("--no-dns");
  if (showProgress) args.push_back("--show-progress");
  return args;
}

bool KVUpdater::engineShowsProgressOnRequest(const std::string& shortVersion) {
  // An unknown version counts as an old one: leaving the option out costs only the progress
  // display.
  if (shortVersion.empty()) return false;
  return KVEngineVersion::parse(shortVersion).isAtLeast(0, 103.0);
}

std::string KVUpdater::program(const std::string& enginePath) {
  const std::string wrapper = joined(enginePath, "bin/Updwrap");
  struct stat info {};
  // stat() follows links, so a link to a file counts as the wrapper; a folder of that name does
  // not.
  if (stat(wrapper.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return wrapper;
  return joined(enginePath, "bin/freshclam");
}

// Since the worker waits here, tasks may capture its locals by reference. A task may also never
// run once the main thread has stopped, so callers that need answers set a flag inside the task.
void KVUpdater::sendAndWait(RunLoop::Task task) { mainThread_.postAndWait(std::move(task)); }

void KVUpdater::runUpdate() {
  {
    std::lock_guard<std::mutex> guard(taskMutex_);
    updateInProgress_ = true;
    // A stop meant for an earlier run must not end this one. From here on stop() is recorded even
    // though there is no child yet.
    stopRequested_ = false;
  }
  printed_.clear();
  // Restores the shared state on every return below, the early ones included. It runs after the
  // delegate has heard of the end, so updateInProgress_ is still true during those last reports.
  struct EndOfUpdate {
    KVUpdater& updater;
    ~EndOfUpdate() {
      std::lock_guard<std::mutex> guard(updater.taskMutex_);
      updater.unixTask_ = nullptr;
      updater.updateInProgress_ = false;
      updater.paused_ = false;
    }
  } endOfUpdate{*this};
  // The delegate is asked on the main thread, right after it has been told.
  bool ran = false;
  bool exit1 = false, wants = false, logUpdates = false;
  std::string logPath, enginePath, shortVersion;
  std::optional<KVEngineSetup::Options> setUpFirst;
  sendAndWait([&] {
    delegate_.updateStarted();
    exit1 = delegate_.updaterNeedsExit1FreshclamFlag();
    wants = delegate_.wantUpdatePercentages();
    logUpdates = delegate_.logUpdates();
    logPath = delegate_.updateLogPath();
    // No engine folder becomes an empty path, which the check for an absolute path below turns
    // into a "could not start" report.
    enginePath = delegate_.enginePath().value_or(std::string());
    shortVersion = delegate_.engineShortVersionString();
    setUpFirst = delegate_.perUserEngineToSetUp();
    ran = true;
  });
  if (!ran || cancelled_) return;  // the main thread has stopped: the program is ending
  needsExit1FreshclamFlag_ = exit1;
  delegateWantsUpdates_ = wants;
  // Reads stopRequested_ at the time of the call, so a stop during the preparation still shows in
  // the reported status.
  const auto couldNotStart = [this] {
    process::ExitStatus status{process::ExitStatus::Kind::Exited, kCouldNotStart};
    std::lock_guard<std::mutex> guard(taskMutex_);
    status.stopRequested = stopRequested_;
    return status;
  };

  // On success the set-up has replaced enginePath and logPath, so everything below works on the
  // per-user engine.
  if (setUpFirst && !setUpPerUserEngine(*setUpFirst, enginePath, logPath)) {
    notifiedForComplete(couldNotStart());
    return;
  }
  if (enginePath.empty() || enginePath.front() != '/') {
    // No engine folder (every candidate tried): never a program relative to the working folder.
    systemlog::write(text::format("[KVUpdater runUpdate:] no engine folder to update (\"%@\")", {enginePath}));
    notifiedForComplete(couldNotStart());
    return;
  }
  const std::string updater = program(enginePath);
  const std::vector<std::string> args = arguments(logUpdates, logPath, exit1, needsDNSfix_,
                                                  wants && engineShowsProgressOnRequest(shortVersion));
  process::ChildProcess child;
  const auto failure = child.start(updater, args);
  if (failure) {
    systemlog::write(text::format("[KVUpdater runUpdate:] cannot start %@: %@", {updater, *failure}));
    notifiedForComplete(couldNotStart());
    return;
  }
  {
    // Publishing the child and testing the flag under one lock leaves no gap: stop() either finds
    // the child or has already left its request here.
    std::lock_guard<std::mutex> guard(taskMutex_);
    unixTask_ = &child;
    if (stopRequested_) child.terminate();  // stop() came before the child existed
  }
  // Both streams are read to their end, so a full pipe never holds the child
  // up; their lines are kept for the outcome, progress is sent only when wanted.
  const process::ChildProcess::ChunkHandler onOutput = [this](std::string_view chunk) { notifiedForStdOutput(chunk); };
  const process::ChildProcess::ChunkHandler onError = [this](std::string_view chunk) { notifiedForStdError(chunk); };
  // Percentages run from 0 to 100, so -1 equals none of them and the first one is sent even if the
  // last run ended on the same number.
  lastPercent_ = -1;
  process::ExitStatus status = child.waitForExit(onOutput, onError, timeLimit_);
  {
    // child is a local of this function, so the pointer to it is withdrawn under the lock before
    // it goes out of scope.
    std::lock_guard<std::mutex> guard(taskMutex_);
    unixTask_ = nullptr;
    paused_ = false;
    status.stopRequested = stopRequested_;
  }
  if (status.timedOut) systemlog::write("[KVUpdater runUpdate:] the updater did not end in time and was stopped");
  // A leftover piece of a line must not be joined to the first line of the next run.
  fhOutput_ = process::LineBuffer();
  fhError_ = process::LineBuffer();
  notifiedForComplete(status);
}

// On the worker: the per-user engine the delegate asked for, then its folder
// and update log as the delegate gives them once told.
bool KVUpdater::setUpPerUserEngine(const KVEngineSetup::Options& options, std::string& enginePath,
                                   std::string& logPath) {
  const KVEngineSetup::Result result = KVEngineSetup(options).run();
  systemlog::write(text::format("[KVUpdater runUpdate:] engine set-up: %@", {result.message}));
  if (delegateWantsUpdates_) {
    const std::string message = result.message;
    sendAndWait([this, &message] { delegate_.updateProgressWithMessage(message); });
  }
  // Both paths are still untouched here; the caller reports the failure as an updater that could
  // not start.
  if (result.exitCode != 0 || cancelled_) return false;
  // Stays false when the main thread no longer runs the task. The paths would then still be the
  // former engine's, so the caller must not go on.
  bool told = false;
  sendAndWait([&] {
    delegate_.perUserEngineSetUp(options.prefix);
    enginePath = delegate_.enginePath().value_or(std::string());
    logPath = delegate_.updateLogPath();
    told = true;
  });
  return told;
}

void KVUpdater::notifiedForStdOutput(std::string_view chunk) {
  auto onLine = [this](std::string_view line) { handleOutputLine(line); };
  // An empty chunk is taken as the end of the stream: a last line without a line break is handed
  // over now.
  if (chunk.empty()) {
    fhOutput_.finish(onLine);
    return;
  }
  fhOutput_.append(chunk, onLine);
}

void KVUpdater::handleOutputLine(std::string_view line) {
  // A progress display redraws its line with carriage returns: each part is a line of its own.
  while (!line.empty()) {
    const auto cr = line.find('\r');
    const std::string_view part = line.substr(0, cr);
    // "a\rb" gives "a" and "b"; a line ending in "\r" gives just its text, as nothing is left
    // after it.
    line = cr == std::string_view::npos ? std::string_view() : line.substr(cr + 1);
    handleProgressPart(part);
  }
}

void KVUpdater::keepLine(std::string_view line) {
  constexpr std::size_t kKeptLines = 400;
  // Both streams share this list. The oldest line goes first, so a long run keeps its end.
  if (printed_.size() >= kKeptLines) printed_.erase(printed_.begin());
  printed_.emplace_back(line);
}

void KVUpdater::handleProgressPart(std::string_view raw) {
  const std::string plain = withoutControlSequences(raw);
  const std::string_view part = plain;
  if (part.size() < 2) return;
  const bool bar = percentOfProgressBar(part).has_value();
  // Redraws of the bar are left out because they would push the real messages out of the kept
  // lines. Keeping comes before the test of the delegate's wish, since the outcome needs the lines
  // even when no progress is wanted.
  if (!bar) keepLine(part);
  if (!delegateWantsUpdates_) return;
  if (const auto percent = percentOfProgressBar(part)) {
    // The bar is redrawn many times a second: only a new whole percentage is sent.
    const int whole = static_cast<int>(*percent);
    if (whole == lastPercent_) return;
    lastPercent_ = whole;
    const double value = whole;
    sendAndWait([this, value] { delegate_.updateProgressWithPercentDone(value); });
    return;
  }
  // Any other line ends the current bar, so the next download's first percentage is sent even if
  // it equals the last one.
  lastPercent_ = -1;
  const auto bracket = part.find('[');
  // The other form of progress, with the number in brackets: "Downloading daily.cvd [ 42%]" sends
  // the text before the bracket as the message, then 42.
  if (part.starts_with("Downloading") && bracket != std::string_view::npos) {
    const std::string message(part.substr(0, bracket));
    const double percent = percentAfterBracket(part.substr(bracket + 1));
    sendAndWait([this, &message] { delegate_.updateProgressWithMessage(message); });
    sendAndWait([this, percent] { delegate_.updateProgressWithPercentDone(percent); });
  } else {
    const std::string message(part);
    sendAndWait([this, &message] { delegate_.updateProgressWithMessage(message); });
  }
}

void KVUpdater::notifiedForStdError(std::string_view chunk) {
  auto onLine = [this](std::string_view line) {
    // Only a carriage return at the end is removed; lines of this stream are kept for the outcome
    // but never sent as progress.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) keepLine(line);
  };
  if (chunk.empty()) {
    fhError_.finish(onLine);
    return;
  }
  if (delegateWantsUpdates_) systemlog::write(text::format("error:%@", {chunk}));
  fhError_.append(chunk, onLine);
}

void KVUpdater::notifiedForComplete(const process::ExitStatus& status) {
  // Sent whatever the status, also when the updater could not start; success or failure is told by
  // the two reports that follow.
  if (delegateWantsUpdates_) sendAndWait([this] { delegate_.updateProgressWithPercentDone(100.0); });
  const FreshclamOutcome outcome = FreshclamOutcome::read(status, printed_);
  if (!outcome.succeeded()) systemlog::write("[KVUpdater] " + outcome.statusText());
  sendAndWait([this, &outcome] { delegate_.updateOutcomeRead(outcome); });
  sendAndWait([this, status] { delegate_.updateFinishedWithStatus(status); });
}

// taskMutex_ is not recursive, so this and resumeLocked() leave the locking to their callers.
// Neither changes paused_.
bool KVUpdater::suspendLocked() {
  if (paused_ || !unixTask_) return false;
  return unixTask_->suspend();
}

bool KVUpdater::resumeLocked() {
  if (!paused_ || !unixTask_) return false;
  return unixTask_->resume();
}

bool KVUpdater::suspendUpdate() {
  std::lock_guard<std::mutex> guard(taskMutex_);
  return suspendLocked();
}

bool KVUpdater::resumeUpdate() {
  std::lock_guard<std::mutex> guard(taskMutex_);
  return resumeLocked();
}

// paused_ changes only when the child was really suspended or resumed, so without a running
// updater the answer stays false.
bool KVUpdater::pause() {
  std::lock_guard<std::mutex> guard(taskMutex_);
  if (paused_) {
    if (resumeLocked()) paused_ = false;
  } else {
    if (suspendLocked()) paused_ = true;
  }
  return paused_;
}

void KVUpdater::stop() {
  std::lock_guard<std::mutex> guard(taskMutex_);
  // The request is kept for a child that does not exist yet and for the status reported at the
  // end. With no update in progress there is nothing to record.
  if (updateInProgress_) stopRequested_ = true;
  if (!unixTask_) return;
  unixTask_->terminate();
  // A suspended child only acts on the termination once it runs again.
  if (paused_) unixTask_->resume();
}

}  // namespace korvane::core
