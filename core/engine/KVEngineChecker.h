#pragma once
// Finds out whether the engine under the delegate's prefix is installed, which
// version it is, whether it has definitions, whether it is older than the
// oldest engine the suite supports, and what this user can do with it; starts
// clamd, tells whether it runs and answers, and stops the one it relies on.
//
// Every request returns at once: the jobs (version check, daemon start, probe,
// quit) run one after another on the checker's worker thread and answer
// through the delegate on the main thread. Each child and socket wait has a
// time limit. clamdRunning and ownClamdRunning read /proc only and may be
// asked on any thread.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ClamdUsers.h"
#include "core/engine/KVClamdProcess.h"
#include "core/engine/KVDefinitions.h"
#include "core/engine/KVEngineCheckerDelegate.h"
#include "core/engine/setup/KVEngineSetup.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/LineBuffer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::core {

class KVEngineChecker {
 public:
  // The running program, for the version text ("Korvane v0.1.0 - ClamAV 1.4.6").
  struct Application {
    std::string executableName;
    std::string shortVersion;
  };

  // The time limits of the jobs' waits.
  struct Limits {
    std::chrono::milliseconds versionCheck{30000};      // clamscan -V
    std::chrono::milliseconds definitionsScan{600000};  // clamscan - (loading a full database takes a while)
    std::chrono::milliseconds daemonLaunch{180000};     // sbin/clamd until it has put itself in the background
    std::chrono::milliseconds daemonAnswer{30000};      // then until its socket answers
    std::chrono::milliseconds socketReply{2000};        // one exchange on the socket
    std::chrono::milliseconds daemonQuit{5000};         // QUIT (once sent), SIGTERM, SIGKILL, each waited this long
    // At quit, for a daemon launched by this program that has not written its
    // pid file yet (still starting): how long to look for it before leaving.
    std::chrono::milliseconds startingDaemonAtQuit{2000};
  };

  // The resource holding the oldest engine version the suite supports.
  static constexpr const char* kInstallerVersionResource = "clamavEngineInstaller_vers.txt";

  // delegate and mainThread are not owned and must outlive the checker.
  KVEngineChecker(KVEngineCheckerDelegate& delegate, RunLoop& mainThread, Application application);
  KVEngineChecker(KVEngineCheckerDelegate& delegate, RunLoop& mainThread, Application application, Limits limits);
  // Cancels, ends the running job's child, joins the worker. A quit asked for
  // and not yet done only sends our daemon SIGTERM: nothing is waited for.
  ~KVEngineChecker();
  KVEngineChecker(const KVEngineChecker&) = delete;
  KVEngineChecker& operator=(const KVEngineChecker&) = delete;

  // Starts the worker thread (once); it serves requests until cancel(), which
  // ends the running job's child. A cancelled job reports nothing.
  void start();
  void cancel();

  // This program scans through our daemon: it holds a share of it from the
  // moment it finds it (ClamdUsers). Whoever stops the daemon leaves it
  // running while another program holds a share.
  void setReliesOnClamd(bool relies) { reliesOnClamd_ = relies; }

  // Requests; each returns at once and is carried out after those before it.
  void startCheck();  // a check already waiting is not asked for twice
  void startClamd();
  void probeClamd();  // answered by clamdProbed
  void quitClamd();   // answered by clamdQuit; only our own daemon is stopped
  // Stops our daemon even while other programs rely on it (it no longer
  // answers any of them); nothing is reported.
  void stopHungClamd();
  // Sets up an engine folder (the per-user engine); answered by engineSetUp.
  void setUpEngine(KVEngineSetup::Options options);

  // Whether a daemon of ours runs: the one our pid file names, or whatever
  // answers on our socket. Other clamd processes (a clamdscan, another user's
  // daemon, the system's) neither count nor delay a start.
  bool clamdRunning();
  // The daemon we rely on (found by its pid file after a start or a probe) is
  // still that process.
  bool ownClamdRunning() const;
  std::optional<KVClamdProcess> ownClamd() const;
  // The daemon that serves now was started by this checker (not found running).
  bool launchedClamd() const { return launchedClamd_; }

