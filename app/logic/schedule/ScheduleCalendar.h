#pragma once
// When a scheduled job runs: the day codes of the schedule preferences as
// calendar entries (hour, minute and, for some codes, one weekday numbered 1
// for Monday to 7 for Sunday), and those entries in the forms systemd timers
// and crontab lines write them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::app {

struct CalendarEntry {
  int hour = 0;
  int minute = 0;
  std::optional<int> weekday;  // none: every day
  bool operator==(const CalendarEntry&) const = default;
};

namespace schedule_calendar {

// The entries of a day code, in the order they are written; none for a code
// of 0 or less (no schedule).
//   1: Monday to Friday   2: Saturday, Sunday   3, 4, 12 and above: every day
//   5 to 11: one day, Monday (5) to Sunday (11)
std::vector<CalendarEntry> entriesFor(std::int64_t dayCode, int hour, int minute);

// "Mon *-*-* 08:30:00", or "*-*-* 08:30:00" every day (an OnCalendar= value).
std::string onCalendarText(const CalendarEntry& entry);

// "30 8 * * 1", or "30 8 * * *" every day (the five time fields of a crontab line).
std::string cronFields(const CalendarEntry& entry);

}  // namespace schedule_calendar
}  // namespace korvane::app
