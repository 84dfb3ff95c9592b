/*
 * Joins the application's working parts and routes calls between them. Commands from the window
 * are passed to the part that does the work, such as the scan flow, the source list, the update
 * display or the sentry control. The engine utilities report back through the delegate methods at
 * the end, which pass each event to the scan flow, the update display or the startup gate and
 * revalidate the commands where the engine's state may have changed. Nearly every part refers to
 * utils_, so it is built first, and the destructor takes the parts down in a deliberate order.
 * Leaving goes through the lifecycle service, after the preferences are synced.
 */
#include "app/logic/AppController.h"

#include "platform/base/EngineReport.h"

#include <stdexcept>
#include <utility>

#include "app/logic/preferences/SystemProfile.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/PreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::app {

// Workspace and feedback are required. Others, such as the lifecycle and the notifications, may be
// null and are tested where they are used.
AppController::AppController(RunLoop& mainThread, core::KVUtils::Environment environment, std::int64_t buildNumber,
                             Views views, Services services)
    : mainThread_(mainThread), views_(views), services_(std::move(services)) {
  // Checked before anything is built, because the log opener dereferences both and later methods
  // use the workspace without testing it.
  if (services_.workspace == nullptr || services_.feedback == nullptr) {
    throw std::invalid_argument("the controller needs a workspace and system feedback");
  }
  // This object is handed out as delegate here, and as startup actions below, while most members
  // are still null. No callback may therefore arrive before the constructor has finished.
  utils_ = std::make_unique<core::KVUtils>(*this, mainThread_, std::move(environment));
  StartupActions& actions = *this;
  startup_ = std::make_unique<StartupGate>(*utils_, views_.sheets, views_.status, actions, buildNumber);
  updates_ = std::make_unique<UpdateDisplay>(*utils_, mainThread_, views_.status, views_.console, views_.progress,
                                             views_.commands);
  // The parameters are gathered through a callback when they are needed, so the current settings
  // count. It also lets the callback use prefs_, which is created only further down.
  appUpdates_ = std::make_unique<ApplicationUpdates>(
      mainThread_, utils_->preferences(), ApplicationUpdates::Views{views_.status, views_.console},
      [this] { return applicationUpdateParameters(); },
      [this](const std::string& text) { utils_->postToNotificationCenterWithTitle({}, text); });
  // The check may still be null at this point. One that needs the controller's own preferences can
  // only be supplied afterwards, through setApplicationUpdateCheck.
  appUpdates_->setCheck(services_.updateCheck);
  sources_ = std::make_unique<SourceListController>(*utils_, views_.sources, views_.console, mainThread_);
  opener_ = std::make_unique<desktop::LogOpener>(*services_.workspace, *services_.feedback,
                                                 [this](const desktop::LogOpenProblem& problem) {
                                                   // A log that is merely missing does not replace the
                                                   // status text; other problems do.
                                                   if (problem.kind != desktop::LogOpenProblem::Kind::Missing) {
                                                     views_.status.setStatus(problem.text());
                                                   }
                                                 });
  logs_ = std::make_unique<LogCommands>(*utils_, mainThread_, *opener_);
  engineSetup_ = std::make_unique<EngineSetup>(mainThread_, views_.console, services_.systemPackages,
                                               services_.engineInstaller);
  sentry_ = std::make_unique<SentryControl>(*utils_, mainThread_, services_.workspace, services_.notifications,
                                            services_.sentryExecutable);
  upgradeWatch_ = std::make_unique<UpgradeWatch>(mainThread_, [this] { startup_->offerRelaunch(); });
  // Settings supplied by the caller win. Only an empty unit folder and an unset report callback
  // are filled in, with the utilities' launch agents folder and the console.
  ScheduleController::Settings scheduleSettings = services_.schedule;
  if (scheduleSettings.unitFolder.empty()) scheduleSettings.unitFolder = utils_->launchAgentsDir();
  if (!scheduleSettings.report)
    scheduleSettings.report = [this](const std::string& lines) { views_.console.appendToConsole(lines); };
  schedule_ = std::make_unique<ScheduleController>(utils_->preferences(), mainThread_, services_.alerts,
                                                   std::move(scheduleSettings));
  // Takes references to the logs, the sentry control and the schedule, so it must be created after
  // them and destroyed before them.
  prefs_ = std::make_unique<PrefsController>(PrefsController::Parts{
      *utils_, mainThread_, views_.console, *logs_, *sentry_, *schedule_, services_.loginItem, services_.workspace,
      services_.regexTutorialPage, [this] { appUpdates_->settingsSaved(); }});

  InfectedListController::Services infectedServices;
  infectedServices.alerts = services_.alerts;
  infectedServices.feedback = services_.feedback;
  infectedServices.workspace = services_.workspace;
  infectedServices.icon = services_.icon;
  infectedServices.localTime = services_.localTime;
  infectedServices.moveToTrash = services_.moveToTrash;
  infectedServices.mainThread = &mainThread_;
  infectedServices.movesEnded = [this] { views_.commands.revalidateCommands(); };
  // savePrefs_ is tested on each call, so a hook installed after construction still takes effect.
  // Without one, the preferences are saved with no window involved.
  infectedServices.savePrefs = [this] {
    if (savePrefs_) return savePrefs_();
    return prefs_->savePrefsWithoutWindow();
  };
  // Comes before the scan flow, which keeps a reference to the infected list.
  infected_ = std::make_unique<InfectedListController>(*utils_, views_.infectedTable, views_.window, views_.console,
                                                       std::move(infectedServices));
  // These callbacks are the scan flow's way to the other parts. They look the members up when
  // called, so the rows, the paths and the engine state are current.
  ScanFlow::Host host;
  host.selectedSourcePaths = [this] { return sources_->pathsOfRows(sources_->selectedRows()); };
  host.openAddPanel = [this] { open(); };
  host.rotateLogFile = [this](const std::string& path, std::function<void()> done) {
    logs_->rotateLogFile(path, std::move(done));
  };
  host.updateDefs = [this] { updateDefs(); };
  host.setScanAfterDefsUpdate = [this](bool scan) { startup_->setScanImmediatelyAfterDefsUpdate(scan); };
  host.stopProgressBar = [this] { updates_->stopProgressBar(); };
  host.applicationVersion = services_.applicationVersion;
  // An empty result lets the scan go ahead; a text refuses it and says why.
  host.scanRefusedBecause = [this]() -> std::optional<std::string> {
    if (startup_->engineUsable()) return std::nullopt;
    return startup_->whyEngineUnusable();
  };
  ScanFlow::Services scanServices{services_.feedback, services_.icon, services_.userNotifications};
  scan_ = std::make_unique<ScanFlow>(*utils_, mainThread_,
                                     ScanFlow::Views{views_.status, views_.console, views_.progress, views_.commands},
                                     std::move(host), scanServices, *infected_);
  // Loading comes last, when every part that might react to the sources exists.
  views_.status.setStatus("");
  sources_->load();
}

