#pragma once
// What a save does to one scheduled job, read from the schedule preferences:
// leave it alone (its days key is absent, or a value it needs is damaged),
// remove it (no days, or a scan with no paths), or write it with these
// calendar entries. A damaged value is said in the system log; the job then
// stays as it was, since a schedule guessed from it would surprise the user.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/schedule/ScheduleCalendar.h"
#include "app/logic/schedule/ScheduledJob.h"
#include "platform/plist/PlistValue.h"

namespace korvane::app {

struct JobPlan {
  enum class Action { Leave, Remove, Write };
  const ScheduledJob* job = nullptr;
  Action action = Action::Leave;
  std::vector<CalendarEntry> entries;  // for Write
  std::string leftBecause;             // for Leave over a damaged value: why
};

namespace job_plan {

using PreferenceReader = std::function<std::optional<plist::Value>(const std::string& key)>;

JobPlan planFor(const ScheduledJob& job, const PreferenceReader& read);

// Hour and minute of a date in the system's time zone; none for a date the
// calendar cannot place (not finite, far outside the clock's range).
std::optional<std::pair<int, int>> localHourAndMinute(const plist::Date& date);

}  // namespace job_plan
}  // namespace korvane::app
