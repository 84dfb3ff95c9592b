#include "core/engine/KVEngineChecker.h"

#include "core/engine/KVClamdConfig.h"
#include "core/engine/KVEngineAbilities.h"
#include "core/engine/KVEngineVersion.h"
#include "core/engine/KVTextLength.h"
#include "platform/base/EngineConfig.h"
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
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace korvane::core {
namespace {

bool isAbsolutePrefix(const std::string& prefix) { return !prefix.empty() && prefix.front() == '/'; }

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
    case Step::Socket: report("Error, can't create socket endpoint for " + socketPath + ".\n", "socket()"); break;
    case Step::Connect: report("Error, can't connect to clamd through " + socketPath + ".\n", "connect()"); break;
    case Step::Write: report("Error, could not write to UNIX socket\n", "write()"); break;
    case Step::None: break;
  }
}

}  // namespace

KVEngineChecker::KVEngineChecker(KVEngineCheckerDelegate& delegate, RunLoop& mainThread, Application application)
    : KVEngineChecker(delegate, mainThread, std::move(application), Limits{}) {}

KVEngineChecker::KVEngineChecker(KVEngineCheckerDelegate& delegate, RunLoop& mainThread, Application application,
                                 Limits limits)
    : delegate_(delegate), mainThread_(mainThread), application_(std::move(application)), limits_(limits) {}

KVEngineChecker::~KVEngineChecker() {
  cancel();
  worker_.join();  // a stop in hand gives up its waits once cancelled
  // The program is quitting right after asking our daemon to quit: the daemon
  // still gets its stop signal, but the quitting program does not wait for it.
  if (quitWaiting_.exchange(false))
    signalOwnDaemon(launchedClamd_ ? limits_.startingDaemonAtQuit : std::chrono::milliseconds{});
}

void KVEngineChecker::start() { worker_.start(); }

void KVEngineChecker::cancel() {
  cancelled_ = true;
  worker_.cancel();
  std::lock_guard task(taskMutex_);
  if (unixTask_) unixTask_->terminate();
}

std::string KVEngineChecker::prefix() const { return delegate_.enginePath().value_or(std::string()); }

void KVEngineChecker::startCheck() {
  // Checks asked for while one waits would all answer the same.
  if (checkWaiting_.exchange(true)) return;
  worker_.post([this] {
    checkWaiting_ = false;
    runCheck();
  });
}

void KVEngineChecker::startClamd() {
  worker_.post([this] { runClamd(); });
}

void KVEngineChecker::probeClamd() {
  worker_.post([this] { runProbe(); });
}

void KVEngineChecker::quitClamd() {
  quitWaiting_ = true;
  worker_.post([this] {
    if (!quitWaiting_.exchange(false)) return;
    const bool stopped = stopOwnDaemon();
    if (cancelled_) return;
    KVEngineCheckerDelegate* delegate = &delegate_;
    mainThread_.post([delegate, stopped] { delegate->clamdQuit(stopped); });
  });
}

void KVEngineChecker::stopHungClamd() {
  worker_.post([this] { stopOwnDaemon(true); });
}

void KVEngineChecker::setUpEngine(KVEngineSetup::Options options) {
  worker_.post([this, options = std::move(options)] {
    const KVEngineSetup::Result result = KVEngineSetup(options).run();
    if (cancelled_) return;
    KVEngineCheckerDelegate* delegate = &delegate_;
    const bool ready = result.exitCode == 0;
    mainThread_.post([delegate, prefix = options.prefix, ready, message = result.message] {
      delegate->engineSetUp(prefix, ready, message);
    });
  });
}

void KVEngineChecker::postToMain(void (KVEngineCheckerDelegate::*report)()) {
  KVEngineCheckerDelegate* delegate = &delegate_;
  mainThread_.post([delegate, report] { (delegate->*report)(); });
}

