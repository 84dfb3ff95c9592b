#pragma once
// The one object through which a user interface uses the core: it owns the
// preferences store, the exclusion builder and the workers (engine checker,
// updater, scanner, and a file counter per scan), finds the engine among its
// candidate folders, keeps clamd alive for the monitor, and reports
// everything to its KVUtilsDelegate on the main thread.
//
// Threads: construct, call and destroy it on the main thread, whose RunLoop
// it is given. The workers reach the main thread through a gate the
// controller closes before it stops and joins them, so destroying it never
// waits for a worker that waits for the main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/prefs/DomainStore.h"
#include "core/controller/KVAlertPresenter.h"
#include "core/controller/KVMainThreadGate.h"
#include "core/controller/KVNotifier.h"
#include "core/controller/KVTrashFolders.h"
#include "core/controller/KVUtilsDelegate.h"
#include "core/count/KVFileCounter.h"
#include "core/engine/KVEngineChecker.h"
#include "core/exclusions/KVExclusionBuilder.h"
#include "core/prefs/KVPreferences.h"
#include "core/scan/KVScanner.h"
#include "core/update/KVUpdater.h"
#include "platform/net/Reachability.h"
#include "platform/threads/OperationQueue.h"

namespace korvane::core {

class KVUtils final : public KVEngineCheckerDelegate,
                      public KVUpdaterDelegate,
                      public KVScannerDelegate,
                      public KVFileCounterDelegate {
 public:
  // Candidates 2 to 5: the system's engine folders, each with its update log.
  using Candidate = std::pair<std::string, std::string>;
  static std::vector<Candidate> defaultSystemCandidates();

  // What the program around the controller supplies.
  struct Environment {
    // identifiers::kApp in the main application, identifiers::kSentry in the monitor.
    std::string programIdentifier;
    KVEngineChecker::Application application;
    KVAlertPresenter* alerts = nullptr;  // none: the no-network question is answered "NO"
    KVNotifier* notifier = nullptr;      // none: notifications go to the system log
    net::Reachability reachability;
    std::string systemVersionFile = KVUpdater::kSystemVersionFile;
    std::shared_ptr<prefs::DomainStore> store;  // none: the user's preferences folder
    std::vector<Candidate> systemCandidates = defaultSystemCandidates();
    // Whether the quarantine folder is there; none: looked at directly.
    std::function<bool(const std::string& folder)> quarantineFolderExists = {};
  };

  // The update log of candidate 6 when "PathToUpdateLog" is absent: in the
  // user's own logs folder rather than a shared temporary folder.
  static constexpr const char* kFallbackUpdateLogName = "freshclam.log";

  KVUtils(KVUtilsDelegate& delegate, RunLoop& mainThread, Environment environment);
  ~KVUtils() override;  // stops the workers' children, then joins them
  KVUtils(const KVUtils&) = delete;
  KVUtils& operator=(const KVUtils&) = delete;

  // ---- commands (main thread; each returns at once and answers through the delegate) ----
  void setup();
  void checkEngine();
  // When this user cannot update the engine in use (the distribution's under
  // /usr), the update first sets up the per-user engine, seeded from that
  // engine's definitions, and goes on with it (engineAbilitiesChanged tells).
  void updateDefs();
  // Answers the count's number, which its fileCounterReturned carries.
  std::uint64_t countFiles(const std::vector<std::string>& paths);
  // A scan asked for while another is with the scanner runs after it.
  // withClamscan: this scan runs clamscan even where the delegate uses clamd.
  void scanFiles(const std::vector<std::string>& paths, bool withClamscan = false);
  void pauseResume();
  void stop();
  void startClamd();
  // Stops our own daemon only (QUIT, then by its pid file); clamdQuit tells.
  void quitClamd();
  // Stops our daemon that no longer answers, whoever else relies on it, and
  // starts it again (answered by clamdStarted or clamdFailedToStart).
  void restartClamd();
  // Is our daemon still the process we started or found; if not, a start
  // follows half a second later. Reads /proc only.
  bool isClamdRunning();
  void checkClamdAgainAndRestartItIfNecessary();
  void postToNotificationCenterWithTitle(const std::string& title, const std::optional<std::string>& andMessage);
  // Compares path with the Trash folders of the mounted volumes as last
  // listed off the main thread (never a stat of a mount here).
  bool isFileInTrash(const std::string& path) const;
  // Runs on the caller's thread (a worker's); the console line goes to the main thread.
  std::optional<std::vector<std::string>> obtainFilesForSavedSearchAtPath(const std::string& path) override;
  void appendToConsole(const std::string& text) override;

  // ---- what the engine in use allows ----
  // none until a check has found an engine
  const std::optional<KVEngineAbilities>& engineAbilities() const { return engineAbilities_; }
  // The definitions of the engine in use as its last check found them (the
  // engine's own answer); none until a check has found an engine, and again
  // once no engine is found or another engine is taken into use.
  const std::optional<KVDefinitions>& definitions() const { return definitions_; }
  // The one fact every command asks: a usable engine is known, one that ran
  // and loaded at least one signature at its last check.
  bool usableEngineKnown() const { return definitions_ && definitions_->usable(); }
  // What the last definitions update's status and output meant; none before
  // the first one ends. Read by the delegate in updateFinishedWithStatus.
  const std::optional<FreshclamOutcome>& lastUpdateOutcome() const { return lastUpdateOutcome_; }
  // Finds the engine again from the first candidate (after the per-user engine
  // has been set up); the outcome arrives as from checkEngine.
  void rediscoverEngine();
  // The socket of the clamd we started or found that answered last; none
  // otherwise. Asked by the scanner on its thread.
  std::optional<std::string> ownClamdSocket() const override;
  std::optional<std::string> parallelScanSocket() const override;
  std::optional<std::string> parallelScanFallbackReason() const override;
  // How long a clamd this program started for its scans is kept after the last one.
  static constexpr std::chrono::minutes kClamdIdleTime{10};

  // ---- preferences ----
  std::optional<plist::Value> readPreferenceForKey(const std::string& key) const;
  void setPreference(std::optional<plist::Value> value, const std::string& forKey);
  void deletePreferenceForKey(const std::string& key);
  prefs::CommitError syncPrefs();  // why the commit failed, if it did
  void revertPrefs();
  KVPreferences& preferences() { return *preferences_; }

  // ---- exclusions (main thread, right before a scan, in this order) ----
  void determineQuarantineSettings();
  void determineWhatToExcludeFromThisScan();
  bool checkIfPathLooksLikeEmail(const std::string& path) const;

  // ---- fields ----
  KVUtilsDelegate& delegate() const { return delegate_; }
  std::uint64_t countOfFilesScannedSoFar() const { return countOfFilesScannedSoFar_; }
  std::vector<std::string> pathsToScan() const override;
  std::optional<std::string> enginePath() const override;  // none once no candidate is left
  std::string updateLogPath() override;
  void setUpdateLogPath(std::optional<std::string> path);
  std::string pathToScanLog() const override;
  std::optional<std::string> quarantineLocation() const override;
  // The quarantine folder the preferences hold now ("~" expanded), whatever
  // the last scan began with: what a file action moves into. None when no
  // usable folder is set.
  std::optional<std::string> storedQuarantineFolder() const;
  std::optional<std::string> additionalCmdArgs() const override;
  bool updaterNeedsExit1FreshclamFlag() override { return updaterNeedsExit1FreshclamFlag_; }
  bool engineSupportsFileListFlag() const override { return engineSupportsFileListFlag_; }
  bool scanEmailFiles() const override { return scanEmailFiles_; }
  bool logScans() const override { return logScans_; }
  bool logUpdates() override { return logUpdates_; }
  bool suppressSummary() const override { return suppressSummary_; }
  bool useClamd() const override { return useClamd_; }
  bool quarantineFiles() const override { return quarantineFiles_; }
  std::vector<std::string> exclusionStrings() const override;
  std::vector<PathFilter> counterExcludes() const override;
  std::vector<std::string> exclusionStringsForRootVolScan() const override;
  bool scanning() const { return scanning_; }
  void setScanning(bool scanning) { scanning_ = scanning; }
  bool updating() const { return updating_; }
  void setUpdating(bool updating) { updating_ = updating; }
  bool paused() const { return paused_; }
  const std::string& launchAgentsDir() const { return launchAgentsDir_; }
  std::string engineShortVersionString() override;
  threads::OperationQueue* theOperationQueue() const { return theOperationQueue_.get(); }
  KVFileCounter* theFileCounter() const { return theFileCounter_.get(); }
  KVEngineChecker* theChecker() const { return theChecker_.get(); }  // none before setup()
  KVUpdater* theUpdater() const { return theUpdater_.get(); }
  KVScanner* theScanner() const { return theScanner_.get(); }
  const std::vector<std::string>& enginePathsArray() const { return enginePathsArray_; }
  const std::vector<std::string>& updateLogPathsArray() const { return updateLogPathsArray_; }
  // The candidate being tried: an index into the two lists (their size once all were tried).
  std::size_t enginePathsEnumerator() const { return enginePathsEnumerator_; }
  std::size_t updateLogPathsEnumerator() const { return updateLogPathsEnumerator_; }
  const std::vector<std::string>& emailDirPaths() const { return exclusions_.emailDirPaths(); }
  bool isMonitor() const;

 private:
  // ---- worker reports (main thread, but the checker's three setters) ----
  // Private: only the workers call them, through their delegate interfaces.
  void engineCheckFailedTryAgain() override;
  void engineNotFound() override;
  void engineFoundWithVersionString(const std::string& versionString) override;
  void needToUpdateDB() override;
  void needToUpdateEngine() override;
  void engineAbilitiesFound(const KVEngineAbilities& abilities) override;
  void definitionsFound(const KVDefinitions& definitions) override;
  void clamdStarted() override;
  void clamdFailedToStart() override;
  void clamdProbed(bool running, bool responding) override;
  void clamdQuit(bool stopped) override;
  void engineSetUp(const std::string& prefix, bool ready, const std::string& message) override;
  void setUpdaterNeedsExit1FreshclamFlag(bool flag) override;
  void setEngineSupportsFileListFlag(bool flag) override;
  void setEngineShortVersionString(const std::string& version) override;

  void updateStarted() override;
  void updateFinishedWithStatus(const process::ExitStatus& status) override;
  void updateOutcomeRead(const FreshclamOutcome& outcome) override { lastUpdateOutcome_ = outcome; }
  void updateProgressWithMessage(const std::string& message) override;
  void updateProgressWithPercentDone(double percent) override;
  bool wantUpdatePercentages() override;
  std::optional<KVEngineSetup::Options> perUserEngineToSetUp() override;
  void perUserEngineSetUp(const std::string& prefix) override;

  void scanStarted() override;
  void scanFinishedWithStatus(process::ExitStatus status) override;
  void scanFinishedWithOutcome(const outcome::ScanOutcome& result) override;
  void scanCrashed(const KVScanFailure& failure) override;
  void infectionFound(const std::string& line) override;
  void scanAnswered(const ScanAnswers& answers) override { delegate_.scanAnswered(answers); }
  void updateProgressBar() override;
  bool wantScanStatusUpdates() const override;

  void fileCounterReturned(std::int32_t total, std::uint64_t countNumber) override;

  // What a daemon probe was asked for.
  enum class ClamdProbe { AfterEngineFound, CheckAgain };
  void probeClamd(ClamdProbe purpose);
  // Our daemon, after setting up the per-user engine when this one cannot run one.
  void startOwnClamd();
  std::optional<KVEngineSetup::Options> perUserEngineSetUpOptions() const;
  void switchToPerUserEngine(const std::string& prefix);

  void addCandidate(std::string enginePath, std::string updateLogPath);
  std::optional<std::string> storedEngineText(const std::string& key) const;
  struct ScanRequest {
    std::vector<std::string> paths;
    bool withClamscan = false;
  };
  void handOverScan(const ScanRequest& request);
  // Whether this scan goes over every core; says why not in parallelFallback_.
  bool parallelScanWanted();
  void handToScanner(const ScanRequest& request);
  void stopIdleClamd(std::uint64_t afterScan);
  void scanEnded();
  void recordSuccessfulUpdate();
  void afterDelay(std::chrono::milliseconds delay, void (KVUtils::*call)());

  KVUtilsDelegate& delegate_;
  RunLoop& mainThread_;
  KVMainThreadGate gate_;
  Environment environment_;

  std::atomic<std::uint64_t> countOfFilesScannedSoFar_{0};
  // Fields the workers read from their threads, written on the main thread before the work is asked for.
  mutable std::mutex fieldsMutex_;
  std::optional<std::string> enginePath_;
  std::optional<std::string> updateLogPath_;
  std::string pathToScanLog_;
  std::optional<std::string> quarantineLocation_;
  std::optional<std::string> additionalCmdArgs_;
  std::string engineShortVersionString_;
  std::vector<std::string> exclusionStrings_;
  std::vector<PathFilter> counterExcludes_;
  std::optional<std::string> parallelSocket_;    // this scan's clamd, when it goes over every core
  std::optional<std::string> parallelFallback_;  // why it does not, though asked to

  std::atomic<bool> updaterNeedsExit1FreshclamFlag_{false};
  std::atomic<bool> engineSupportsFileListFlag_{false};
  std::atomic<bool> scanEmailFiles_{false};
  std::atomic<bool> logScans_{false};
  std::atomic<bool> logUpdates_{false};
  std::atomic<bool> suppressSummary_{false};
  bool useClamd_ = false;
  std::atomic<bool> quarantineFiles_{false};
  bool scanning_ = false;
  bool updating_ = false;
  bool paused_ = false;
  // The scanner blocks a request while it holds one, and then waits for the
  // main thread itself; so a scan asked for while one is with the scanner
  // (from its request until its end has been reported) waits here instead.
  bool scanWithScanner_ = false;
  // Set by stop and at destruction, cleared when counting or scanning is asked
  // for: a saved search being walked for the scan or its count ends early.
  std::atomic<bool> savedSearchesCancelled_{false};
  std::deque<ScanRequest> scansToHandOver_;
  // A scan waiting for clamd to start (or fail to), and how many used it so far.
  std::optional<ScanRequest> waitingForClamd_;
  std::uint64_t parallelScans_ = 0;
  bool lastScanParallel_ = false;
  std::deque<ClamdProbe> clamdProbes_;  // asked for, in order, answered by clamdProbed
  std::atomic<bool> lastProbeResponded_{false};
  std::optional<KVEngineAbilities> engineAbilities_;
  std::optional<KVDefinitions> definitions_;
  std::optional<FreshclamOutcome> lastUpdateOutcome_;
  std::uint64_t lastCountNumber_ = 0;
  KVTrashFolders trashFolders_;
  std::string launchAgentsDir_;

  std::unique_ptr<KVPreferences> preferences_;
  KVExclusionBuilder exclusions_;
  std::vector<std::string> enginePathsArray_;
  std::vector<std::string> updateLogPathsArray_;
  std::size_t enginePathsEnumerator_ = 0;  // index of the candidate being tried
  std::size_t updateLogPathsEnumerator_ = 0;

  // Destroyed first (see the destructor): they call back into the fields above.
  std::unique_ptr<threads::OperationQueue> theOperationQueue_;
  std::shared_ptr<KVFileCounter> theFileCounter_;
  std::unique_ptr<KVEngineChecker> theChecker_;
  std::unique_ptr<KVUpdater> theUpdater_;
  std::unique_ptr<KVScanner> theScanner_;
};

}  // namespace korvane::core
