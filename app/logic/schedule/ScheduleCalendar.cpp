/*
 * Expands a day code and a time into calendar entries, then renders single entries as text for
 * systemd or cron. A code that names weekdays gives one entry for each; other codes above 0 give
 * one entry without a weekday. Code 2 at 8:30 thus becomes "Sat *-*-* 08:30:00" and "Sun *-*-*
 * 08:30:00".
 */
#include "app/logic/schedule/ScheduleCalendar.h"

#include <array>
#include <cstdio>

namespace korvane::app::schedule_calendar {
namespace {

// The day-code table: codes first..last run on these weekdays (none: every day).
struct DayCodeRow {
  // Both ends count. Rows must not overlap: the loop in entriesFor runs on after a match, so the
  // last matching row would win.
  std::int64_t first;
  std::int64_t last;
  std::vector<int> weekdays;
};

const std::vector<DayCodeRow>& dayCodeTable() {
  static const std::vector<DayCodeRow> table = {
      {1, 1, {1, 2, 3, 4, 5}},
      {2, 2, {6, 7}},
      {3, 4, {}},
      {5, 5, {1}},
      {6, 6, {2}},
      {7, 7, {3}},
      {8, 8, {4}},
      {9, 9, {5}},
      {10, 10, {6}},
      {11, 11, {7}},
  };
  return table;
}

constexpr std::array<const char*, 7> kWeekdayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

std::vector<CalendarEntry> entriesFor(std::int64_t dayCode, int hour, int minute) {
  if (dayCode <= 0) return {};
  std::vector<int> weekdays;  // empty: every day, also for every code above the table
  for (const DayCodeRow& row : dayCodeTable()) {
    if (dayCode >= row.first && dayCode <= row.last) weekdays = row.weekdays;
  }
  if (weekdays.empty()) return {CalendarEntry{hour, minute, std::nullopt}};
  std::vector<CalendarEntry> entries;
  for (int weekday : weekdays) entries.push_back(CalendarEntry{hour, minute, weekday});
  return entries;
}

std::string onCalendarText(const CalendarEntry& entry) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:00", entry.hour, entry.minute);
  // at() throws for a weekday outside 1 to 7.
  std::string text = entry.weekday ? std::string(kWeekdayNames.at(static_cast<std::size_t>(*entry.weekday - 1))) + " "
                                   : std::string();
  return text + "*-*-* " + time;
}

// Cron wants the minute before the hour and takes 7 as Sunday, so the weekday number needs no
// conversion.
std::string cronFields(const CalendarEntry& entry) {
  return std::to_string(entry.minute) + " " + std::to_string(entry.hour) + " * * " +
         (entry.weekday ? std::to_string(*entry.weekday) : std::string("*"));
}

}  // namespace korvane::app::schedule_calendar
