#pragma once
// Brings the engine's definitions up to date by running the engine's updater
// (bin/Updwrap where the engine has that wrapper, else bin/freshclam) on a
// worker thread of its own, turning its output into progress reports and
// passing on its exit status.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/FreshclamOutcome.h"
#include "core/update/KVUpdaterDelegate.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/LineBuffer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::core {

class KVUpdater {
 public:
  static constexpr const char* kSystemVersionFile = "/System/Library/CoreServices/SystemVersion.plist";
  // The status reported when the updater program cannot be started at all
  // (missing, not executable): what a shell reports for a command it cannot run.
  static constexpr int kCouldNotStart = 127;
  // An updater still running after this long is stopped (a download that
  // hangs must not keep "updating" for ever).
  static constexpr std::chrono::minutes kDefaultTimeLimit{30};

  // delegate and mainThread are not owned and must outlive the updater.
  // systemVersionFile: the property list whose "ProductVersion" decides the DNS fix.
  KVUpdater(KVUpdaterDelegate& delegate, RunLoop& mainThread, std::string systemVersionFile = kSystemVersionFile);
  // After a stop at destruction, how long the updater has before SIGKILL.
  static constexpr std::chrono::milliseconds kGraceOnQuit{3000};
  ~KVUpdater();  // cancels, terminates a running updater and joins the worker
  KVUpdater(const KVUpdater&) = delete;
  KVUpdater& operator=(const KVUpdater&) = delete;

  // Starts the worker thread (once); it serves requests until cancel().
  void start();
  // Ends the worker after the update in progress, which is asked to terminate.
  void cancel();

  // Requests an update. Never blocks: a request made while an update runs is
  // kept and served once that update has ended.
  void startUpdate();

  bool pause();  // toggles suspension of the running updater; answers paused()
  bool suspendUpdate();
  bool resumeUpdate();
  // Asks the running updater to terminate; during an update whose child has
  // not started yet, the child is terminated as soon as it has.
  void stop();

  bool paused() const { return paused_; }
  bool needsExit1FreshclamFlag() const { return needsExit1FreshclamFlag_; }
  bool delegateWantsUpdates() const { return delegateWantsUpdates_; }
  bool needsDNSfix() const { return needsDNSfix_; }

  void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

  // The updater's arguments, in their order; showProgress adds
  // "--show-progress" last (freshclam 0.103 and later print their download
  // progress only when asked to, and older ones do not know the option).
  static std::vector<std::string> arguments(bool logUpdates, const std::string& updateLogPath,
                                            bool needsExit1FreshclamFlag, bool needsDNSfix, bool showProgress = false);
  // Whether the engine of that short version takes "--show-progress".
  static bool engineShowsProgressOnRequest(const std::string& shortVersion);
  // The program to run under enginePath: bin/Updwrap when there is one, else bin/freshclam.
  static std::string program(const std::string& enginePath);

 private:
  void runUpdate();
  bool setUpPerUserEngine(const KVEngineSetup::Options& options, std::string& enginePath, std::string& logPath);
  void notifiedForStdOutput(std::string_view chunk);
  void notifiedForStdError(std::string_view chunk);
  void handleOutputLine(std::string_view line);
  void handleProgressPart(std::string_view part);
  void notifiedForComplete(const process::ExitStatus& status);
  void keepLine(std::string_view line);
  void sendAndWait(RunLoop::Task task);
  bool suspendLocked();  // with taskMutex_ held
  bool resumeLocked();

  KVUpdaterDelegate& delegate_;
  RunLoop& mainThread_;
  bool needsDNSfix_ = false;
  std::atomic<bool> needsExit1FreshclamFlag_{false};
  std::atomic<bool> delegateWantsUpdates_{false};
  std::atomic<bool> paused_{false};

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> updateWaiting_{false};  // one update asked for and not yet begun
  std::chrono::milliseconds timeLimit_ = kDefaultTimeLimit;
  threads::SerialWorker worker_;

  // The running updater, while an update runs; pause and stop act on it.
  std::mutex taskMutex_;
  process::ChildProcess* unixTask_ = nullptr;
  bool updateInProgress_ = false;  // from the request's start to its completion
  bool stopRequested_ = false;     // stop() during this update, perhaps before the child existed
  process::LineBuffer fhOutput_;
  process::LineBuffer fhError_;
  // What this run printed on both streams (the last lines), read for its outcome.
  std::vector<std::string> printed_;
  int lastPercent_ = -1;  // of the download in progress, so that only a change is sent
};

}  // namespace korvane::core
