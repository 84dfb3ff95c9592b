#pragma once
// An on-demand scan in the main application, from the command that starts
// it to the summary in the console: what is scanned, the progress in the
// status line, the progress bar and the application icon, detections into
// the infected list (quarantined at once when the scan says so), pause,
// continue and stop. The scanning itself is the core controller's.
//
// The engine reports every file it scans; the status line and the progress
// bar take the newest of those at most ten times a second, and the last one
// is always shown before the scan's end is.
//
// Main thread only. States come from the core controller's flags:
// idle, scanning, paused (scanning and paused), updating.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/infected/InfectedListController.h"
#include "app/logic/scan/ScanIconProgress.h"
#include "app/logic/views/CommandStates.h"
#include "app/logic/views/Console.h"
#include "app/logic/views/ProgressDisplay.h"
#include "app/logic/views/StatusLine.h"
#include "desktop/ports/ApplicationIcon.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/UserNotifications.h"
#include "platform/base/ScanOutcome.h"
#include "platform/process/ExitStatus.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

// Who asked for a scan: a control of the window (toolbar, menu, context
// menu), the controller itself (files handed over from outside), or nobody
// (the scan that follows a definitions update).
enum class ScanSender { Control, Controller, None };

class ScanFlow {
 public:
  // Ten a second reads as smooth; more repaints the status bar for names nobody can read.
  static constexpr std::chrono::milliseconds kDisplayInterval{100};
  // The notification kind of detections: each new one replaces the last on screen.
  static constexpr const char* kInfectionNotificationKind = "infection";

  struct Views {
    StatusLine& status;
    Console& console;
    ProgressDisplay& progress;
    CommandStates& commands;  // revalidated; the pause item follows the paused flag there
  };
  // What the flow uses of the rest of the application.
  struct Host {
    std::function<std::vector<std::string>()> selectedSourcePaths;  // in row order, "~" expanded
    std::function<void()> openAddPanel;                             // the source list's panel for adding places
    // Rotates the scan log if it has grown too large, beside the scan; runs
    // ready (on the main thread) once the log is there to be written.
    std::function<void(const std::string& path, std::function<void()> ready)> rotateLogFile;
    std::function<void()> updateDefs;                       // empties the console, starts the update
    std::function<void(bool scan)> setScanAfterDefsUpdate;  // at start-up: scan once the update has ended
    std::function<void()> stopProgressBar;                  // the progress bar at rest, standard icon
    std::string applicationVersion;                         // the short version string
    // Why no scan may start now (no usable engine or definitions), or none.
    std::function<std::optional<std::string>()> scanRefusedBecause;
  };
  struct Services {
    desktop::SystemFeedback* feedback = nullptr;  // beep, attention, completion sound
    desktop::ApplicationIcon* icon = nullptr;
    desktop::UserNotifications* notifications = nullptr;  // none: the core controller's notifier
  };

  ScanFlow(core::KVUtils& utils, RunLoop& mainThread, Views views, Host host, Services services,
           InfectedListController& infected);
  ~ScanFlow();
  ScanFlow(const ScanFlow&) = delete;
  ScanFlow& operator=(const ScanFlow&) = delete;

  // ---- commands ----
  void startScan(ScanSender sender, bool altHeld = false);
  // Files from outside (opened with the program, dropped, handed over).
  // Ignored while a scan runs; held while the program starts up or updates.
  void openFiles(const std::vector<std::string>& paths, bool startingUp);
  void pauseCurrentProcess();
  void stopProcess();
  void clearConsole();

  // ---- the core controller's callbacks ----
  void scanStarted();
  // How the scan ended, as the engine's report decided it; the console, the
  // status line and the notification say that and nothing else.
  void scanFinishedWithOutcome(const outcome::ScanOutcome& result);
  void scanCrashed(const std::string& name, const std::string& reason);
  void infectionFound(const std::string& infectionName, const std::string& path);
  void updateProgressBarWithCountOfFilesScannedSoFar(std::uint64_t count);
  void updateProgressWithMessage(const std::string& message);
  void fileCounterReturned(std::int32_t total, std::uint64_t forCount);

  // ---- state ----
  // Asked for, waiting for the scan log's rotation (counts as scanning for the commands).
  bool scanStarting() const { return scanStarting_; }
  bool scanActive() const;  // starting, scanning or paused
  const std::optional<std::vector<std::string>>& draggedFiles() const { return draggedFiles_; }
  // Files handed over while starting up or updating, scanned when that has ended.
  void scanDraggedFiles();
  // Files handed over that will not be scanned (no definitions); they are forgotten.
  void forgetDraggedFiles() { draggedFiles_.reset(); }
  const std::vector<std::string>& pathsToScan() const { return pathsToScan_; }
  std::uint64_t scannedFileCount() const { return scannedFileCount_; }
  std::uint64_t infectedFileCount() const { return infectedFileCount_; }
  double progressBarMaxValue() const { return progressBarMaxValue_; }
  const ScanIconProgress& icon() const { return icon_; }
  // Quitting: nothing more is started.
  void shutDown() { shutDown_ = true; }

  // The status-line text for how a scan ended.
  static std::string statusTextFor(const outcome::ScanOutcome& result);

 private:
  void determineWhatToScan();
  void showProgressSoon();
  void showProgressNow();
  void endOfScanDisplay();
  void writeSummary(const outcome::ScanOutcome& result);
  void writeVerdict(const outcome::ScanOutcome& result);
  void notify(const std::optional<std::string>& title, const std::string& message, const char* kind);
  void playCompletionSound();

  core::KVUtils& utils_;
  RunLoop& mainThread_;
  Views views_;
  Host host_;
  Services services_;
  InfectedListController& infected_;

  std::optional<std::vector<std::string>> draggedFiles_;
  std::string refusedAtStart_;  // handed files refused, said again once the scan has begun
  std::vector<std::string> pathsToScan_;
  std::uint64_t scannedFileCount_ = 0;
  std::uint64_t infectedFileCount_ = 0;
  double progressBarMaxValue_ = 100.0;
  bool countKnown_ = false;
  std::uint64_t countNumber_ = 0;
  bool beepNbounce_ = false;
  bool updateDockIcon_ = false;
  bool scanStarting_ = false;
  bool shutDown_ = false;
  bool stopWhileStarting_ = false;
  ScanIconProgress icon_;

  // What waits to be shown (the newest of each), and the timer that shows it.
  std::optional<std::string> pendingMessage_;
  bool pendingCount_ = false;
  bool pendingBadge_ = false;
  RunLoop::TimerId displayTimer_ = 0;
};

}  // namespace korvane::app