void KVEngineChecker::runCheck() {
  const std::string enginePrefix = prefix();
  const std::string program = enginePrefix + "/bin/clamscan";
  // An empty or relative prefix would name the system's /bin or a folder that
  // depends on where the program was started: neither is the engine asked for.
  if (!isAbsolutePrefix(enginePrefix) || !paths::exists(program)) {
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
  if (!waitForJobChild(
          task, limits_.versionCheck, [this](std::string_view chunk) { notifiedForStdOutput(chunk); },
          [this](std::string_view chunk) { notifiedForStdError(chunk); }))
    return;  // cancelled: a check cut short has nothing true to report

  bool found, dbMissing, engineOld;
  std::string version, versionLine;
  {
    std::lock_guard lock(resultsMutex_);
    found = engineFound_;
    dbMissing = dbNeedsUpdated_;
    engineOld = engineNeedsUpdated_;
    version = versionString_;
    versionLine = versionLine_;
  }
  if (!found) {
    postToMain(&KVEngineCheckerDelegate::engineCheckFailedTryAgain);
    return;
  }
  // The version line names only the official daily database: whether the
  // engine can scan is what it loads, local signature files included.
  const KVDefinitions definitions = examineDefinitions(enginePrefix, versionLine, !dbMissing);
  if (cancelled_) return;
  dbMissing = !definitions.usable();
  // What the user may do with it goes first, so that the outcome can be
  // answered with what this engine allows.
  const KVEngineAbilities abilities = KVEngineAbilities::examine(enginePrefix, delegate_.updateLogPath(),
                                                                 paths::perUserEnginePrefix());
  KVEngineCheckerDelegate* delegate = &delegate_;
  mainThread_.post([delegate, abilities] { delegate->engineAbilitiesFound(abilities); });
  mainThread_.post([delegate, definitions] { delegate->definitionsFound(definitions); });
  if (dbMissing) {
    postToMain(&KVEngineCheckerDelegate::needToUpdateDB);
  } else if (engineOld) {
    postToMain(&KVEngineCheckerDelegate::needToUpdateEngine);
  } else {
    mainThread_.post([delegate, version] { delegate->engineFoundWithVersionString(version); });
  }
}

KVDefinitions KVEngineChecker::examineDefinitions(const std::string& enginePrefix, const std::string& versionLine,
                                                  bool hasDatabase) {
  KVDefinitions definitions;
  process::ChildProcess scan;
  std::string output, error;
  // Only the summary and the error lines matter; a runaway output is not kept.
  const auto keep = [](std::string& into) {
    return [&into](std::string_view chunk) {
      constexpr std::size_t kKept = 64 * 1024;
      if (into.size() < kKept) into.append(chunk.substr(0, kKept - into.size()));
    };
  };
  // "-" is the standard input, which is empty: nothing of the user's is read.
  if (auto failure = scan.start(enginePrefix + "/bin/clamscan", {"-"})) {
    systemlog::write(text::format("error:%@", {*failure}));
  } else if (const auto status = waitForJobChild(scan, limits_.definitionsScan, keep(output), keep(error))) {
    definitions = KVDefinitions::fromScan(*status, output, error);
  }
  definitions.enginePath = enginePrefix;
  definitions.versionLineHasDatabase = hasDatabase;
  definitions.officialDate = KVDefinitions::dateOfVersionLine(versionLine);
  definitions.checkedAt = static_cast<std::int64_t>(std::time(nullptr));
  if (definitions.signatures) {
    systemlog::write(
        text::format("the engine loaded %d signatures", {static_cast<long long>(*definitions.signatures)}));
  }
  if (!definitions.engineError.empty()) systemlog::write("error:" + definitions.engineError);
  return definitions;
}

std::optional<process::ExitStatus> KVEngineChecker::waitForJobChild(
    process::ChildProcess& child, std::chrono::milliseconds limit, const process::ChildProcess::ChunkHandler& onOutput,
    const process::ChildProcess::ChunkHandler& onError) {
  {
    std::lock_guard lock(taskMutex_);
    unixTask_ = &child;
    // cancel() sets the flag before it looks for a child: one that came after
    // the job began, but before this child existed, ends it here.
    if (cancelled_) child.terminate();
  }
  const process::ExitStatus status = child.waitForExit(onOutput, onError, limit);
  if (status.timedOut) systemlog::write("error:the engine program did not end in time and was stopped");
  std::lock_guard lock(taskMutex_);
  unixTask_ = nullptr;
  if (cancelled_) return std::nullopt;
  return status;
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
    versionLine_ = std::string(line);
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
  const std::string enginePrefix = prefix();
  if (!isAbsolutePrefix(enginePrefix)) {
    systemlog::write("error:the engine folder is not an absolute path");
    postToMain(&KVEngineCheckerDelegate::clamdFailedToStart);
    return;
  }
  // Ours already serves: a second daemon would only fight it for the socket.
  if (const auto own = refreshOwnClamd(); own && answersPing(own->socketPath)) {
    discernClamdSocketLocation();
    postToMain(&KVEngineCheckerDelegate::clamdStarted);
    return;
  }
  process::SpawnOptions options;
  options.output = process::Stream::Inherit;
  options.error = process::Stream::Inherit;
  process::ChildProcess daemon;
  if (auto failure = daemon.start(enginePrefix + "/sbin/clamd", {}, options)) {
    systemlog::write(text::format("error:%@", {*failure}));
    postToMain(&KVEngineCheckerDelegate::clamdFailedToStart);
    return;
  }
  launchedClamd_ = true;
  // The daemon loads its definitions, puts itself in the background and this
  // process ends once the daemon tells it that it serves. That word can be
  // lost, and the launcher then waits for ever: a daemon of ours that answers
  // has started, whatever its launcher does.
  const Launch launch = waitForLauncher(daemon);
  if (launch == Launch::Cancelled) return;
  if (launch == Launch::Answering) {
    discernClamdSocketLocation();
    postToMain(&KVEngineCheckerDelegate::clamdStarted);
    return;
  }
  if (launch == Launch::TimedOut) {
    postToMain(&KVEngineCheckerDelegate::clamdFailedToStart);
    return;
  }
  // Its socket may answer a little after that.
  const auto ended = std::chrono::steady_clock::now();
  const auto deadline = ended + limits_.daemonAnswer;
  // The daemon writes its pid file as it goes into the background: one that
  // has not appeared by then never will.
  const auto pidFileDeadline = ended +
                               std::min<std::chrono::milliseconds>(limits_.daemonAnswer, std::chrono::seconds(5));
  bool answering = false;
  while (!cancelled_) {
    const auto own = refreshOwnClamd();
    answering = own && answersPing(own->socketPath);  // quietly: a daemon still loading is no error
    const auto now = std::chrono::steady_clock::now();
    if (answering || now >= deadline || (!own && now >= pidFileDeadline)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (cancelled_) return;
  if (answering) discernClamdSocketLocation();
  postToMain(answering ? &KVEngineCheckerDelegate::clamdStarted : &KVEngineCheckerDelegate::clamdFailedToStart);
}

KVEngineChecker::Launch KVEngineChecker::waitForLauncher(process::ChildProcess& launcher) {
  {
    std::lock_guard lock(taskMutex_);
    unixTask_ = &launcher;
    if (cancelled_) launcher.terminate();
  }
  const auto deadline = std::chrono::steady_clock::now() + limits_.daemonLaunch;
  Launch launch = Launch::TimedOut;
  for (;;) {
    if (launcher.hasExited()) {
      launch = Launch::Ended;
      break;
    }
    if (cancelled_) {
      launch = Launch::Cancelled;
      break;
    }
    // Asked quietly: a daemon still loading its definitions is no failure to report.
    if (const auto own = refreshOwnClamd(); own && answersPing(own->socketPath)) {
      launch = Launch::Answering;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (launch == Launch::TimedOut) systemlog::write("error:the engine program did not end in time and was stopped");
  if (launch != Launch::Ended) launcher.terminate();  // only the launcher: the daemon has a session of its own
  launcher.waitForExit({}, {}, process::ChildProcess::kGraceAfterLimit);
  std::lock_guard lock(taskMutex_);
  unixTask_ = nullptr;
  return launch;
}

void KVEngineChecker::runProbe() {
  const bool running = clamdRunning();
  // Ours runs and does not answer: that is worth the client's error lines.
  const bool responding = running && clamdResponding();
  KVEngineCheckerDelegate* delegate = &delegate_;
  mainThread_.post([delegate, running, responding] { delegate->clamdProbed(running, responding); });
}

std::optional<KVClamdProcess> KVEngineChecker::refreshOwnClamd() {
  const std::string enginePrefix = prefix();
  std::optional<KVClamdProcess> own;
  if (isAbsolutePrefix(enginePrefix)) own = KVClamdProcess::find(KVClamdConfig::pathForPrefix(enginePrefix));
  if (own && reliesOnClamd_) users_.join(own->pidFile);
  std::lock_guard lock(resultsMutex_);
  ownClamd_ = own;
  return own;
}

bool KVEngineChecker::waitUntilGone(const KVClamdProcess& daemon, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!daemon.hasEnded()) {
    if (cancelled_ || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// QUIT on its socket; when that is ignored, SIGTERM by its pid file, and
// SIGKILL at last, each only while the pid is still that same clamd of ours.
std::optional<KVClamdProcess> KVEngineChecker::ownClamdToStop() {
  std::optional<KVClamdProcess> daemon = refreshOwnClamd();
  if (!daemon) {
    std::lock_guard lock(resultsMutex_);
    daemon = ownClamd_;
  }
  return daemon;
}

bool KVEngineChecker::othersRelyOn(const KVClamdProcess& daemon) {
  // Whoever stops it asks, also a program that only started it for a while.
  if (users_.leaveAlone(daemon.pidFile)) return false;
  systemlog::write("clamd is still used by another program of this user: it is left running");
  return true;
}

void KVEngineChecker::signalOwnDaemon(std::chrono::milliseconds lookFor) {
  std::optional<KVClamdProcess> daemon = ownClamdToStop();
  // A daemon launched just before the quit may be past its launcher and not yet
  // in its pid file: left alone it would outlive the program that wanted it.
  const auto until = std::chrono::steady_clock::now() + lookFor;
  while (!daemon && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    daemon = ownClamdToStop();
  }
  if (!daemon || !daemon->stillRunning() || othersRelyOn(*daemon)) return;
  systemlog::write(text::format("quitting: clamd %d is sent signal %d",
                                {static_cast<long long>(daemon->pid), static_cast<long long>(SIGTERM)}));
  kill(daemon->pid, SIGTERM);
}

bool KVEngineChecker::stopOwnDaemon(bool evenIfShared) {
  systemlog::write("stopping clamd");
  launchedClamd_ = false;
  const std::optional<KVClamdProcess> daemon = ownClamdToStop();
  if (!daemon || !daemon->stillRunning()) {
    systemlog::write("no clamd of ours is running: none is stopped");
    return true;
  }
  if (!evenIfShared && othersRelyOn(*daemon)) {
    std::lock_guard lock(resultsMutex_);
    ownClamd_.reset();
    return true;
  }
  std::string request = "QUIT";
  request.push_back('\0');
  // A QUIT that never reached the daemon is not waited for.
  const bool quitSent = net::UnixSocketExchange::run(daemon->socketPath, request, 20, limits_.socketReply).succeeded();
  bool gone = quitSent ? waitUntilGone(*daemon, limits_.daemonQuit) : daemon->hasEnded();
  for (const int signal : {SIGTERM, SIGKILL}) {
    if (gone) break;
    if (!daemon->stillRunning()) {
      gone = true;
      break;
    }
    // A program quitting meanwhile still sends SIGTERM, and then waits for nothing.
    if (cancelled_ && signal != SIGTERM) break;
    systemlog::write(text::format("clamd %d ignored QUIT: sending signal %d",
                                  {static_cast<long long>(daemon->pid), static_cast<long long>(signal)}));
    kill(daemon->pid, signal);
    gone = waitUntilGone(*daemon, limits_.daemonQuit);
  }
  users_.release();
  std::lock_guard lock(resultsMutex_);
  if (gone) ownClamd_.reset();
  return gone;
}

bool KVEngineChecker::clamdRunning() {
  if (const auto own = refreshOwnClamd(); own && own->stillRunning()) return true;
  // A daemon of ours whose pid file is gone still holds our socket.
  if (!clamdSocket()) discernClamdSocketLocation();
  const auto socket = clamdSocket();
  return socket && answersPing(*socket);
}

bool KVEngineChecker::answersPing(const std::string& socket) const {
  std::string ping = "PING";
  ping.push_back('\0');
  return net::UnixSocketExchange::run(socket, ping, 20, limits_.socketReply).reply.starts_with("PONG");
}

bool KVEngineChecker::ownClamdRunning() const {
  const auto own = ownClamd();
  return own && own->stillRunning();
}

std::optional<KVClamdProcess> KVEngineChecker::ownClamd() const {
  std::lock_guard lock(resultsMutex_);
  return ownClamd_;
}

bool KVEngineChecker::clamdResponding() { return talkToClamdWithCommand("PING"); }

void KVEngineChecker::discernClamdSocketLocation() {
  const std::string enginePrefix = prefix();
  const auto text = engineconfig::readFile(KVClamdConfig::pathForPrefix(enginePrefix));
  if (!text) return;
  if (auto socket = engineconfig::localSocket(*text)) {
    std::lock_guard lock(resultsMutex_);
    clamdSocket_ = std::move(socket);
    clamdSocketPrefix_ = enginePrefix;
  }
}

bool KVEngineChecker::talkToClamdWithCommand(std::string_view command) {
  {
    // The socket is kept for the engine it was read for; another engine (an
    // update switched to the per-user one) has its own.
    std::lock_guard lock(resultsMutex_);
    if (clamdSocket_ && clamdSocketPrefix_ != prefix()) clamdSocket_.reset();
  }
  if (!clamdSocket()) discernClamdSocketLocation();
  const auto socketPath = clamdSocket();
  if (!socketPath) return false;
  std::string request(command);
  request.push_back('\0');
  const auto result = net::UnixSocketExchange::run(*socketPath, request, 20, limits_.socketReply);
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