// The observers go first, because the notification callback captures this object and uses prefs_.
AppController::~AppController() {
  if (services_.notifications) services_.notifications->removeAllObservers();
  // The workers go before the collaborators they report to.
  if (scan_) scan_->shutDown();
  appUpdates_.reset();  // it reads the store that utils_ owns
  // Released before the schedule, the sentry control and the logs, to all of which it holds
  // references.
  prefs_.reset();
  schedule_.reset();
  upgradeWatch_.reset();
  sentry_.reset();
  sources_.reset();  // its last commit is written before the store goes
  engineSetup_.reset();
  logs_.reset();
  // The scan flow was shut down at the start but is destroyed only after utils_, so a delegate
  // call made while utils_ goes still finds it. The infected list follows the scan flow, which
  // refers to it.
  utils_.reset();
  scan_.reset();
  infected_.reset();
}

// ---- launching ----

void AppController::applicationWillFinishLaunching(bool altHeld) { startup_->applicationWillFinishLaunching(altHeld); }

void AppController::applicationDidFinishLaunching() { startup_->applicationDidFinishLaunching(); }

void AppController::getUrl(const std::string& url) { startup_->getUrl(url); }

// The startup state travels with the files, so the scan flow can treat files that arrive during
// launch differently from later ones.
void AppController::openFiles(const std::vector<std::string>& paths) { scan_->openFiles(paths, startingUp()); }

