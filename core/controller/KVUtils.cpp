#include "core/controller/KVUtils.h"

#include <sys/stat.h>
#include <utility>

#include "core/controller/KVDetectionLine.h"
#include "core/engine/KVClamdConfig.h"
#include "core/scan/KVParallelScan.h"
#include "core/scan/ScanArguments.h"
#include "core/exclusions/ExclusionRecord.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/search/SavedSearch.h"
#include "core/search/SavedSearchRunner.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "platform/plist/PathValue.h"
#include "platform/prefs/UserDefaults.h"

namespace korvane::core {

namespace {

using namespace std::chrono_literals;

// Gives "c" for "/a/b/c", a text without a slash unchanged, and an empty text for a path that ends
// in a slash.
std::string lastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

double nowUnixSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

KVUtils::KVUtils(KVUtilsDelegate& delegate, RunLoop& mainThread, Environment environment)
    : delegate_(delegate),
      mainThread_(mainThread),
      gate_(mainThread),
      environment_(std::move(environment)),
      exclusions_(paths::homeFolder()) {
  if (environment_.quarantineFolderExists) exclusions_.setFolderExists(environment_.quarantineFolderExists);
  if (environment_.programIdentifier.empty()) environment_.programIdentifier = identifiers::kApp;
  // 1. The delegate, and whether this program scans through clamd.
  useClamd_ = delegate_.useClamd();
  // 2. Registered defaults and the store.
  preferences_ = environment_.store
                     ? std::make_unique<KVPreferences>(environment_.programIdentifier, environment_.store)
                     : std::make_unique<KVPreferences>(environment_.programIdentifier);
  // 3. Nothing tried yet; neither scanning nor updating.
  enginePath_ = std::string();
  updateLogPath_ = std::string();
  // 4. The queue the file counters run on.
  theOperationQueue_ = std::make_unique<threads::OperationQueue>();
  // 5., 8. The root-volume exclusions and the mail folders belong to the exclusion builder.
  // 6. Empty candidate lists. 7. Where the schedules' units are written.
  launchAgentsDir_ = paths::configHome() + "/systemd/user";
  // 9. The logs folder; a failure shows later as a log that cannot be written.
  const std::string logs = paths::logsFolder();
  if (!paths::isFolder(logs)) paths::makeFolders(logs);
  // 10. Candidates 1 to 5.
  const std::string own = paths::perUserEnginePrefix();
  addCandidate(own, own + "/share/clamav/freshclam.log");
  for (const auto& [engine, log] : environment_.systemCandidates) addCandidate(engine, log);
  // 11. Another edition's marker goes; otherwise the stored engine is tried last.
  if (preferences_->readPreferenceForKey(keys::kIsAppStore)) {
    preferences_->preferences()->setValue(keys::kIsAppStore, std::nullopt);
  } else if (const auto stored = storedEngineText(keys::kPathToClamav)) {
    // A damaged value that names no absolute folder would have the engine's
    // programs looked up relative to the working folder: it is passed over.
    const std::string engine = paths::expandTilde(*stored);
    const auto storedLog = storedEngineText(keys::kPathToUpdateLog);
    const std::string log = storedLog ? paths::expandTilde(*storedLog) : std::string();
    if (engine.starts_with('/')) addCandidate(engine, log.starts_with('/') ? log : logs + "/" + kFallbackUpdateLogName);
  }
  // 12. The scan log of this program.
  pathToScanLog_ = logs + (isMonitor() ? "/KorvaneSentry-scan.log" : "/korvane-scan.log");
  // 13. The first candidate.
  enginePath_ = enginePathsArray_.front();
  updateLogPath_ = updateLogPathsArray_.front();
}

KVUtils::~KVUtils() {
  // Workers waiting for the main thread are released first, then each worker's
  // child (or saved search) is ended and its thread joined.
  savedSearchesCancelled_ = true;
  gate_.close();
  // A daemon started for this program's scans goes with it, unless the monitor needs it.
  // (It is left running while another program still relies on it.)
  if (!isMonitor() && theChecker_ && theChecker_->launchedClamd()) theChecker_->quitClamd();
  if (theOperationQueue_) theOperationQueue_->cancelAllOperations();
  if (theChecker_) theChecker_->cancel();
  if (theUpdater_) theUpdater_->cancel();
  theScanner_.reset();
  theUpdater_.reset();
  theChecker_.reset();
  theOperationQueue_.reset();
  theFileCounter_.reset();
}

std::vector<KVUtils::Candidate> KVUtils::defaultSystemCandidates() {
  // Each engine prefix is paired with the log its updater writes. The order is the order of trial,
  // so an engine in /usr/local is preferred to one in /usr.
  return {{"/usr/local", "/usr/local/share/clamav/freshclam.log"},
          {"/usr", "/var/log/clamav/freshclam.log"},
          {"/opt/local", "/opt/local/share/clamav/freshclam.log"},
          {"/sw", "/sw/var/db/clamav/freshclam.log"}};
}

bool KVUtils::isMonitor() const { return environment_.programIdentifier == identifiers::kSentry; }

// The monitor writes the engine it found into its own domain, which its search
// list reads first: read back as the stored engine it would hide, from the
// second launch on, the custom engine the main application keeps in the
// shared domain. The monitor takes the stored engine from the shared domain.
std::optional<std::string> KVUtils::storedEngineText(const std::string& key) const {
  if (!isMonitor()) return preferences_->pathForKey(key);
  return plist::pathFromValue(preferences_->preferences()->defaults()->objectOutsideOwnDomain(key));
}

// The only place that adds to the lists, so that they keep equal length and one position means the
// same candidate in both.
void KVUtils::addCandidate(std::string enginePath, std::string updateLogPath) {
  enginePathsArray_.push_back(std::move(enginePath));
  updateLogPathsArray_.push_back(std::move(updateLogPath));
}

void KVUtils::afterDelay(std::chrono::milliseconds delay, void (KVUtils::*call)()) {
  // Started through the gate, not on the main loop directly, so that a pending call is cancelled
  // on closing and cannot reach a destroyed object. The delays are independent: two requests give
  // two calls.
  gate_.startTimer(delay, [this, call] { (this->*call)(); });
}

// ---------------------------------------------------------------- set-up

void KVUtils::setup() {
  if (theChecker_) return;
  // Through the store's values, so that the monitor writes them into its own domain.
  preferences_->preferences()->setValue(keys::kPathToClamav, plist::pathValue(enginePath().value_or(std::string())));
  preferences_->preferences()->setValue(keys::kPathToUpdateLog, plist::pathValue(updateLogPath()));
  preferences_->syncCorePrefs();
  theChecker_ = std::make_unique<KVEngineChecker>(*this, gate_, environment_.application);
  // The main application relies on the daemon while it scans through it.
  theChecker_->setReliesOnClamd(useClamd_ || !isMonitor());
  theChecker_->start();
  theUpdater_ = std::make_unique<KVUpdater>(*this, gate_, environment_.systemVersionFile);
  theUpdater_->start();
  theScanner_ = std::make_unique<KVScanner>(*this, gate_);
  theScanner_->start();
}

// ---------------------------------------------------------------- engine discovery

void KVUtils::checkEngine() {
  if (!theChecker_) return;
  // No value is not the same as an empty text: it means that engineNotFound() has gone past the
  // last candidate.
  if (!std::as_const(*this).enginePath()) {
    // Every candidate has been tried in this run: answered as the checker would.
    gate_.post([this] { engineNotFound(); });
    return;
  }
  theChecker_->startCheck();
}

// Tries the same candidate again after a second. Only engineNotFound() moves on to the next one.
void KVUtils::engineCheckFailedTryAgain() { afterDelay(1000ms, &KVUtils::checkEngine); }

void KVUtils::engineNotFound() {
  std::optional<std::string> nextEngine, nextLog;
  if (enginePathsEnumerator_ < enginePathsArray_.size()) ++enginePathsEnumerator_;
  if (updateLogPathsEnumerator_ < updateLogPathsArray_.size()) ++updateLogPathsEnumerator_;
  if (enginePathsEnumerator_ < enginePathsArray_.size()) nextEngine = enginePathsArray_[enginePathsEnumerator_];
  if (updateLogPathsEnumerator_ < updateLogPathsArray_.size())
    nextLog = updateLogPathsArray_[updateLogPathsEnumerator_];
  {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    enginePath_ = nextEngine;
    updateLogPath_ = nextLog;
  }
  if (nextEngine) {
    afterDelay(200ms, &KVUtils::checkEngine);
    return;
  }
  definitions_.reset();
  deletePreferenceForKey(keys::kPathToClamav);
  deletePreferenceForKey(keys::kPathToUpdateLog);
  preferences_->syncCorePrefs();
  delegate_.engineNotFound();
  systemlog::write("engine not found");
}

void KVUtils::engineFoundWithVersionString(const std::string& versionString) {
  // The engine found may be a later candidate than the one setup() stored, so both paths are
  // written again.
  setPreference(plist::pathValue(enginePath().value_or(std::string())), keys::kPathToClamav);
  setPreference(plist::pathValue(updateLogPath()), keys::kPathToUpdateLog);
  preferences_->syncCorePrefs();
  delegate_.engineFoundWithVersionString(versionString);
  // Comes last, so the delegate knows of the engine before it hears anything about clamd.
  if (useClamd_) probeClamd(ClamdProbe::AfterEngineFound);
}

void KVUtils::engineAbilitiesFound(const KVEngineAbilities& abilities) {
  // A check of an engine that is no longer the one in use says nothing about it.
  if (abilities.enginePath != enginePath().value_or(std::string())) return;
  // The engine can still change after this, which is why the users of these abilities compare
  // enginePath with the current engine again.
  engineAbilities_ = abilities;
  delegate_.engineAbilitiesChanged(abilities);
}

void KVUtils::definitionsFound(const KVDefinitions& definitions) {
  if (definitions.enginePath != enginePath().value_or(std::string())) return;
  definitions_ = definitions;
}

void KVUtils::rediscoverEngine() {
  {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    enginePath_ = enginePathsArray_.front();
    updateLogPath_ = updateLogPathsArray_.front();
  }
  enginePathsEnumerator_ = 0;
  updateLogPathsEnumerator_ = 0;
  definitions_.reset();
  engineAbilities_.reset();
  checkEngine();
}

void KVUtils::probeClamd(ClamdProbe purpose) {
  if (!theChecker_) return;
  // Purposes wait in the order of the probes, and clamdProbed() takes the front one for each
  // answer. The pairing holds only while each probe is answered once and in order.
  clamdProbes_.push_back(purpose);
  theChecker_->probeClamd();
}

// Whether a daemon is to be started follows ours alone (pid file and socket),
// as does what is quit or stopped.
void KVUtils::clamdProbed(bool running, bool responding) {
  // Kept even when no purpose is waiting, because ownClamdSocket() goes by the latest answer.
  lastProbeResponded_ = responding;
  if (clamdProbes_.empty()) return;
  const ClamdProbe purpose = clamdProbes_.front();
  clamdProbes_.pop_front();
  if (running && responding) {
    delegate_.clamdAlreadyRunning();
    return;
  }
  if (!running) {
    systemlog::write("starting clamd...");
    startOwnClamd();
    return;
  }
  // A daemon that is silent at first may still be loading, so it gets 5000 ms before a second
  // probe. That one carries CheckAgain, skips this branch if the daemon is still silent, and leads
  // to the quit and restart below.
  if (purpose == ClamdProbe::AfterEngineFound) {
    systemlog::write("clamd running but not responding. Waiting 5s before trying again.");
    afterDelay(5000ms, &KVUtils::checkClamdAgainAndRestartItIfNecessary);
    return;
  }
  systemlog::write("clamd running but still not responding. Let's try starting it again.  Starting clamd...");
  theChecker_->quitClamd();
  startOwnClamd();
}

void KVUtils::startOwnClamd() {
  if (!theChecker_) return;
  const std::optional<std::string> engine = enginePath();
  // The abilities count only if they describe the engine in use; after a switch of candidate they
  // may still be those of the earlier one. When they say that clamd needs the per-user engine,
  // that is set up first and clamd is started from engineSetUp().
  if (engineAbilities_ && engine && engineAbilities_->enginePath == *engine &&
      engineAbilities_->clamdSetsUpPerUserEngine) {
    if (const auto options = perUserEngineSetUpOptions()) {
      systemlog::write("no clamd of this user can run with " + *engine + ": setting up the per-user engine");
      theChecker_->setUpEngine(*options);
      return;
    }
  }
  theChecker_->startClamd();
}

void KVUtils::engineSetUp(const std::string& prefix, bool ready, const std::string& message) {
  systemlog::write(message);
  if (!ready) {
    delegate_.clamdFailedToStart();
    return;
  }
  // The switch comes before the start, so enginePath() already names the new engine when clamd is
  // asked for.
  switchToPerUserEngine(prefix);
  if (theChecker_) theChecker_->startClamd();
}

void KVUtils::clamdQuit(bool stopped) { delegate_.clamdQuit(stopped); }

std::optional<std::string> KVUtils::ownClamdSocket() const {
  // A socket is given only if the last probe was answered, the daemon is our own and its process
  // is still there. The process is asked separately because it may have ended since the probe.
  if (!theChecker_ || !lastProbeResponded_) return std::nullopt;
  const auto own = theChecker_->ownClamd();
  if (!own || !own->stillRunning()) return std::nullopt;
  return own->socketPath;
}

void KVUtils::needToUpdateDB() { delegate_.needToUpdateDB(); }

void KVUtils::needToUpdateEngine() {
  delegate_.needToUpdateEngineDisplayVersionString(theChecker_ ? theChecker_->versionString() : std::string());
}

void KVUtils::clamdStarted() {
  lastProbeResponded_ = true;
  if (waitingForClamd_) {
    const ScanRequest request = std::move(*waitingForClamd_);
    waitingForClamd_.reset();
    const auto own = theChecker_ ? theChecker_->ownClamd() : std::nullopt;
    {
      std::lock_guard<std::mutex> guard(fieldsMutex_);
      if (own) {
        parallelSocket_ = own->socketPath;
      } else {
        parallelFallback_ = strings::text("PARALLEL_CLAMD_FAILED");
      }
    }
    handToScanner(request);
    return;
  }
  delegate_.clamdStarted();
}

void KVUtils::clamdFailedToStart() {
  lastProbeResponded_ = false;
  if (waitingForClamd_) {
    const ScanRequest request = std::move(*waitingForClamd_);
    waitingForClamd_.reset();
    {
      std::lock_guard<std::mutex> guard(fieldsMutex_);
      parallelFallback_ = strings::text("PARALLEL_CLAMD_FAILED");
    }
    handToScanner(request);
    return;
  }
  delegate_.clamdFailedToStart();
}

void KVUtils::checkClamdAgainAndRestartItIfNecessary() { probeClamd(ClamdProbe::CheckAgain); }

bool KVUtils::isClamdRunning() {
  if (!theChecker_) return false;
  if (theChecker_->ownClamdRunning()) return true;
  // Asking has an effect: each negative answer after setup also arranges a start of our own daemon
  // half a second later.
  afterDelay(500ms, &KVUtils::startClamd);
  return false;
}

void KVUtils::startClamd() { startOwnClamd(); }

void KVUtils::quitClamd() {
  if (theChecker_) theChecker_->quitClamd();
}

void KVUtils::restartClamd() {
  if (!theChecker_) return;
  theChecker_->stopHungClamd();
  startOwnClamd();
}

// Called on the checker's thread; the store is safe for that.
void KVUtils::setUpdaterNeedsExit1FreshclamFlag(bool flag) {
  updaterNeedsExit1FreshclamFlag_ = flag;
  setPreference(plist::Value(flag), keys::kNeedsExit1FreshclamFlag);
  preferences_->syncCorePrefs();
}

void KVUtils::setEngineSupportsFileListFlag(bool flag) { engineSupportsFileListFlag_ = flag; }

void KVUtils::setEngineShortVersionString(const std::string& version) {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  engineShortVersionString_ = version;
}

// ---------------------------------------------------------------- updates

void KVUtils::updateDefs() {
  if (!theUpdater_) return;
  if (environment_.reachability.hasDefaultRoute().value_or(false)) {
    logUpdates_ = isMonitor() ? true : preferences_->boolForKey(keys::kLogUpdates);
    theUpdater_->startUpdate();
    return;
  }
  if (!environment_.alerts) {
    systemlog::write("no network for a definitions update, and nobody to ask");
    delegate_.updateDeclined();
    return;
  }
  const KVAlert alert{strings::text("NO_INTERNET_TITLE"), strings::text("NO_INTERNET_MESSAGE"), strings::text("YES"),
                      strings::text("NO"), std::nullopt};
  if (environment_.alerts->runModal(alert) == 1) {
    afterDelay(1000ms, &KVUtils::updateDefs);
    return;
  }
  delegate_.updateDeclined();
}

void KVUtils::updateStarted() {
  updating_ = true;
  delegate_.updateStarted();
}

void KVUtils::updateFinishedWithStatus(const process::ExitStatus& status) {
  // Codes 0 and 1 both count as success. exited() has to be asked as well, since an updater ended
  // by signal 1 (SIGHUP) has not updated anything.
  if (status.exited() && (status.code == 0 || status.code == 1)) recordSuccessfulUpdate();
  delegate_.updateFinishedWithStatus(status);
  updating_ = false;
}

std::optional<KVEngineSetup::Options> KVUtils::perUserEngineToSetUp() {
  const std::optional<std::string> engine = enginePath();
  // Goes by the flag for updates, where startOwnClamd() goes by the one for clamd. Abilities that
  // belong to another engine count as unknown and give no options.
  if (!engineAbilities_ || !engine || engineAbilities_->enginePath != *engine ||
      !engineAbilities_->updateSetsUpPerUserEngine)
    return std::nullopt;
  return perUserEngineSetUpOptions();
}

std::optional<KVEngineSetup::Options> KVUtils::perUserEngineSetUpOptions() const {
  const std::optional<std::string> engine = enginePath();
  if (!engineAbilities_ || !engine) return std::nullopt;
  KVEngineSetup::Options options;
  // The target is the first candidate, while the database and the freshclam configuration come
  // from the engine in use. The options must therefore be gathered before switchToPerUserEngine()
  // changes that engine.
  options.prefix = enginePathsArray_.front();
  options.systemDatabase = engineAbilities_->databaseFolder;
  options.systemFreshclamConfig = KVClamdConfig::freshclamPathForPrefix(*engine);
  return options;
}

// The update goes on with the per-user engine, which is also what the next
// start finds first.
void KVUtils::perUserEngineSetUp(const std::string& prefix) { switchToPerUserEngine(prefix); }

void KVUtils::switchToPerUserEngine(const std::string& prefix) {
  {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    enginePath_ = prefix;
    updateLogPath_ = updateLogPathsArray_.front();
  }
  enginePathsEnumerator_ = 0;
  updateLogPathsEnumerator_ = 0;
  setPreference(plist::Value(prefix), keys::kPathToClamav);
  setPreference(plist::Value(updateLogPath()), keys::kPathToUpdateLog);
  preferences_->syncCorePrefs();
  // Its definitions are known once it has been checked.
  if (definitions_ && definitions_->enginePath != prefix) definitions_.reset();
  KVEngineAbilities abilities;
  abilities.enginePath = prefix;
  abilities.databaseFolder = prefix + "/share/clamav";
  abilities.perUserEngine = true;
  abilities.canUpdateDefinitions = true;
  abilities.canRunClamd = true;
  engineAbilities_ = abilities;
  delegate_.engineAbilitiesChanged(abilities);
  // The next check reports what this engine really allows.
}

void KVUtils::recordSuccessfulUpdate() {
  const plist::Value now(plist::Date::now());
  if (!isMonitor() && preferences_->isMainApplication()) {
    setPreference(now, keys::kLastSuccessfulDefsUpdate);  // committed at the next syncPrefs
    return;
  }
  // Straight into the shared domain, where the status panel reads it.
  prefs::UserDefaults shared(identifiers::kApp, environment_.store ? environment_.store : prefs::DomainStore::shared());
  shared.set(keys::kLastSuccessfulDefsUpdate, now);
  // A failure to store the date is only logged; the update itself still counts as done.
  if (const auto failure = shared.synchronize()) systemlog::write(text::format("error:%@", {*failure}));
}

void KVUtils::updateProgressWithMessage(const std::string& message) { delegate_.updateProgressWithMessage(message); }

void KVUtils::updateProgressWithPercentDone(double percent) { delegate_.updateProgressWithPercentDone(percent); }

bool KVUtils::wantUpdatePercentages() { return delegate_.wantUpdatePercentages(); }

// ---------------------------------------------------------------- counting and scanning

std::uint64_t KVUtils::countFiles(const std::vector<std::string>& paths) {
  // Lifts an earlier stop; otherwise a saved search among these paths would be cancelled as soon
  // as it began.
  savedSearchesCancelled_ = false;
  theFileCounter_ = std::make_shared<KVFileCounter>(*this, gate_);
  theFileCounter_->setThePathsToScan(paths);
  theFileCounter_->setCountNumber(++lastCountNumber_);
  // The queue shares ownership, so a counter that is replaced here by a newer one can still finish
  // its run.
  theOperationQueue_->addOperation(theFileCounter_);
  // The caller needs this number to tell the results of successive counts apart.
  return lastCountNumber_;
}

void KVUtils::fileCounterReturned(std::int32_t total, std::uint64_t countNumber) {
  // Late results are passed on too, so the delegate has to compare the number with the one
  // countFiles() gave it. If count 7 reports while 8 is running, the delegate hears of 7 and the
  // counter of 8 is kept.
  delegate_.fileCounterReturned(total, countNumber);
  // A count cut short by a stop may end after the next one began: that one stays.
  if (theFileCounter_ && theFileCounter_->countNumber() == countNumber) theFileCounter_.reset();
}

void KVUtils::scanFiles(const std::vector<std::string>& paths, bool withClamscan) {
  if (!theScanner_) return;
  if (scanWithScanner_) {
    scansToHandOver_.push_back({paths, withClamscan});
    return;
  }
  handOverScan({paths, withClamscan});
}

void KVUtils::handOverScan(const ScanRequest& request) {
  suppressSummary_ = preferences_->boolForKey(keys::kSuppressSummary);
  {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    additionalCmdArgs_ = preferences_->stringForKey(keys::kAdditionalCmdLineArgs);
    parallelSocket_.reset();
    parallelFallback_.reset();
  }
  logScans_ = isMonitor() ? true : preferences_->boolForKey(keys::kLogScans);
  scanWithScanner_ = true;
  savedSearchesCancelled_ = false;
  if (parallelScanWanted()) {
    // The daemon is started (or found serving) first; the scan goes on from
    // clamdStarted or clamdFailedToStart.
    waitingForClamd_ = request;
    theChecker_->setReliesOnClamd(true);  // while it runs, nobody else's quit takes it away
    theChecker_->startClamd();
    return;
  }
  handToScanner(request);
}

bool KVUtils::parallelScanWanted() {
  if (isMonitor() || useClamd_ || !theChecker_ || !preferences_->boolForKey(keys::kUseAllProcessorCores)) return false;
  // An engine that cannot run a clamd of ours scans as it always did: the
  // preference holds only where such a daemon can run.
  const std::optional<std::string> engine = enginePath();
  if (!engineAbilities_ || !engine || engineAbilities_->enginePath != *engine || !engineAbilities_->canRunClamd)
    return false;
  if (!preferences_->boolForKey(keys::kScanEmail)) {
    // clamd reads mail as mail whatever a scan asks: only clamscan can be told not to.
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    parallelFallback_ = strings::text("PARALLEL_NO_MAIL");
    return false;
  }
  const auto extra = additionalCmdArgs();
  const auto refused = KVParallelScan::optionsWithoutCounterpart(extra ? splitAdditionalArguments(*extra)
                                                                       : std::vector<std::string>());
  if (!refused) return true;
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  parallelFallback_ = strings::format("PARALLEL_OPTIONS", {*refused});
  return false;
}

void KVUtils::handToScanner(const ScanRequest& request) {
  {
    std::lock_guard<std::mutex> guard(fieldsMutex_);
    lastScanParallel_ = parallelSocket_.has_value();
  }
  if (lastScanParallel_) ++parallelScans_;
  theScanner_->runScanOnFiles(request.paths, request.withClamscan);
}

std::optional<std::string> KVUtils::parallelScanSocket() const {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return parallelSocket_;
}

std::optional<std::string> KVUtils::parallelScanFallbackReason() const {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return parallelFallback_;
}

// A daemon we started for scans is stopped once no scan has wanted it for a
// while (and left running while another program still relies on it).
void KVUtils::stopIdleClamd(std::uint64_t afterScan) {
  if (afterScan != parallelScans_ || scanWithScanner_ || !theChecker_ || !theChecker_->launchedClamd()) return;
  systemlog::write("clamd was idle: stopping it");
  theChecker_->quitClamd();
}

// After the end of a scan has been delivered. The scanner's thread is still
// returning from that report, so the next request goes over from a later turn
// of the loop, when it no longer waits for us.
void KVUtils::scanEnded() {
  if (lastScanParallel_) {
    const std::uint64_t scan = parallelScans_;
    gate_.startTimer(kClamdIdleTime, [this, scan] { stopIdleClamd(scan); });
  }
  if (scansToHandOver_.empty()) {
    scanWithScanner_ = false;
    return;
  }
  gate_.post([this] {
    if (scansToHandOver_.empty()) {
      scanWithScanner_ = false;
      return;
    }
    const ScanRequest next = std::move(scansToHandOver_.front());
    scansToHandOver_.pop_front();
    handOverScan(next);
  });
}

void KVUtils::pauseResume() {
  // Takes over what the scanner answers instead of flipping the flag here, so the scanner decides
  // whether it is paused.
  if (theScanner_) paused_ = theScanner_->pause();
}

void KVUtils::stop() {
  // The scan comes first: with a scan and an update both under way, one call stops the scan and
  // leaves the update running.
  if (scanning_) {
    scansToHandOver_.clear();  // stopping means no more scanning, also of what was asked for meanwhile
    // Saved searches look at this flag while they run, so one in progress ends early and does not
    // hold up the stop.
    savedSearchesCancelled_ = true;
    if (theScanner_) theScanner_->stop();
    theOperationQueue_->cancelAllOperations();
    paused_ = false;
  } else if (updating_) {
    if (theUpdater_) theUpdater_->stop();
  }
}

void KVUtils::scanStarted() {
  scanning_ = true;
  // Counting starts afresh with each scan, and updateProgressBar() adds before it reports, so the
  // first file gives 1.
  countOfFilesScannedSoFar_ = 0;
  delegate_.scanStarted();
}

void KVUtils::updateProgressBar() {
  const std::uint64_t count = ++countOfFilesScannedSoFar_;
  delegate_.updateProgressBarWithCountOfFilesScannedSoFar(count);
}

// The exit code, or the number of the signal that ended the engine.
void KVUtils::scanFinishedWithStatus(process::ExitStatus status) {
  // The delegate hears of the end before scanEnded() can hand over the next request, so the
  // reports of two scans do not mix.
  delegate_.scanFinishedWithStatus(status);
  scanEnded();
}

void KVUtils::scanFinishedWithOutcome(const outcome::ScanOutcome& result) {
  delegate_.scanFinishedWithOutcome(result);
  scanEnded();
}

void KVUtils::scanCrashed(const KVScanFailure& failure) {
  delegate_.scanCrashed(failure.name, failure.reason);
  // A crash has to pass through here as well, or scanWithScanner_ would stay true and no later
  // request would reach the scanner.
  scanEnded();
}

void KVUtils::infectionFound(const std::string& line) {
  const auto detection = KVDetectionLine::parse(line);
  if (!detection) return;
  // The file the engine named, always: Linux has no bundles, and a folder
  // merely named like one must not be quarantined or trashed whole.
  delegate_.infectionFound(detection->infectionName, detection->path);
}

bool KVUtils::wantScanStatusUpdates() const { return delegate_.wantScanStatusUpdates(); }

// ---------------------------------------------------------------- saved searches, notifications, trash

std::optional<std::vector<std::string>> KVUtils::obtainFilesForSavedSearchAtPath(const std::string& path) {
  std::optional<std::vector<std::string>> results;
  // Stands when the file cannot be read as a saved search; the runner gets a pointer to it to give
  // a reason of its own.
  std::string reason = "unreadable";
  if (const auto search = search::SavedSearch::read(path)) {
    results = search::SavedSearchRunner(nowUnixSeconds()).run(*search, &reason, [this] {
      return savedSearchesCancelled_.load();
    });
  }
  // Results that were complete before the stop are still announced. An empty list is a success
  // with 0 files, and only a missing one is a failure.
  if (!results && savedSearchesCancelled_) return results;  // stopped: nothing to tell the user
  std::string line;
  if (results) {
    line = strings::format("SPOTLIGHT_SUCCESS", {static_cast<unsigned long long>(results->size())});
  } else {
    systemlog::write(text::format("saved search %@: %@", {path, reason}));
    // The console gets just the file's name, while the log above has the full path and the reason.
    line = strings::format("SPOTLIGHT_PROBLEM", {lastComponent(path)});
  }
  // Posted, since this may run on a worker's thread and the delegate is to be called on the main
  // one. The line is copied because the function returns before it is shown.
  gate_.post([this, line] { appendToConsole(line); });
  return results;
}

void KVUtils::appendToConsole(const std::string& text) { delegate_.appendToConsole(text); }

void KVUtils::postToNotificationCenterWithTitle(const std::string& title,
                                                const std::optional<std::string>& andMessage) {
  if (!andMessage) return;
  if (environment_.notifier) {
    if (environment_.notifier->canDeliver()) environment_.notifier->deliver(title, *andMessage);
    return;
  }
  systemlog::write(title.empty() ? *andMessage : text::format("%@: %@", {title, *andMessage}));
}

bool KVUtils::isFileInTrash(const std::string& path) const { return trashFolders_.contains(path); }

// ---------------------------------------------------------------- preferences

std::optional<plist::Value> KVUtils::readPreferenceForKey(const std::string& key) const {
  return preferences_->readPreferenceForKey(key);
}

void KVUtils::setPreference(std::optional<plist::Value> value, const std::string& forKey) {
  preferences_->setPreference(std::move(value), forKey);
}

void KVUtils::deletePreferenceForKey(const std::string& key) { preferences_->deletePreferenceForKey(key); }

prefs::CommitError KVUtils::syncPrefs() { return preferences_->syncPrefs(); }

void KVUtils::revertPrefs() { preferences_->revertPrefs(); }

// ---------------------------------------------------------------- exclusions

void KVUtils::determineQuarantineSettings() {
  const auto stored = preferences_->readPreferenceForKey(keys::kQuarantineFolder);
  // A null pointer stands for a key without a value. Otherwise it points into stored, which must
  // live until the call returns.
  exclusions_.determineQuarantineSettings(preferences_->boolForKey(keys::kQuarantineInfected),
                                          quarantineFolderFromPreference(stored ? &*stored : nullptr),
                                          [this](const std::string& text) { appendToConsole(text); });
  // The builder works out the settings and the fields get copies, so that a worker calling
  // quarantineLocation() never reads the builder while it is changing.
  const ScanExclusions& settings = exclusions_.settings();
  quarantineFiles_ = settings.quarantineFiles;
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  quarantineLocation_ = settings.quarantineLocation;
}

void KVUtils::determineWhatToExcludeFromThisScan() {
  const auto patterns = preferences_->readPreferenceForKey(keys::kExcludePatterns);
  exclusions_.determineWhatToExcludeFromThisScan(exclusionRecordsFromPreference(patterns ? &*patterns : nullptr),
                                                 preferences_->boolForKey(keys::kScanEmail));
  const ScanExclusions& settings = exclusions_.settings();
  scanEmailFiles_ = settings.scanEmailFiles;
  // Both lists come from the same patterns and are replaced under one lock. They keep these values
  // until this is called again, so a change of preferences does not reach them by itself.
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  exclusionStrings_ = settings.exclusionStrings;
  counterExcludes_ = settings.counterExcludes;
}

bool KVUtils::checkIfPathLooksLikeEmail(const std::string& path) const {
  return exclusions_.checkIfPathLooksLikeEmail(path);
}

// ---------------------------------------------------------------- fields the workers read

std::vector<std::string> KVUtils::pathsToScan() const { return {}; }

std::optional<std::string> KVUtils::enginePath() const {
  // Returned by value: a reference would be read after the lock is released, while
  // engineNotFound() may be replacing the text.
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return enginePath_;
}

std::string KVUtils::updateLogPath() {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  // A missing log path becomes an empty text, so callers cannot tell the two apart here.
  return updateLogPath_.value_or(std::string());
}

void KVUtils::setUpdateLogPath(std::optional<std::string> path) {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  // Changes only the path in use. The candidate lists and the stored preference keep theirs, and
  // the next change of engine overwrites this one.
  updateLogPath_ = std::move(path);
}

std::string KVUtils::pathToScanLog() const {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return pathToScanLog_;
}

std::optional<std::string> KVUtils::quarantineLocation() const {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return quarantineLocation_;
}

std::optional<std::string> KVUtils::storedQuarantineFolder() const {
  const auto stored = preferences_->readPreferenceForKey(keys::kQuarantineFolder);
  const auto folder = quarantineFolderFromPreference(stored ? &*stored : nullptr);
  if (!folder || folder->empty()) return std::nullopt;
  std::string expanded = paths::expandTilde(*folder, exclusions_.homeFolder());
  if (expanded.empty() || expanded == "/") return std::nullopt;
  return expanded;
}

std::optional<std::string> KVUtils::additionalCmdArgs() const {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return additionalCmdArgs_;
}

std::vector<std::string> KVUtils::exclusionStrings() const {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return exclusionStrings_;
}

std::vector<PathFilter> KVUtils::counterExcludes() const {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return counterExcludes_;
}

std::vector<std::string> KVUtils::exclusionStringsForRootVolScan() const {
  return exclusions_.exclusionStringsForRootVolScan();
}

std::string KVUtils::engineShortVersionString() {
  std::lock_guard<std::mutex> guard(fieldsMutex_);
  return engineShortVersionString_;
}

}  // namespace korvane::core
