#pragma once
// The keys of the preferences domain, written once for every program (the
// runner and the panel read them too). Records stored in lists have their
// field names here too.
namespace korvane::keys {

inline constexpr const char* kSourceContents = "sourceContents";
inline constexpr const char* kAlertOnDetect = "AlertOnDetect";
inline constexpr const char* kAlertOnCompletion = "AlertOnCompletion";
inline constexpr const char* kExcludePatterns = "ExcludePatterns";
inline constexpr const char* kScanEmail = "ScanEmail";
inline constexpr const char* kQuarantineInfected = "QuarantineInfected";
inline constexpr const char* kQuarantineFolder = "QuarantineFolder";
// Held items older than "QuarantineCleanupDays" days are deleted once a day (by the monitor).
inline constexpr const char* kQuarantineCleanup = "QuarantineCleanup";
inline constexpr const char* kQuarantineCleanupDays = "QuarantineCleanupDays";
inline constexpr const char* kLogScans = "LogScans";
inline constexpr const char* kLogUpdates = "LogUpdates";
inline constexpr const char* kSuppressSummary = "SuppressSummary";
inline constexpr const char* kAdditionalCmdLineArgs = "AdditionalCmdLineArgs";
// Scans spread over every core through the per-user engine's clamd, where one can run.
inline constexpr const char* kUseAllProcessorCores = "UseAllProcessorCores";
inline constexpr const char* kUpdateDefsOnLaunch = "UpdateDefsOnLaunch";
inline constexpr const char* kUpdateDockIcon = "UpdateDockIcon";
inline constexpr const char* kRotateScanlogWhenSizeReaches = "rotateScanlogWhenSizeReaches";
inline constexpr const char* kPathToClamav = "PathToClamav";
inline constexpr const char* kPathToUpdateLog = "PathToUpdateLog";
inline constexpr const char* kIsAppStore = "isAppStore";
inline constexpr const char* kLastSuccessfulDefsUpdate = "Last Successful Defs Update";
inline constexpr const char* kNeedsExit1FreshclamFlag = "NeedsExit1FreshclamFlag";
inline constexpr const char* kBuildNumber = "build number";
inline constexpr const char* kDonated = "Donated";
inline constexpr const char* kDonateRotate = "Donate Rotate";
inline constexpr const char* kEnableBetaUpdates = "EnableBetaUpdates";
inline constexpr const char* kSentryDidQuitForUpdate = "SentryDidQuitForUpdate";
inline constexpr const char* kSentryQuarantineFiles = "SentryQuarantineFiles";
inline constexpr const char* kSentryTrashFiles = "SentryTrashFiles";
inline constexpr const char* kLaunchSentryAtLogin = "LaunchSentryAtLogin";
inline constexpr const char* kSentryFolderArray = "SentryFolderArray";
inline constexpr const char* kSentryScanVolumes = "SentryScanVolumes";
inline constexpr const char* kOpenInfectionListWindowOnMalwareDetection = "OpenInfectionListWindowOnMalwareDetection";
inline constexpr const char* kScheduleViaCron = "scheduleViaCron";
inline constexpr const char* kScheduleScanTime = "ScheduleScanTime";
inline constexpr const char* kScheduleUpdateTime = "ScheduleUpdateTime";
inline constexpr const char* kScheduledScanDays = "ScheduledScanDays";
inline constexpr const char* kScheduledUpdateDays = "ScheduledUpdateDays";
inline constexpr const char* kScheduledScans = "ScheduledScans";
inline constexpr const char* kAutoOpenScanLog = "AutoOpenScanLog";
inline constexpr const char* kAutoOpenUpdateLog = "AutoOpenUpdateLog";
inline constexpr const char* kDidScheduleFindMalware = "Did Schedule Find Malware";
inline constexpr const char* kScheduledScanLastRanAt = "Scheduled Scan Last Ran At";
// How the latest scheduled run ended (a verdict name of ScanOutcome.h), and
// how many items it could not scan; written by every run, even one that
// scanned nothing and so kept the two keys above.
inline constexpr const char* kScheduledScanOutcome = "Scheduled Scan Outcome";
inline constexpr const char* kScheduledScanUnscannedItems = "Scheduled Scan Unscanned Items";
inline constexpr const char* kIgnoredUUIDs = "ignoredUUIDs";  // monitor's private domain
inline constexpr const char* kLastEvent = "lastEvent";        // monitor's private domain

// Fields of the records stored in lists.
inline constexpr const char* kSourceName = "name";                // source item
inline constexpr const char* kExcludePattern = "excludePattern";  // exclusion record
inline constexpr const char* kExcludeEnabled = "excludeEnabled";
inline constexpr const char* kExcludeRegEx = "excludeRegEx";
inline constexpr const char* kExcludeComments = "excludeComments";
inline constexpr const char* kSchedulePaths = "schedulePaths";  // scheduled scan item
inline constexpr const char* kWatchedPathName = "pathName";     // watched folder
inline constexpr const char* kWatchSubdirs = "WatchSubdirs";
// The field inside the record; kQuarantineFolder above is a key of the domain itself.
inline constexpr const char* kQuarantinePath = "path";  // quarantine folder record

}  // namespace korvane::keys