// The observer captures this object, so both quit() and the destructor remove it again.
void AppController::finishLaunchingSetup() {
  utils_->setup();
  if (services_.notifications) {
    services_.notifications->observe(desktop::notification_names::kShouldOpenPrefs,
                                     [this](const std::string&, const std::string&) { prefs_->openPrefsFromSentry(); });
  }
}

void AppController::checkForApplicationUpdate() {
  appUpdates_->checkForUpdates([this](bool found) { startup_->applicationUpdateCheckEnded(found); });
}

// Builds the list afresh for each request. With beta updates on and the profile not permitted it
// holds exactly one entry; with both off it is empty. The beta entry precedes the profile.
std::vector<FeedParameter> AppController::applicationUpdateParameters() {
  std::vector<FeedParameter> parameters;
  if (startup_->enableBetaUpdates()) {
    systemlog::write("include beta");
    parameters.push_back(FeedParameter{"beta", "true", "Enable beta updates", "Yes"});
  }
  // The system profile goes only with the user's leave (off by default).
  if (utils_->preferences().boolForKey(system_profile::kSendSystemProfileKey)) {
    const auto& profile = prefs_->systemProfileInformationArray(true);
    parameters.insert(parameters.end(), profile.begin(), profile.end());
  }
  return parameters;
}

// ---- commands ----

void AppController::checkEngine() { utils_->checkEngine(); }

// The console is cleared first, so that it shows only what belongs to this update.
void AppController::updateDefs() {
  views_.console.clearConsole();
  utils_->updateDefs();
}

void AppController::stopProcess() { scan_->stopProcess(); }

// The decision waits for a fresh reading, because the sentry may have started or stopped since its
// state was last known.
void AppController::toggleSentry() {
  sentry_->refresh([this](bool running) {
    if (running)
      sentry_->stopSentry();
    else
      sentry_->openSentry();
  });
}

// Closing the window, a signal and quit() can all lead here, so only the first call does anything.
// The scan flow is shut down before the running engine is stopped, and the preferences are synced
// before the lifecycle ends the event loop. Without a lifecycle, the method stops after the sync.
void AppController::terminate() {
  if (terminating_) return;
  terminating_ = true;
  scan_->shutDown();
  if (utils_->scanning() || utils_->updating()) utils_->stop();
  utils_->syncPrefs();
  if (services_.lifecycle) services_.lifecycle->quit();
}

// Differs from terminate() in dropping the observers at once, so that no notification can open the
// preferences while the application is leaving.
void AppController::quit() {
  if (services_.notifications) services_.notifications->removeAllObservers();
  terminate();
}

void AppController::beep() {
  if (services_.feedback) services_.feedback->beep();
}

void AppController::installEngine() {
  engineSetup_->run([this](const EngineSetup::Outcome& outcome) { engineSetupEnded(outcome); });
}

// Uses the packages remembered from the last set-up that reported them missing. The result returns
// to the same handler, so a further missing package can be reported in turn.
void AppController::installSystemPackages() {
  engineSetup_->installPackagesThenRun(missingPackages_,
                                       [this](const EngineSetup::Outcome& outcome) { engineSetupEnded(outcome); });
}