  // Blocking exchanges (bounded by Limits::socketReply), for the worker and
  // for callers off the main thread.
  bool clamdResponding();
  // PING on socket, answered PONG within the reply limit; says nothing on failure.
  bool answersPing(const std::string& socket) const;
  // One exchange on the daemon's socket: the four letters and a NUL byte, then
  // a reply read with a bounded wait and discarded. True when the connection
  // and the write succeeded.
  bool talkToClamdWithCommand(std::string_view command);
  void discernClamdSocketLocation();

  std::string versionString() const;
  bool dbNeedsUpdated() const;
  bool engineNeedsUpdated() const;
  bool engineFound() const;
  std::optional<std::string> clamdSocket() const;

 private:
  void runCheck();
  // The engine's own answer on its definitions: a scan of an empty input.
  KVDefinitions examineDefinitions(const std::string& enginePrefix, const std::string& versionLine, bool hasDatabase);
  void runClamd();
  // How clamd's launcher ended: by itself, or left while its daemon already
  // answers, or past Limits::daemonLaunch, or by cancel().
  enum class Launch { Ended, Answering, TimedOut, Cancelled };
  Launch waitForLauncher(process::ChildProcess& launcher);
  void runProbe();
  bool stopOwnDaemon(bool evenIfShared = false);
  // SIGTERM to our daemon, not waited for; one not known yet is looked for
  // as long as lookFor (a daemon still starting writes its pid file late).
  void signalOwnDaemon(std::chrono::milliseconds lookFor = {});
  // Another program still holds a share of daemon (said in the system log).
  bool othersRelyOn(const KVClamdProcess& daemon);
  std::optional<KVClamdProcess> ownClamdToStop();
  std::optional<KVClamdProcess> refreshOwnClamd();
  bool waitUntilGone(const KVClamdProcess& daemon, std::chrono::milliseconds limit) const;
  // Waits for the job's child (within limit), which cancel() ends; none when
  // the job was cancelled, else how the child ended.
  std::optional<process::ExitStatus> waitForJobChild(process::ChildProcess& child, std::chrono::milliseconds limit,
                                                     const process::ChildProcess::ChunkHandler& onOutput = {},
                                                     const process::ChildProcess::ChunkHandler& onError = {});
  void notifiedForStdOutput(std::string_view chunk);
  void notifiedForStdError(std::string_view chunk);
  void handleOutputLine(std::string_view line);
  void handleVersionLine(std::string_view line);
  void postToMain(void (KVEngineCheckerDelegate::*report)());
  std::string prefix() const;

  KVEngineCheckerDelegate& delegate_;
  RunLoop& mainThread_;
  const Application application_;
  const Limits limits_;

  // Guards the results below, which other threads read while a job runs.
  mutable std::mutex resultsMutex_;
  std::string versionString_;
  std::string versionLine_;  // the last version line as the engine printed it
  std::optional<std::string> clamdSocket_;
  std::string clamdSocketPrefix_;  // the prefix clamdSocket_ was read for
  bool engineFound_ = false;
  bool dbNeedsUpdated_ = false;
  bool engineNeedsUpdated_ = false;
  std::optional<KVClamdProcess> ownClamd_;

  std::atomic<bool> reliesOnClamd_{false};
  ClamdUsers users_;  // on the worker (and at destruction, after it)

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> checkWaiting_{false};
  std::atomic<bool> quitWaiting_{false};
  std::atomic<bool> launchedClamd_{false};
  threads::SerialWorker worker_;

  // The running `clamscan -V` or daemon start, while a job runs (cancel() ends it).
  std::mutex taskMutex_;
  process::ChildProcess* unixTask_ = nullptr;
  process::LineBuffer fhOutput_;
  bool versionLineSeenInThisCheck_ = false;
};

}  // namespace korvane::core
