#pragma once
// The main application's controller: the core controller's delegate and the
// entry point of every command of the main window. It owns the core
// controller and hands each duty to a collaborator (start-up and sheets,
// definitions-update display, the source list) that reaches the screen only
// through the views given to it.
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/prefs/DomainStore.h"
#include "app/logic/AppLifecycle.h"
#include "app/logic/commands/CommandContext.h"
#include "app/logic/commands/WindowCommands.h"
#include "app/logic/infected/InfectedListController.h"
#include "app/logic/logs/LogCommands.h"
#include "app/logic/scan/ScanFlow.h"
#include "app/logic/preferences/PrefsController.h"
#include "app/logic/schedule/ScheduleController.h"
#include "app/logic/sentry/SentryControl.h"
#include "app/logic/sources/SourceListController.h"
#include "app/logic/startup/ApplicationUpdateCheck.h"
#include "app/logic/startup/EngineSetup.h"
#include "app/logic/startup/StartupGate.h"
#include "app/logic/startup/UpgradeWatch.h"
#include "app/logic/update/ApplicationUpdates.h"
#include "app/logic/update/UpdateDisplay.h"
#include "core/controller/KVUtils.h"
#include "core/controller/KVUtilsDelegate.h"
#include "desktop/ports/ApplicationIcon.h"
#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/UserNotifications.h"
#include "desktop/ports/Workspace.h"

namespace korvane::app {

class AppController final : public core::KVUtilsDelegate, private StartupActions {
 public:
  struct Views {
    SheetView& sheets;
    StatusLine& status;
    Console& console;
    ProgressDisplay& progress;
    CommandStates& commands;
    SourceTableView& sources;
    WindowCommands* window = nullptr;            // missing: the add panel and the path window are not shown
    InfectedTableView* infectedTable = nullptr;  // missing: no selection to clear, no clipboard
  };
  // Services of the desktop: workspace and feedback are required, the others may be
  // missing (tests, no session bus).
  struct Services {
    AppLifecycle* lifecycle = nullptr;
    desktop::Workspace* workspace = nullptr;
    desktop::SystemFeedback* feedback = nullptr;
    desktop::DistributedNotifications* notifications = nullptr;
    SystemPackages* systemPackages = nullptr;
    std::string engineInstaller;  // empty: the suite's own
    ApplicationUpdateCheck* updateCheck = nullptr;
    std::string instructionsPage;  // the shipped page on installing an engine
    std::string donationPage;
    std::string helpPage;  // the shipped help, opened by showHelp
    std::string sentryExecutable = SentryControl::kSentryExecutable;
    // The scan's icon, its notifications and the mail question; each may be missing.
    desktop::ApplicationIcon* icon = nullptr;
    desktop::UserNotifications* userNotifications = nullptr;
    core::KVAlertPresenter* alerts = nullptr;
    std::string applicationVersion;
    std::function<std::tm()> localTime;                              // none: the clock (quarantine names)
    std::function<fs::TrashResult(const std::string&)> moveToTrash;  // none: the freedesktop Trash
    LoginItem* loginItem = nullptr;                                  // the monitor's login item
    std::string regexTutorialPage;                                   // linked from the exclusions pane
    ScheduleController::Settings schedule;                           // an empty unit folder: the core's launchAgentsDir
  };

  AppController(RunLoop& mainThread, core::KVUtils::Environment environment, std::int64_t buildNumber, Views views,
                Services services);
  ~AppController() override;

  // ---- launching ----
  void applicationWillFinishLaunching(bool altHeld);
  void applicationDidFinishLaunching();
  void getUrl(const std::string& url);
  void openFiles(const std::vector<std::string>& paths);  // held until start-up has passed

  // ---- commands ----
  void checkEngine();
  void updateDefs();
  void stopProcess();
  void openScanLog(bool altHeld) { logs_->openScanLog(altHeld); }
  void openUpdateLog() { logs_->openUpdateLog(); }
  void openQuarantine();
  // Starts the monitor, or stops it when it runs.
  void toggleSentry();
  // The preferences window: open (on the saved values), save, cancel.
  void savePrefs() { prefs_->savePrefs(); }
  void revertPrefs() { prefs_->revertPrefs(); }
  // SIGTERM, SIGINT, the window closed: stop what runs, save, end.
  void terminate();

  // ---- the commands of the menus and the toolbar (performCommand) ----
  // What their enabling rules read now; the window adds what its focus shows.
  CommandContext commandContext() const;
  // Start Scan: the selection, or the add panel when nothing is selected; Alt: update first.
  void startScan(CommandSender sender) { scan_->startScan(ScanSender::Control, sender.altHeld); }
  void startScanFromCM(CommandSender sender) { startScan(sender); }
  void pauseCurrentProcess() { scan_->pauseCurrentProcess(); }
  void open();
  void removeFromSourceList();
  void showSourceItemPath();
  void revealSourceInFinder();
  void quarantineFile() { infected_->quarantineFile(); }
  void deleteFile() { infected_->deleteFile(); }
  void putBack() { infected_->putBack(); }
  void revealInFinder() { infected_->revealInFinder(); }
  void showInfectedPath() { infected_->showInfectedPath(); }
  void hideFloatingPathWindow() { infected_->hideFloatingPathWindow(); }
  void excludeFilesFromFutureScans() { infected_->excludeFilesFromFutureScans(); }
  void removeSelectedFromInfectedList() { infected_->removeSelectedFromInfectedList(); }
  void clearInfectedList() { infected_->clearInfectedList(); }
  void clearConsole() { scan_->clearConsole(); }
  // The infected list's selection (list rows, in the order selected) and its Copy.
  void infectedSelectionChanged(std::vector<std::size_t> rows) { infected_->selectionChanged(std::move(rows)); }
  void copy() { infected_->copy(); }
  void openPrefs();
  void openSentry();
  void stopSentry();
  void showHelp();
  // A check for a new version of the application whose result is always said.
  void checkForUpdates() { appUpdates_->checkForUpdates(); }