// Sorts the result by two questions: whether the set-up is ready, and whether a usable engine is
// already known. If it needs packages while an engine works, the console gets the details, the
// status says the old engine is kept, and missingPackages_ stays untouched. Without a working
// engine, the startup gate takes over.
void AppController::engineSetupEnded(const EngineSetup::Outcome& outcome) {
  using Kind = EngineSetup::Outcome::Kind;
  // A set-up that did not lead to a new engine leaves a working one in use.
  if (outcome.kind != Kind::Ready && utils_->usableEngineKnown()) {
    if (outcome.kind == Kind::NeedsPackages) views_.console.appendToConsole(outcome.text + "\n");
    const std::string keeping = strings::text("ENGINE_SETUP_FAILED_KEEPING");
    views_.console.appendToConsole(keeping + "\n");
    views_.status.setStatus(keeping);
    return;
  }
  if (outcome.kind == Kind::NeedsPackages) {
    // Stored before the offer is made, because installSystemPackages() reads this list.
    missingPackages_ = outcome.packages;
    views_.console.appendToConsole(outcome.text + "\n");
    // With no package installer available there is nothing to offer, so the same text is reported
    // as the reason the engine is still missing.
    if (outcome.packageInstallerAvailable)
      startup_->offerPackages(outcome.text);
    else
      startup_->engineStillMissing(outcome.text);
    return;
  }
  if (outcome.kind == Kind::Failed) {
    startup_->engineStillMissing(outcome.text);
    return;
  }
  // The new engine is taken into use at once: found again from the first
  // candidate, the per-user engine, and checked.
  utils_->rediscoverEngine();
}

// Quits whatever happens: at once with a beep when there is no page to open, otherwise from the
// callback, so that the attempt to open it is over first. A failure is only logged.
void AppController::openInstructionsThenQuit() {
  if (services_.workspace == nullptr || services_.instructionsPage.empty()) {
    beep();
    quit();
    return;
  }
  services_.workspace->openFile(services_.instructionsPage, [this](bool ok, const std::string& error) {
    if (!ok) systemlog::write("cannot open the engine instructions: " + error);
    quit();
  });
}

// Unlike openInstructionsThenQuit(), this leaves the application running, so a failure also beeps.
// The suffix addresses the part of the same page named offline, an anchor the page has to keep.
void AppController::openOfflineInstructions() {
  if (services_.workspace == nullptr || services_.instructionsPage.empty()) {
    beep();
    return;
  }
  services_.workspace->openFile(services_.instructionsPage + "#offline", [this](bool ok, const std::string& error) {
    if (ok) return;
    systemlog::write("cannot open the offline instructions: " + error);
    beep();
  });
}

// A missing page or workspace is passed over silently, without a beep.
void AppController::openDonationPage() {
  if (services_.workspace && !services_.donationPage.empty()) services_.workspace->openUrl(services_.donationPage);
}

void AppController::launchSentry() { sentry_->openSentry(); }

// The rest waits until the sentry has quit. The preferences are synced before relaunching, so that
// the next start reads the current ones.
void AppController::relaunchForNewVersion() {
  sentry_->relaunchAfterSentryQuit([this] {
    utils_->syncPrefs();
    if (services_.lifecycle) services_.lifecycle->relaunch();
  });
}

void AppController::scanDraggedFiles() { scan_->scanDraggedFiles(); }

void AppController::scanAfterDefinitionsUpdate() { scan_->startScan(ScanSender::None); }

// The count is taken before the files are forgotten, since the reference may point at the very
// list being dropped. Three waiting files give one message with the number 3; no list or an empty
// one gives no message.
void AppController::dropDraggedFiles() {
  const auto& files = scan_->draggedFiles();
  const long long count = files ? static_cast<long long>(files->size()) : 0;
  scan_->forgetDraggedFiles();
  if (count > 0) views_.console.appendToConsole(strings::format("FILES_DROPPED_NO_DEFS", {count}));
}

void AppController::dropWaitingScan() { views_.console.appendToConsole(strings::text("SCAN_DROPPED_NO_DEFS")); }

// The message comes first, so that the console explains the scan before any of its output.
void AppController::scanWithoutUpdate() {
  views_.console.appendToConsole(strings::text("SCAN_WITHOUT_UPDATE"));
  scan_->startScan(ScanSender::None);
}

