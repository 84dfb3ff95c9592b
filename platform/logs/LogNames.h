#pragma once
// The scan logs' file names, in the logs folder (paths::logsFolder()).
namespace korvane::logs {

inline constexpr const char* kMainScanLogName = "korvane-scan.log";          // korvane and tickrun
inline constexpr const char* kSentryScanLogName = "KorvaneSentry-scan.log";  // korvane-sentry

}  // namespace korvane::logs
