/*
 * Supplies the fixed rows the panes are built from and translates stored schedule values to and
 * from what a control shows. controlsOf filters the one table by pane, and dayChoiceIndexFor turns
 * a stored code into a position in dayChoices. timeOfDayOf and dateWithTimeOfDay are the two
 * directions for times: the first takes hour and minute out of a date, the second puts them back
 * while keeping its day. Stored values come as optionals because a key may be absent, and each
 * function settles that case itself.
 */
#include "app/logic/preferences/PrefsControls.h"

#include <cmath>
#include <ctime>

#include "app/logic/schedule/JobPlan.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/selfupdate/UpdateSettings.h"

namespace korvane::app::prefs_controls {
namespace keys = core::keys;

const std::vector<PrefsControlRow>& table() {
  using enum PrefsPane;
  using enum ControlKind;
  // Built once at the first call, so references to it stay valid. Rows hold bare pointers, so keys
  // and labels must be texts that last for the whole run, as literals do.
  static const std::vector<PrefsControlRow> rows{
      {General, Check, keys::kAlertOnDetect, "PREFS_ALERT_ON_DETECT"},
      {General, Check, keys::kAlertOnCompletion, "PREFS_ALERT_ON_COMPLETION"},
      {General, Check, keys::kUpdateDockIcon, "PREFS_UPDATE_DOCK_ICON"},
      {General, Check, keys::kUpdateDefsOnLaunch, "PREFS_UPDATE_DEFS_ON_LAUNCH"},
      {General, Check, keys::kScanEmail, "PREFS_SCAN_EMAIL"},
      {Quarantine, Check, keys::kQuarantineInfected, "PREFS_QUARANTINE_INFECTED"},
      {Quarantine, Check, keys::kQuarantineCleanup, "PREFS_QUARANTINE_CLEANUP"},
      {Quarantine, Days, keys::kQuarantineCleanupDays, "PREFS_QUARANTINE_CLEANUP_DAYS"},
      {Logging, Check, keys::kLogScans, "PREFS_LOG_SCANS"},
      {Logging, Check, keys::kLogUpdates, "PREFS_LOG_UPDATES"},
      {Logging, Kilobytes, keys::kRotateScanlogWhenSizeReaches, "PREFS_ROTATE_SIZE"},
      {Schedule, DayCode, keys::kScheduledScanDays, "PREFS_SCAN_DAYS"},
      {Schedule, TimeOfDay, keys::kScheduleScanTime, "PREFS_SCAN_TIME"},
      {Schedule, Check, keys::kAutoOpenScanLog, "PREFS_AUTO_OPEN_SCAN_LOG"},
      {Schedule, DayCode, keys::kScheduledUpdateDays, "PREFS_UPDATE_DAYS"},
      {Schedule, TimeOfDay, keys::kScheduleUpdateTime, "PREFS_UPDATE_TIME"},
      {Schedule, Check, keys::kAutoOpenUpdateLog, "PREFS_AUTO_OPEN_UPDATE_LOG"},
      {Sentry, Check, keys::kLaunchSentryAtLogin, "PREFS_LAUNCH_SENTRY_AT_LOGIN"},
      {Sentry, Check, keys::kSentryScanVolumes, "PREFS_SENTRY_SCAN_VOLUMES"},
      {Sentry, Check, keys::kSentryQuarantineFiles, "PREFS_SENTRY_QUARANTINE"},
      {Sentry, Check, keys::kSentryTrashFiles, "PREFS_SENTRY_TRASH"},
      {Sentry, Check, keys::kOpenInfectionListWindowOnMalwareDetection, "PREFS_SENTRY_OPEN_LIST"},
      {Advanced, Text, keys::kAdditionalCmdLineArgs, "PREFS_ADDITIONAL_ARGS"},
      {Advanced, Check, keys::kSuppressSummary, "PREFS_SUPPRESS_SUMMARY"},
      {Advanced, Check, keys::kUseAllProcessorCores, "PREFS_USE_ALL_CORES"},
      {Advanced, Check, selfupdate::kAutomaticChecksKey, "PREFS_AUTOMATIC_UPDATE_CHECKS"},
      {Advanced, Check, keys::kEnableBetaUpdates, "PREFS_ENABLE_BETA_UPDATES"},
  };
  return rows;
}

// Returns copies in table order. The Exclude pane has no row, so it gets an empty list.
std::vector<PrefsControlRow> controlsOf(PrefsPane pane) {
  std::vector<PrefsControlRow> rows;
  for (const PrefsControlRow& row : table()) {
    if (row.pane == pane) rows.push_back(row);
  }
  return rows;
}

// The order is for display, so position and code differ: code 3 sits at index 1. "Never" has to
// stay first, because dayChoiceIndexFor answers 0 for an absent value.
const std::vector<DayChoice>& dayChoices() {
  static const std::vector<DayChoice> choices{
      {0, "DAYS_NEVER"},  {3, "DAYS_EVERY_DAY"}, {1, "DAYS_WEEKDAYS"},  {2, "DAYS_WEEKENDS"},
      {5, "DAYS_MONDAY"}, {6, "DAYS_TUESDAY"},   {7, "DAYS_WEDNESDAY"}, {8, "DAYS_THURSDAY"},
      {9, "DAYS_FRIDAY"}, {10, "DAYS_SATURDAY"}, {11, "DAYS_SUNDAY"},
  };
  return choices;
}

std::optional<std::size_t> dayChoiceIndexFor(const std::optional<plist::Value>& stored) {
  if (!stored) return 0;  // absent: no schedule
  const bool integral = stored->is<std::int64_t>() || stored->is<bool>() || stored->is<plist::Unsigned>() ||
                        (stored->is<double>() && std::isfinite(*stored->get<double>()));
  if (!integral) return std::nullopt;
  // An Unsigned is taken as 12 whatever it holds, and so ends up as every day.
  std::int64_t code = stored->is<plist::Unsigned>() ? 12 : stored->integerValue();
  if (code <= 0) code = 0;
  // Folds codes of equal meaning: 4 and 12 become 3 and give index 1, -5 has become 0 and gives
  // index 0, while 10 stays and gives index 9.
  if (code == 4 || code >= 12) code = 3;
  const auto& choices = dayChoices();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].code == code) return i;
  }
  // Every code left after the folding has a row, so this is reached only if one is removed from
  // dayChoices.
  return std::nullopt;
}