// Puts the text together in two steps. The definitions, when known, extend the bare version to a
// fuller line; then a remembered update failure, if there is one, is combined with that line. With
// neither, the version comes back unchanged.
std::string AppController::engineStatus(const std::string& version) const {
  const auto& definitions = utils_->definitions();
  const std::string engine = definitions ? definitions->statusLine(version) : version;
  const std::string& failure = updates_->lastFailure();
  if (failure.empty()) return engine;
  return strings::format("STATUS_WITH_DEFS_NOTE", {failure, engine});
}

// ---- the commands of the menus and the toolbar ----

CommandContext AppController::commandContext() const {
  // A snapshot built anew on each call and never cached. Callers should ask again after anything
  // changes instead of keeping an old one.
  CommandContext context;
  context.startingUp = startingUp();
  context.engineUsable = startup_->engineUsable();
  // A scan that is still being started counts as scanning, which covers the time before the
  // utilities report it as running.
  context.scanning = utils_->scanning() || scan_->scanStarting();
  context.paused = utils_->paused();
  context.updating = utils_->updating();
  context.sourceSelection = !sources_->selectedRows().empty();
  context.infectedSelection = infected_->hasSelection();
  context.quarantinable = infected_->selectionQuarantinable();
  context.putBackable = infected_->selectionCanBePutBack();
  context.infectedListEmpty = infected_->empty();
  // Only the presence of a stored value counts; whether the folder exists is not examined.
  context.quarantineFolderSet = utils_->readPreferenceForKey(keys::kQuarantineFolder).has_value();
  context.scanLogExists = logs_->canOpenScanLog();
  context.updateLogExists = logs_->canOpenUpdateLog();
  // A sentry whose state has not been determined counts as not running.
  context.sentryRunning = sentry_->sentryRunning().value_or(false);
  return context;
}

void AppController::open() {
  if (views_.window) views_.window->showAddPanel();
}

// The floating path belongs to a row of the list, so it is hidden before rows disappear.
void AppController::removeFromSourceList() {
  if (views_.window) views_.window->hideFloatingPath();
  sources_->remove(sources_->selectedRows());
}

// Only the first selected row is shown: with rows 1 and 4 selected, the path of row 1 appears. The
// test for empty paths must precede both front() calls, which need at least one element.
void AppController::showSourceItemPath() {
  const std::vector<std::size_t>& rows = sources_->selectedRows();
  const std::vector<std::string> paths = sources_->pathsOfRows(rows);
  if (views_.window == nullptr || paths.empty()) return;
  views_.window->showFloatingPath(WindowCommands::PathList::Sources, rows.front(), paths.front());
}

// Reveals just the first selected source, however many are selected. The workspace needs no test,
// as the constructor refuses a null one.
void AppController::revealSourceInFinder() {
  const std::vector<std::size_t>& rows = sources_->selectedRows();
  if (rows.empty()) return;
  const std::vector<std::string> paths = sources_->pathsOfRows({rows.front()});
  if (!paths.empty()) services_.workspace->reveal(paths);
}

void AppController::openPrefs() { prefs_->openPrefs(); }

void AppController::openQuarantine() {
  if (views_.window) views_.window->showQuarantine();
}

// The state is read again after the request, and the commands are revalidated when the answer
// arrives, because the context depends on whether the sentry runs.
void AppController::openSentry() {
  sentry_->openSentry();
  sentry_->refresh([this](bool) { views_.commands.revalidateCommands(); });
}

void AppController::stopSentry() {
  sentry_->stopSentry();
  sentry_->refresh([this](bool) { views_.commands.revalidateCommands(); });
}

void AppController::showHelp() {
  if (services_.helpPage.empty()) {
    beep();
    return;
  }
  services_.workspace->openFile(services_.helpPage, [this](bool ok, const std::string& error) {
    if (ok) return;
    systemlog::write("cannot open the help: " + error);
    beep();
  });
}

