#include "app/logic/scan/ScanFlow.h"

#include <utility>

#include "core/controller/KVUtils.h"
#include "core/infected/InfectedList.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/EngineReport.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/base/VisibleText.h"

namespace korvane::app {
namespace keys = core::keys;

ScanFlow::ScanFlow(core::KVUtils& utils, RunLoop& mainThread, Views views, Host host, Services services,
                   InfectedListController& infected)
    : utils_(utils),
      mainThread_(mainThread),
      views_(views),
      host_(std::move(host)),
      services_(services),
      infected_(infected),
      icon_(services.icon) {}

ScanFlow::~ScanFlow() {
  if (displayTimer_ != 0) mainThread_.cancel(displayTimer_);
}

bool ScanFlow::scanActive() const { return scanStarting_ || utils_.scanning(); }

// ---- commands ----

void ScanFlow::determineWhatToScan() {
  if (draggedFiles_ && !draggedFiles_->empty()) {
    pathsToScan_ = *draggedFiles_;
  } else {
    pathsToScan_ = host_.selectedSourcePaths ? host_.selectedSourcePaths() : std::vector<std::string>();
  }
}

void ScanFlow::startScan(ScanSender sender, bool altHeld) {
  // Start Scan is disabled in every other state; a late request does nothing.
  if (shutDown_ || scanActive() || utils_.updating()) return;
  // Every control ends here: without an engine that can scan, nothing may
  // look as if it had been scanned. Alt asks for the update that may cure it.
  if (!altHeld && host_.scanRefusedBecause) {
    if (const auto why = host_.scanRefusedBecause()) {
      const std::string text = strings::format("SCAN_REFUSED", {*why});
      views_.status.setStatus(text);
      views_.console.appendToConsole(text + "\n");
      if (services_.feedback) services_.feedback->beep();
      if (host_.setScanAfterDefsUpdate) host_.setScanAfterDefsUpdate(false);
      draggedFiles_.reset();
      return;
    }
  }
  if (!altHeld) {
    determineWhatToScan();
    if (pathsToScan_.empty()) {
      // Nothing chosen: a command offers the panel for adding places. Asked
      // before the progress bar starts moving, which nothing would stop.
      if (host_.setScanAfterDefsUpdate) host_.setScanAfterDefsUpdate(false);
      if (sender != ScanSender::Controller && host_.openAddPanel) host_.openAddPanel();
      draggedFiles_.reset();
      return;
    }
  }

  beepNbounce_ = utils_.preferences().boolForKey(keys::kAlertOnDetect);
  updateDockIcon_ = utils_.preferences().boolForKey(keys::kUpdateDockIcon);
  icon_.begin(updateDockIcon_);
  progressBarMaxValue_ = ScanIconProgress::kTotalBeforeCount;
  countKnown_ = false;
  utils_.determineQuarantineSettings();
  utils_.determineWhatToExcludeFromThisScan();

  if (altHeld) {
    // Update first; once the update and the engine check after it have
    // passed, start-up calls startScan again, which prepares afresh.
    if (host_.setScanAfterDefsUpdate) host_.setScanAfterDefsUpdate(true);
    if (host_.updateDefs) host_.updateDefs();
    return;
  }
  if (host_.setScanAfterDefsUpdate) host_.setScanAfterDefsUpdate(false);

  views_.progress.setProgress(ProgressState{0, progressBarMaxValue_, 0, true, true});
  countNumber_ = utils_.countFiles(pathsToScan_);
  scanStarting_ = true;
  stopWhileStarting_ = false;
  views_.commands.revalidateCommands();
  // Until the scanner reports the start, the scan counts as starting: the
  // commands stay disabled and files handed over are not taken meanwhile.
  const auto hand = [this, paths = pathsToScan_] {
    if (shutDown_) {
      scanStarting_ = false;
      return;
    }
    if (stopWhileStarting_ || utils_.theScanner() == nullptr) {
      scanStarting_ = false;
      stopWhileStarting_ = false;
      draggedFiles_.reset();
      views_.status.setStatus(strings::text("SCAN_STOPPED"));
      if (host_.stopProgressBar) host_.stopProgressBar();
      views_.commands.revalidateCommands();
      return;
    }
    utils_.scanFiles(paths);
  };
  if (host_.rotateLogFile)
    host_.rotateLogFile(utils_.pathToScanLog(), hand);
  else
    hand();
}

void ScanFlow::openFiles(const std::vector<std::string>& handed, bool startingUp) {
  // Files arrive from the session bus, drops and the command line alike. A
  // NUL byte would make the engine read a shorter path: another file.
  std::vector<std::string> paths;
  std::string refused;
  for (const std::string& path : handed) {
    if (path.find('\0') == std::string::npos)
      paths.push_back(path);
    else
      refused += text::format("%@ is not scanned: its name holds a NUL byte.\n", {text::visibleText(path)});
  }
  if (!refused.empty()) views_.console.appendToConsole(refused);
  if (paths.empty()) return;
  if (scanActive()) {
    systemlog::write("files handed over while a scan runs are not scanned");
    return;
  }
  // The scan's start clears the console; the refusals are said again after it.
  refusedAtStart_ += refused;
  // While the program starts up or the definitions are updated, files
  // handed over meanwhile are all scanned once that has ended.
  const bool held = startingUp || utils_.updating();
  if (held && draggedFiles_) {
    draggedFiles_->insert(draggedFiles_->end(), paths.begin(), paths.end());
  } else {
    draggedFiles_ = paths;
  }
  if (held) return;
  startScan(ScanSender::Controller);
}

void ScanFlow::scanDraggedFiles() {
  if (!draggedFiles_ || scanActive() || utils_.updating()) return;
  startScan(ScanSender::Controller);
}

void ScanFlow::pauseCurrentProcess() {
  if (!utils_.scanning()) return;
  utils_.pauseResume();
  const bool paused = utils_.paused();
  views_.console.appendToConsole(strings::text(paused ? "PAUSED" : "CONTINUING"));
  views_.commands.revalidateCommands();
}

void ScanFlow::stopProcess() {
  views_.console.appendToConsole(strings::text("STOPPING"));
  if (scanStarting_ && !utils_.scanning()) stopWhileStarting_ = true;
  utils_.stop();
}

void ScanFlow::clearConsole() {
  views_.console.clearConsole();
  views_.status.setStatus("");
  icon_.end();
}

// ---- the core controller's callbacks ----

void ScanFlow::scanStarted() {
  scanStarting_ = false;
  utils_.setScanning(true);
  scannedFileCount_ = 0;
  infectedFileCount_ = 0;
  pendingMessage_.reset();
  pendingCount_ = false;
  pendingBadge_ = false;
  clearConsole();
  infected_.clearInfectedList();
  views_.console.appendToConsole(strings::text("SCAN_STARTING"));
  if (!refusedAtStart_.empty()) views_.console.appendToConsole(std::exchange(refusedAtStart_, std::string()));
  views_.status.setStatus(strings::text("SCAN_STARTING2"));
  views_.commands.revalidateCommands();
  if (stopWhileStarting_) {
    // Stopped after it was handed to the scanner and before it began.
    stopWhileStarting_ = false;
    utils_.stop();
  }
}

void ScanFlow::fileCounterReturned(std::int32_t total, std::uint64_t forCount) {
  if (forCount != countNumber_) return;  // a count that a stop cut short, of an earlier scan
  progressBarMaxValue_ = total;
  icon_.setTotal(total);
  countKnown_ = true;
  if (!utils_.scanning()) {
    if (scanStarting_) views_.progress.setProgress(ProgressState{0, progressBarMaxValue_, 0, false, true});
    return;
  }
  pendingCount_ = true;
  showProgressSoon();
}

void ScanFlow::updateProgressBarWithCountOfFilesScannedSoFar(std::uint64_t count) {
  scannedFileCount_ = count;
  pendingCount_ = true;
  showProgressSoon();
}

void ScanFlow::updateProgressWithMessage(const std::string& message) {
  pendingMessage_ = message;
  showProgressSoon();
}

void ScanFlow::showProgressSoon() {
  if (displayTimer_ != 0) return;
  displayTimer_ = mainThread_.startTimer(kDisplayInterval, [this] {
    displayTimer_ = 0;
    showProgressNow();
  });
}

void ScanFlow::showProgressNow() {
  if (displayTimer_ != 0) {
    mainThread_.cancel(displayTimer_);
    displayTimer_ = 0;
  }
  if (pendingMessage_) {
    views_.status.setStatus(*pendingMessage_);
    pendingMessage_.reset();
  }
  if (pendingCount_) {
    pendingCount_ = false;
    views_.progress.setProgress(
        ProgressState{0, progressBarMaxValue_, static_cast<double>(scannedFileCount_), !countKnown_, true});
    icon_.showCount(scannedFileCount_);
  }
  if (pendingBadge_) {
    pendingBadge_ = false;
    infected_.showBadge(static_cast<std::int64_t>(infectedFileCount_));
  }
}

void ScanFlow::infectionFound(const std::string& infectionName, const std::string& path) {
  if (infected_.recordDetection(path, infectionName)) ++infectedFileCount_;
  if (utils_.quarantineFiles() && !utils_.checkIfPathLooksLikeEmail(path)) infected_.quarantineDetection(path);
  // The badge goes out with the progress: a burst of detections sends one count, not one a file.
  pendingBadge_ = true;
  showProgressSoon();
  if (beepNbounce_ && services_.feedback) {
    services_.feedback->beep();
    services_.feedback->requestAttention();
  }
  notify(std::string("Infection Found!"),
         text::format("%@ infected with %@", {text::visibleText(core::lastPathComponent(path)), infectionName}),
         kInfectionNotificationKind);
}

std::string ScanFlow::statusTextFor(const outcome::ScanOutcome& result) {
  using outcome::Verdict;
  switch (result.verdict) {
    case Verdict::Clean:
    case Verdict::Infected: return strings::text("SCAN_COMPLETE");
    case Verdict::Incomplete:
      return strings::format("SCAN_PARTLY_DONE", {static_cast<unsigned long long>(result.unscannedItems)});
    case Verdict::NotScanned: return strings::text("SCAN_NOT_DONE");
    case Verdict::Stopped: return strings::text("SCAN_STOPPED");
    case Verdict::Crashed: return strings::format("SCAN_CRASHED", {result.status.code});
  }
  return strings::text("SCAN_NOT_DONE");
}

void ScanFlow::scanFinishedWithOutcome(const outcome::ScanOutcome& result) {
  using outcome::Verdict;
  showProgressNow();  // the last count reaches the screen before the end does
  const std::string statusText = statusTextFor(result);
  views_.status.setStatus(statusText);
  if (result.verdict != Verdict::Stopped) {
    notify(std::nullopt, result.problem.empty() ? statusText : statusText + " " + result.problem, "");
  }

  if (utils_.preferences().boolForKey(keys::kAlertOnCompletion)) playCompletionSound();

  // A summary speaks for the whole of what was asked: a stopped, crashed or
  // refused run has none, only what it did.
  const bool whole = result.verdict == Verdict::Clean || result.verdict == Verdict::Infected ||
                     result.verdict == Verdict::Incomplete;
  if (whole && !utils_.preferences().boolForKey(keys::kSuppressSummary)) writeSummary(result);
  writeVerdict(result);
  endOfScanDisplay();
}

void ScanFlow::writeSummary(const outcome::ScanOutcome& result) {
  // The engine's own counts when it printed them.
  const auto scanned = result.countsFromSummary ? result.scannedFiles : scannedFileCount_;
  const auto infected = result.countsFromSummary ? result.infectedFiles : infectedFileCount_;
  views_.console.appendToConsole(strings::text("SUMMARY"));
  views_.console.appendToConsole(strings::format("SUMMARY_KORVANE_VERSION", {host_.applicationVersion}));
  views_.console.appendToConsole(strings::format("SUMMARY_ENGINE_VERSION", {utils_.engineShortVersionString()}));
  views_.console.appendToConsole(strings::format("SUMMARY_SCANNED_FILES", {static_cast<unsigned long long>(scanned)}));
  views_.console.appendToConsole(
      strings::format("SUMMARY_INFECTED_FILES", {static_cast<unsigned long long>(infected)}));
  if (result.unscannedItems > 0) {
    views_.console.appendToConsole(
        strings::format("SUMMARY_UNSCANNED_ITEMS", {static_cast<unsigned long long>(result.unscannedItems)}));
  }
}

void ScanFlow::writeVerdict(const outcome::ScanOutcome& result) {
  using outcome::Verdict;
  const auto problemLine = [&] {
    if (!result.problem.empty()) views_.console.appendToConsole(result.problem + "\n");
  };
  const auto unscannedLine = [&] {
    const auto count = static_cast<unsigned long long>(result.unscannedItems);
    if (utils_.logScans()) {
      views_.console.appendToConsole(strings::format("OUTCOME_INCOMPLETE", {count, utils_.pathToScanLog()}));
    } else {
      views_.console.appendToConsole(strings::format("OUTCOME_INCOMPLETE_NO_LOG", {count}));
    }
    problemLine();
  };
  switch (result.verdict) {
    case Verdict::Clean: views_.console.appendToConsole(strings::text("SCAN_CLEAN")); break;
    case Verdict::Infected:
      if (result.unscannedItems > 0) unscannedLine();
      views_.console.appendToConsole(strings::text(utils_.quarantineFiles() ? "SCAN_QUARANTINED" : "SCAN_LEFT_ALONE"));
      break;
    case Verdict::Incomplete: unscannedLine(); break;
    case Verdict::NotScanned:
      views_.console.appendToConsole(strings::format("OUTCOME_NOT_SCANNED", {result.problem}));
      break;
    case Verdict::Stopped:
      views_.console.appendToConsole(strings::format(
          "OUTCOME_STOPPED", {static_cast<unsigned long long>(std::max(scannedFileCount_, result.scannedFiles)),
                              static_cast<unsigned long long>(infectedFileCount_)}));
      break;
    case Verdict::Crashed: views_.console.appendToConsole(strings::format("OUTCOME_CRASHED", {result.problem})); break;
  }
}

void ScanFlow::scanCrashed(const std::string& name, const std::string& reason) {
  showProgressNow();
  views_.console.appendToConsole(text::format("Scanner: Caught %@: %@\n", {name, reason}));
  // The engine never ran: nothing was scanned, for the reason the failure gives.
  outcome::EngineReport report;
  report.addEngineFailure(strings::format("ENGINE_DID_NOT_RUN", {reason}));
  const outcome::ScanOutcome result = report.outcome({});
  views_.status.setStatus(statusTextFor(result));
  views_.console.appendToConsole(strings::format("OUTCOME_NOT_SCANNED", {result.problem}));
  notify(std::nullopt, statusTextFor(result) + " " + result.problem, "");
  endOfScanDisplay();
}

void ScanFlow::endOfScanDisplay() {
  scanStarting_ = false;
  stopWhileStarting_ = false;
  // Handed-over files are scanned once; the next Start Scan takes the selection.
  draggedFiles_.reset();
  pendingMessage_.reset();
  pendingCount_ = false;
  pendingBadge_ = false;
  if (host_.stopProgressBar) host_.stopProgressBar();
  icon_.end();
  utils_.setScanning(false);
  views_.commands.revalidateCommands();
}

void ScanFlow::notify(const std::optional<std::string>& title, const std::string& message, const char* kind) {
  if (services_.notifications) {
    if (!services_.notifications->canDeliver()) return;
    desktop::UserNotification notification;
    notification.title = title;
    notification.message = message;
    notification.kind = kind;
    services_.notifications->post(std::move(notification));
    return;
  }
  utils_.postToNotificationCenterWithTitle(title.value_or(std::string()), message);
}

void ScanFlow::playCompletionSound() {
  if (services_.feedback) services_.feedback->playCompletionSound();
}

}  // namespace korvane::app
