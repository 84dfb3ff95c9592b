#include "core/update/KVUpdater.h"

#include <sys/stat.h>

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/plist/PlistFile.h"

namespace korvane::core {
namespace {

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
  text = text.substr(0, 3);
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  double value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return value;
}

}  // namespace

KVUpdater::KVUpdater(KVUpdaterDelegate& delegate, RunLoop& mainThread, std::string systemVersionFile)
    : delegate_(delegate), mainThread_(mainThread) {
  if (needsDnsFix(systemVersionFile)) {
    needsDNSfix_ = true;
    systemlog::write("running on 10.9-10.9.2 so we need the freshclam DNS fix. Booooo!");
  }
}

KVUpdater::~KVUpdater() {
  cancel();
  if (worker_.joinable()) worker_.join();
}

void KVUpdater::start() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { main(); });
}

void KVUpdater::cancel() {
  {
    std::lock_guard<std::mutex> guard(conditionMutex_);
    cancelled_ = true;
    condition_.notify_all();
  }
  stop();
}

void KVUpdater::startUpdate() {
  std::lock_guard<std::mutex> guard(conditionMutex_);
  lock_ = false;
  condition_.notify_all();
}

void KVUpdater::main() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(conditionMutex_);
      condition_.wait(lock, [this] { return !lock_ || cancelled_; });
      if (cancelled_) return;
      lock_ = true;  // a request made during this update runs after it
    }
    runUpdate();
  }
}

std::vector<std::string> KVUpdater::arguments(bool logUpdates, const std::string& updateLogPath,
                                              bool needsExit1FreshclamFlag, bool needsDNSfix) {
  std::vector<std::string> args{"--stdout"};
  if (logUpdates) args.push_back("--log=" + updateLogPath);
  if (needsExit1FreshclamFlag) args.push_back("--on-update-execute=EXIT_1");
  if (needsDNSfix) args.push_back("--no-dns");
  return args;
}

std::string KVUpdater::program(const std::string& enginePath) {
  const std::string wrapper = joined(enginePath, "bin/Updwrap");
  struct stat info{};
  if (stat(wrapper.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return wrapper;
  return joined(enginePath, "bin/freshclam");
}

void KVUpdater::sendAndWait(RunLoop::Task task) { mainThread_.postAndWait(std::move(task)); }

void KVUpdater::runUpdate() {
  {
    std::lock_guard<std::mutex> guard(taskMutex_);
    updateInProgress_ = true;
    stopRequested_ = false;
  }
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
  std::string logPath, enginePath;
  sendAndWait([&] {
    delegate_.updateStarted();
    exit1 = delegate_.updaterNeedsExit1FreshclamFlag();
    wants = delegate_.wantUpdatePercentages();
    logUpdates = delegate_.logUpdates();
    logPath = delegate_.updateLogPath();
    enginePath = delegate_.enginePath();
    ran = true;
  });
  if (!ran || cancelled_) return;  // the main thread has stopped: the program is ending
  needsExit1FreshclamFlag_ = exit1;
  delegateWantsUpdates_ = wants;

  if (enginePath.empty() || enginePath.front() != '/') {
    // No engine folder (every candidate tried): never a program relative to the working folder.
    systemlog::write(text::format("[KVUpdater runUpdate:] no engine folder to update (\"%@\")", {enginePath}));
    notifiedForComplete(process::ExitStatus{process::ExitStatus::Kind::Exited, kCouldNotStart});
    return;
  }
  const std::string updater = program(enginePath);
  const std::vector<std::string> args = arguments(logUpdates, logPath, exit1, needsDNSfix_);
  process::ChildProcess child;
  const auto failure = child.start(updater, args);
  if (failure) {
    systemlog::write(text::format("[KVUpdater runUpdate:] cannot start %@: %@", {updater, *failure}));
    notifiedForComplete(process::ExitStatus{process::ExitStatus::Kind::Exited, kCouldNotStart});
    return;
  }
  {
    std::lock_guard<std::mutex> guard(taskMutex_);
    unixTask_ = &child;
    if (stopRequested_) child.terminate();  // stop() came before the child existed
  }
  // Without handlers both streams are still read to their end, so a full pipe never holds the child up.
  process::ChildProcess::ChunkHandler onOutput, onError;
  if (wants) {
    onOutput = [this](std::string_view chunk) { notifiedForStdOutput(chunk); };
    onError = [this](std::string_view chunk) { notifiedForStdError(chunk); };
  }
  const process::ExitStatus status = child.waitForExit(onOutput, onError);
  {
    std::lock_guard<std::mutex> guard(taskMutex_);
    unixTask_ = nullptr;
    paused_ = false;
  }
  fhOutput_ = process::LineBuffer();
  notifiedForComplete(status);
}

void KVUpdater::notifiedForStdOutput(std::string_view chunk) {
  auto onLine = [this](std::string_view line) { handleOutputLine(line); };
  if (chunk.empty()) {
    fhOutput_.finish(onLine);
    return;
  }
  fhOutput_.append(chunk, onLine);
}

void KVUpdater::handleOutputLine(std::string_view line) {
  // A progress display may redraw its line with carriage returns: each part is a line of its own.
  while (!line.empty()) {
    const auto cr = line.find('\r');
    const std::string_view part = line.substr(0, cr);
    line = cr == std::string_view::npos ? std::string_view() : line.substr(cr + 1);
    if (part.size() < 2) continue;
    const auto bracket = part.find('[');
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
}

void KVUpdater::notifiedForStdError(std::string_view chunk) {
  if (chunk.empty()) return;
  systemlog::write(text::format("error:%@", {chunk}));
}

void KVUpdater::notifiedForComplete(const process::ExitStatus& status) {
  const int number = status.code;  // the exit code, or the signal that ended the updater
  if (delegateWantsUpdates_) sendAndWait([this] { delegate_.updateProgressWithPercentDone(100.0); });
  sendAndWait([this, number] { delegate_.updateFinishedWithStatus(number); });
}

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
  if (updateInProgress_) stopRequested_ = true;
  if (!unixTask_) return;
  unixTask_->terminate();
  // A suspended child only acts on the termination once it runs again.
  if (paused_) unixTask_->resume();
}

}  // namespace korvane::core
