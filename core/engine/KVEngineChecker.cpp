#include "core/engine/KVEngineChecker.h"

#include "core/engine/KVClamdConfig.h"
#include "core/engine/KVEngineVersion.h"
#include "core/engine/KVTextLength.h"
#include "platform/base/Paths.h"
#include "platform/base/Resources.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/net/UnixSocketExchange.h"
#include "platform/process/ProcessTable.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <pthread.h>
#include <sstream>

namespace korvane::core {
namespace {

bool isAbsolutePrefix(const std::string& prefix) { return !prefix.empty() && prefix.front() == '/'; }

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Writes text to a standard stream. A reader that has gone (a desktop
// session's closed pipe) must not end the program with SIGPIPE: the signal is
// held for this thread while writing, and one the write raised is taken back.
void writeToStream(std::FILE* stream, const std::string& text) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  sigset_t pending;
  if (!sigismember(&previous, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
    const timespec now{};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The messages of a failed exchange, as the daemon's own client prints them.
void reportSocketFailure(const net::UnixSocketExchange& result, const std::string& socketPath) {
  using Step = net::UnixSocketExchange::Step;
  auto report = [&](const std::string& message, const char* call) {
    writeToStream(stdout, message);
    writeToStream(stderr, std::string(call) + ": " + std::strerror(result.error) + "\n");
  };
  switch (result.failedStep) {
    case Step::Socket:
      report("Error, can't create socket endpoint for " + socketPath + ".\n", "socket()");
      break;
    case Step::Connect:
      report("Error, can't connect to clamd through " + socketPath + ".\n", "connect()");
      break;
    case Step::Write:
      report("Error, could not write to UNIX socket\n", "write()");
      break;
    case Step::None:
      break;
  }
}

}  // namespace

KVEngineChecker::KVEngineChecker(KVEngineCheckerDelegate& delegate, RunLoop& mainThread, Application application)
    : delegate_(delegate), mainThread_(mainThread), application_(std::move(application)) {}

KVEngineChecker::~KVEngineChecker() {
  cancel();
  if (worker_.joinable()) worker_.join();
}

void KVEngineChecker::start() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { main(); });
}

void KVEngineChecker::cancel() {
  cancelled_ = true;
  {
    std::lock_guard task(taskMutex_);
    if (unixTask_) unixTask_->terminate();
  }
  std::lock_guard lock(conditionMutex_);  // waits for a running job, which now ends soon
  condition_.notify_all();
}

void KVEngineChecker::main() {
  while (!cancelled_) {
    std::unique_lock lock(conditionMutex_);
    while (lock_ && !cancelled_) condition_.wait(lock);
    if (cancelled_) break;
    switch (methodToRun_) {
      case kCheckEngine:
        runCheck();
        break;
      case kStartDaemon:
        runClamd();
        break;
      default:
        break;
    }
    lock_ = true;
  }
}

void KVEngineChecker::request(int method) {
  std::lock_guard lock(conditionMutex_);
  methodToRun_ = method;
  lock_ = false;
  condition_.notify_one();
}

void KVEngineChecker::startCheck() { request(kCheckEngine); }
void KVEngineChecker::startClamd() { request(kStartDaemon); }

void KVEngineChecker::postToMain(void (KVEngineCheckerDelegate::*report)()) {
  KVEngineCheckerDelegate* delegate = &delegate_;
  mainThread_.post([delegate, report] { (delegate->*report)(); });
}

void KVEngineChecker::runCheck() {
  const std::string prefix = delegate_.enginePath();
  const std::string program = prefix + "/bin/clamscan";
  // An empty or relative prefix would name the system's /bin or a folder that
  // depends on where the program was started: neither is the engine asked for.
  if (!isAbsolutePrefix(prefix) || !paths::exists(program)) {
    postToMain(&KVEngineCheckerDelegate::engineNotFound);
    return;
  }

  process::ChildProcess task;
  fhOutput_ = process::LineBuffer();
  versionLineSeenInThisCheck_ = false;
  if (auto failure = task.start(program, {"-V"})) {
    // A clamscan that is there but cannot run (not executable, broken
    // interpreter) would fail the same way on every retry: the prefix holds
    // no usable engine.
    systemlog::write(text::format("error:%@", {*failure}));
    postToMain(&KVEngineCheckerDelegate::engineNotFound);
    return;
  }
  if (!waitForJobChild(task, [this](std::string_view chunk) { notifiedForStdOutput(chunk); },
                       [this](std::string_view chunk) { notifiedForStdError(chunk); }))
    return;  // cancelled: a check cut short has nothing true to report

  bool found, dbMissing, engineOld;
  std::string version;
  {
    std::lock_guard lock(resultsMutex_);
    found = engineFound_;
    dbMissing = dbNeedsUpdated_;
    engineOld = engineNeedsUpdated_;
    version = versionString_;
  }
  if (!found) {
    postToMain(&KVEngineCheckerDelegate::engineCheckFailedTryAgain);
  } else if (dbMissing) {
    postToMain(&KVEngineCheckerDelegate::needToUpdateDB);
  } else if (engineOld) {
    postToMain(&KVEngineCheckerDelegate::needToUpdateEngine);
  } else {
    KVEngineCheckerDelegate* delegate = &delegate_;
    mainThread_.post([delegate, version] { delegate->engineFoundWithVersionString(version); });
  }
}

bool KVEngineChecker::waitForJobChild(process::ChildProcess& child, const process::ChildProcess::ChunkHandler& onOutput,
                                      const process::ChildProcess::ChunkHandler& onError) {
  {
    std::lock_guard lock(taskMutex_);
    unixTask_ = &child;
    // cancel() sets the flag before it looks for a child: one that came after
    // the job began, but before this child existed, ends it here.
    if (cancelled_) child.terminate();
  }
  child.waitForExit(onOutput, onError);
  std::lock_guard lock(taskMutex_);
  unixTask_ = nullptr;
  return !cancelled_;
}

void KVEngineChecker::notifiedForStdOutput(std::string_view chunk) {
  // Once a version line has been seen the rest of the output is drained unread.
  if (versionLineSeenInThisCheck_) return;
  auto onLine = [this](std::string_view line) { handleOutputLine(line); };
  if (chunk.empty()) {
    fhOutput_.finish(onLine);  // a last line without its "\n"
    return;
  }
  fhOutput_.append(chunk, onLine);
}

void KVEngineChecker::notifiedForStdError(std::string_view chunk) {
  if (chunk.empty() || versionLineSeenInThisCheck_) return;
  systemlog::write(text::format("error:%@", {std::string(chunk)}));
}

void KVEngineChecker::handleOutputLine(std::string_view line) {
  if (characterCount(line) < 9 || line.substr(0, 6) != "ClamAV") return;
  handleVersionLine(line);
}

void KVEngineChecker::handleVersionLine(std::string_view line) {
  versionLineSeenInThisCheck_ = true;
  {
    std::lock_guard lock(resultsMutex_);
    engineFound_ = true;
    versionString_ = text::format("%@ v%@ - %@", {application_.executableName, application_.shortVersion, line});
    dbNeedsUpdated_ = line.find('/') == std::string_view::npos;
  }

  const std::string_view afterName = line.substr(7);
  const std::string version(afterName.substr(0, afterName.find('/')));
  if (version.find("devel") != std::string::npos) {
    delegate_.setEngineSupportsFileListFlag(true);
    return;
  }

  delegate_.setEngineShortVersionString(version);
  const KVEngineVersion installed = KVEngineVersion::parse(version);
  systemlog::write(text::format("installed major %d minor %f", {installed.major, installed.minor}));

  // Major and minor are compared together: read alone, the minor number of
  // every 1.x engine ("4.6" of 1.4.6) would fall below 96.
  delegate_.setUpdaterNeedsExit1FreshclamFlag(installed.isAtLeast(0, 96.0));

  KVEngineVersion bundled;
  if (auto text = resources::read(kInstallerVersionResource)) bundled = KVEngineVersion::parse(*text);
  systemlog::write(text::format("bundled major %d minor %f", {bundled.major, bundled.minor}));
  if (installed.isOlderThan(bundled)) {
    std::lock_guard lock(resultsMutex_);
    engineNeedsUpdated_ = true;
  }

  delegate_.setEngineSupportsFileListFlag(installed.isAbove(0, 95.1));
}

void KVEngineChecker::runClamd() {
  process::SpawnOptions options;
  options.output = process::Stream::Inherit;
  options.error = process::Stream::Inherit;
  process::ChildProcess daemon;
  const std::string prefix = delegate_.enginePath();
  if (!isAbsolutePrefix(prefix)) {
    systemlog::write("error:the engine folder is not an absolute path");
    postToMain(&KVEngineCheckerDelegate::clamdFailedToStart);
    return;
  }
  if (auto failure = daemon.start(prefix + "/sbin/clamd", {}, options)) {
    systemlog::write(text::format("error:%@", {*failure}));
    postToMain(&KVEngineCheckerDelegate::clamdFailedToStart);
    return;
  }
  // The daemon puts itself in the background and this process ends.
  if (!waitForJobChild(daemon)) return;
  if (clamdRunning() && clamdResponding()) {
    postToMain(&KVEngineCheckerDelegate::clamdStarted);
  } else {
    postToMain(&KVEngineCheckerDelegate::clamdFailedToStart);
  }
}

bool KVEngineChecker::clamdRunning() const {
  // Any executable path holding "clamd" counts, so a running clamdscan does too.
  return process::ProcessTable::anyExecutablePathContains("clamd");
}

bool KVEngineChecker::clamdResponding() { return talkToClamdWithCommand("PING"); }

void KVEngineChecker::quitClamd() {
  systemlog::write("stopping clamd");
  talkToClamdWithCommand("QUIT");
}

void KVEngineChecker::discernClamdSocketLocation() {
  const auto text = readWhole(KVClamdConfig::pathForPrefix(delegate_.enginePath()));
  if (!text) return;
  if (auto socket = KVClamdConfig::localSocket(*text)) {
    std::lock_guard lock(resultsMutex_);
    clamdSocket_ = std::move(socket);
  }
}

bool KVEngineChecker::talkToClamdWithCommand(std::string_view command) {
  if (!clamdSocket()) discernClamdSocketLocation();
  const auto socketPath = clamdSocket();
  if (!socketPath) return false;
  std::string request(command);
  request.push_back('\0');
  const auto result = net::UnixSocketExchange::run(*socketPath, request, 20);
  if (!result.succeeded()) {
    reportSocketFailure(result, *socketPath);
    return false;
  }
  return true;
}

std::string KVEngineChecker::versionString() const {
  std::lock_guard lock(resultsMutex_);
  return versionString_;
}

bool KVEngineChecker::dbNeedsUpdated() const {
  std::lock_guard lock(resultsMutex_);
  return dbNeedsUpdated_;
}

bool KVEngineChecker::engineNeedsUpdated() const {
  std::lock_guard lock(resultsMutex_);
  return engineNeedsUpdated_;
}

bool KVEngineChecker::engineFound() const {
  std::lock_guard lock(resultsMutex_);
  return engineFound_;
}

std::optional<std::string> KVEngineChecker::clamdSocket() const {
  std::lock_guard lock(resultsMutex_);
  return clamdSocket_;
}

}  // namespace korvane::core
