#pragma once
// The update checker's own preference keys, beside the feed's address: the
// switch for automatic checks (shared: the monitor reads the main
// application's) and the time of the last check.
namespace korvane::selfupdate {

inline constexpr const char* kAutomaticChecksKey = "SelfUpdateAutomaticChecks";
inline constexpr const char* kLastCheckTimeKey = "SelfUpdateLastCheckTime";

}  // namespace korvane::selfupdate
