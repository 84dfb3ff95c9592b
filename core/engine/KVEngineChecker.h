#pragma once
// Finds out whether the engine under the delegate's prefix is installed, which
// version it is, whether it has definitions and whether it is older than the
// oldest engine the suite supports; starts clamd, tells whether it runs and
// answers, and asks it to quit.
//
// The version check and the daemon start run on the checker's worker thread,
// one at a time; clamdRunning, clamdResponding, quitClamd and the socket
// exchange run on the caller's thread.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/engine/KVEngineCheckerDelegate.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/LineBuffer.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {

class KVEngineChecker {
 public:
  // The running program, for the version text ("Korvane v0.1.0 - ClamAV 1.4.6").
  struct Application {
    std::string executableName;
    std::string shortVersion;
  };

  // The resource holding the oldest engine version the suite supports.
  static constexpr const char* kInstallerVersionResource = "clamavEngineInstaller_vers.txt";

  // delegate and mainThread are not owned and must outlive the checker.
  KVEngineChecker(KVEngineCheckerDelegate& delegate, RunLoop& mainThread, Application application);
  ~KVEngineChecker();  // cancels, ends the running job's child, and joins the worker
  KVEngineChecker(const KVEngineChecker&) = delete;
  KVEngineChecker& operator=(const KVEngineChecker&) = delete;

  // Starts the worker thread (once); it serves requests until cancel(), which
  // ends the running job's child and waits for the job. A cancelled job reports nothing.
  void start();
  void cancel();

  // Request a job; blocks while another job runs, which is then followed by this one.
  void startCheck();
  void startClamd();

  bool clamdRunning() const;
  bool clamdResponding();
  void quitClamd();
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
  enum Method { kStartDaemon = 0, kCheckEngine = 1 };

  void main();
  void request(int method);
  void runCheck();
  void runClamd();
  // Waits for the job's child, which cancel() ends; false when the job was cancelled.
  bool waitForJobChild(process::ChildProcess& child, const process::ChildProcess::ChunkHandler& onOutput = {},
                       const process::ChildProcess::ChunkHandler& onError = {});
  void notifiedForStdOutput(std::string_view chunk);
  void notifiedForStdError(std::string_view chunk);
  void handleOutputLine(std::string_view line);
  void handleVersionLine(std::string_view line);
  void postToMain(void (KVEngineCheckerDelegate::*report)());

  KVEngineCheckerDelegate& delegate_;
  RunLoop& mainThread_;
  const Application application_;

  // Guards the results below, which other threads read while a job runs.
  mutable std::mutex resultsMutex_;
  std::string versionString_;
  std::optional<std::string> clamdSocket_;
  bool engineFound_ = false;
  bool dbNeedsUpdated_ = false;
  bool engineNeedsUpdated_ = false;

  // The request hand-over: lock_ is true while no request is pending.
  std::mutex conditionMutex_;
  std::condition_variable condition_;
  bool lock_ = true;
  int methodToRun_ = kCheckEngine;
  std::atomic<bool> cancelled_{false};
  std::thread worker_;

  // The running `clamscan -V` or daemon start, while a job runs (cancel() ends it).
  std::mutex taskMutex_;
  process::ChildProcess* unixTask_ = nullptr;
  process::LineBuffer fhOutput_;
  bool versionLineSeenInThisCheck_ = false;
};

}  // namespace korvane::core