  // The check for a new version of the application (it reads the preferences, so it comes after).
  void setApplicationUpdateCheck(ApplicationUpdateCheck* check) {
    services_.updateCheck = check;
    appUpdates_->setCheck(check);
  }
  // The save of an exclusion made from the infected list; unless one is set,
  // the preferences' own save without the window (commit and side effects).
  void setSavePrefs(std::function<prefs::CommitError()> save) { savePrefs_ = std::move(save); }
  core::KVUtils& utils() { return *utils_; }
  StartupGate& startup() { return *startup_; }
  UpdateDisplay& updates() { return *updates_; }
  ApplicationUpdates& applicationUpdates() { return *appUpdates_; }
  EngineSetup& engineSetup() { return *engineSetup_; }
  SourceListController& sources() { return *sources_; }
  LogCommands& logs() { return *logs_; }
  SentryControl& sentry() { return *sentry_; }
  ScanFlow& scan() { return *scan_; }
  InfectedListController& infected() { return *infected_; }
  PrefsController& prefs() { return *prefs_; }
  ScheduleController& schedule() { return *schedule_; }
  // A scan was asked for and waits for the rotation of its log.
  bool scanStarting() const { return scan_->scanStarting(); }
  bool startingUp() const { return startup_->startingUp(); }
  const std::optional<std::vector<std::string>>& draggedFiles() const { return scan_->draggedFiles(); }

  // ---- KVUtilsDelegate ----
  void scanStarted() override;
  void scanFinishedWithStatus(const process::ExitStatus& status) override;
  void scanFinishedWithOutcome(const outcome::ScanOutcome& result) override;
  void scanCrashed(const std::string& name, const std::string& reason) override;
  void infectionFound(const std::string& infectionName, const std::string& inFile) override;
  void appendToConsole(const std::string& text) override;
  void updateProgressBarWithCountOfFilesScannedSoFar(std::uint64_t count) override;
  void fileCounterReturned(std::int32_t total, std::uint64_t forCount) override;
  void engineNotFound() override;
  void engineFoundWithVersionString(const std::string& version) override;
  void needToUpdateDB() override;
  void needToUpdateEngineDisplayVersionString(const std::string& version) override;
  void updateStarted() override;
  void updateDeclined() override;
  void updateFinishedWithStatus(const process::ExitStatus& status) override;
  void updateProgressWithMessage(const std::string& message) override;
  void updateProgressWithPercentDone(double percent) override;
  bool useClamd() override { return false; }
  bool wantScanStatusUpdates() override { return true; }
  bool wantUpdatePercentages() override { return true; }

 private:
  // ---- StartupActions ----
  void finishLaunchingSetup() override;
  void updateDefinitions() override { updateDefs(); }
  void installEngine() override;
  void installSystemPackages() override;
  void engineSetupEnded(const EngineSetup::Outcome& outcome);
  void openInstructionsThenQuit() override;
  void openOfflineInstructions() override;
  void openDonationPage() override;
  void launchSentry() override;
  void relaunchForNewVersion() override;
  void checkForApplicationUpdate() override;
  std::vector<FeedParameter> applicationUpdateParameters();
  bool hasDraggedFiles() const override { return scan_->draggedFiles().has_value(); }
  void scanDraggedFiles() override;
  void scanAfterDefinitionsUpdate() override;
  void dropDraggedFiles() override;
  void dropWaitingScan() override;
  void scanWithoutUpdate() override;
  // The status line after an engine check: a failed update's reason first, then the engine and its definitions.
  std::string engineStatus(const std::string& version) const;
  void quit() override;
  void beep() override;

  RunLoop& mainThread_;
  Views views_;
  Services services_;
  std::unique_ptr<core::KVUtils> utils_;
  std::unique_ptr<StartupGate> startup_;
  std::unique_ptr<UpdateDisplay> updates_;
  std::unique_ptr<ApplicationUpdates> appUpdates_;
  std::unique_ptr<SourceListController> sources_;
  std::unique_ptr<desktop::LogOpener> opener_;
  std::unique_ptr<LogCommands> logs_;
  std::unique_ptr<SentryControl> sentry_;
  std::unique_ptr<UpgradeWatch> upgradeWatch_;
  std::unique_ptr<InfectedListController> infected_;
  std::unique_ptr<ScanFlow> scan_;
  std::unique_ptr<ScheduleController> schedule_;
  std::unique_ptr<PrefsController> prefs_;
  std::unique_ptr<EngineSetup> engineSetup_;
  std::vector<std::string> missingPackages_;
  bool terminating_ = false;
  std::function<prefs::CommitError()> savePrefs_;
};

}  // namespace korvane::app