std::optional<std::pair<int, int>> timeOfDayOf(const std::optional<plist::Value>& stored) {
  const plist::Date* date = stored ? stored->get<plist::Date>() : nullptr;
  if (date == nullptr) return std::nullopt;
  return job_plan::localHourAndMinute(*date);
}

plist::Date dateWithTimeOfDay(const std::optional<plist::Value>& stored, int hour, int minute) {
  std::time_t base = std::time(nullptr);
  if (const plist::Date* date = stored ? stored->get<plist::Date>() : nullptr) {
    const double seconds = date->unixSeconds();
    // The range is checked first because converting a double that does not fit an integer type is
    // undefined. floor keeps times before 1970 on their own day: in UTC, -0.5 becomes -1, still 31
    // December 1969, where plain truncation would give 0, the next day.
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e15) base = static_cast<std::time_t>(std::floor(seconds));
  }
  std::tm local{};
  if (localtime_r(&base, &local) == nullptr) {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
  }
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 0;
  // Lets mktime work out whether summer time holds at the new hour. The flag of the old time could
  // be wrong on the day the clocks change: 09:00 set with a winter flag would come out as 10:00.
  local.tm_isdst = -1;
  // mktime carries values out of range over, so hour 24 would land on 00:00 of the next day;
  // callers pass 0 to 23 and 0 to 59 to keep the day.
  return plist::Date::fromUnixSeconds(static_cast<double>(std::mktime(&local)));
}

}  // namespace korvane::app::prefs_controls