// ---- KVUtilsDelegate ----

void AppController::scanStarted() { scan_->scanStarted(); }

// Only an outcome says what was scanned; a bare status is read with nothing else known.
void AppController::scanFinishedWithStatus(const process::ExitStatus& status) {
  scan_->scanFinishedWithOutcome(outcome::EngineReport().outcome(status));
}
void AppController::scanFinishedWithOutcome(const outcome::ScanOutcome& result) {
  scan_->scanFinishedWithOutcome(result);
}

void AppController::scanCrashed(const std::string& name, const std::string& reason) {
  scan_->scanCrashed(name, reason);
}

void AppController::infectionFound(const std::string& infectionName, const std::string& inFile) {
  scan_->infectionFound(infectionName, inFile);
}

void AppController::appendToConsole(const std::string& text) { views_.console.appendToConsole(text); }

void AppController::updateProgressBarWithCountOfFilesScannedSoFar(std::uint64_t count) {
  scan_->updateProgressBarWithCountOfFilesScannedSoFar(count);
}

void AppController::fileCounterReturned(std::int32_t total, std::uint64_t forCount) {
  scan_->fileCounterReturned(total, forCount);
}

void AppController::engineNotFound() { startup_->engineNotFound(); }

// The startup gate hears the news first and startingUp() is read afterwards, so if that call ends
// the startup, the update check is told at once that startup has passed.
void AppController::engineFoundWithVersionString(const std::string& version) {
  startup_->engineFoundWithVersionString(engineStatus(version));
  if (!startingUp()) appUpdates_->startupPassed();
  views_.commands.revalidateCommands();
}

// The engine's own complaint about its definitions goes to the console, where there is room for
// it. The status gets the plain text about needed definitions, or, if the last update failed, that
// failure combined with the note that definitions are missing.
void AppController::needToUpdateDB() {
  const auto& definitions = utils_->definitions();
  if (definitions && !definitions->engineError.empty()) {
    views_.console.appendToConsole(definitions->engineError + "\n");
  }
  const std::string& failure = updates_->lastFailure();
  startup_->needToUpdateDB(failure.empty()
                               ? std::string(StartupGate::kNeedDefinitionsStatus)
                               : strings::format("STATUS_WITH_DEFS_NOTE", {failure, strings::text("DEFS_MISSING")}));
  views_.commands.revalidateCommands();
}

// The update display is settled before the gate, which also needs to know whether an engine can be
// used without the update.
void AppController::updateDeclined() {
  updates_->updateDeclined();
  startup_->updateDeclined(utils_->usableEngineKnown());
  views_.commands.revalidateCommands();
}

// Follows the same order as engineFoundWithVersionString(); a change to one usually belongs in the
// other.
void AppController::needToUpdateEngineDisplayVersionString(const std::string& version) {
  startup_->needToUpdateEngineDisplayVersionString(engineStatus(version));
  if (!startingUp()) appUpdates_->startupPassed();
  views_.commands.revalidateCommands();
}

void AppController::updateStarted() { updates_->updateStarted(); }

// The stop flag goes along with the exit code, so the display can tell an update stopped on
// request from one that ended by itself.
void AppController::updateFinishedWithStatus(const process::ExitStatus& status) {
  updates_->updateFinishedWithStatus(status.code, status.stopRequested);
}

// The message does not say where it comes from, so the running state decides. Anything that
// arrives outside a scan goes to the update display.
void AppController::updateProgressWithMessage(const std::string& message) {
  // The scanner reports each file it scans; the updater its own messages.
  if (utils_->scanning())
    scan_->updateProgressWithMessage(message);
  else
    updates_->updateProgressWithMessage(message);
}

// Percentages go to the update display without a test; a scan reports its progress through file
// counts instead.
void AppController::updateProgressWithPercentDone(double percent) { updates_->updateProgressWithPercentDone(percent); }

}  // namespace korvane::app
