/*
 * Turns the schedule preferences of one job into a plan, checking the days first, then the scan
 * paths, then the time. The order matters: a job with no days is removed even if its time is
 * damaged.
 */
#include "app/logic/schedule/JobPlan.h"

#include <cmath>
#include <ctime>

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/SystemLog.h"

namespace korvane::app::job_plan {
namespace {

// For damaged values: the reason goes both to the log and into the plan. An absent days key skips
// this and leaves the job silently.
JobPlan leave(const ScheduledJob& job, const std::string& why) {
  systemlog::write("The " + job.runnerArgument + " schedule is left as it was: " + why);
  // The plan keeps a pointer, so the job must outlive it.
  return JobPlan{&job, JobPlan::Action::Leave, {}, why};
}

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

}  // namespace

std::optional<std::pair<int, int>> localHourAndMinute(const plist::Date& date) {
  // Rounds down, since a cast rounds toward zero: -0.5 becomes -1, which is 23:59:59 UTC, not
  // 00:00:00.
  const double seconds = std::floor(date.unixSeconds());
  // time_t holds about ±2.9e11 years; the calendar needs a year that fits an int.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return std::nullopt;
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  return std::make_pair(local.tm_hour, local.tm_min);
}

JobPlan planFor(const ScheduledJob& job, const PreferenceReader& read) {
  const auto days = read(job.daysKey);
  if (!days) return JobPlan{&job, JobPlan::Action::Leave, {}, {}};
  if (!days->isNumber() || (days->is<double>() && !std::isfinite(*days->get<double>())))
    return leave(job, quoted(job.daysKey) + " is not a number");
  const std::int64_t dayCode = days->integerValue();

  if (dayCode <= 0) return JobPlan{&job, JobPlan::Action::Remove, {}, {}};
  if (job.needsScheduledPaths) {
    // A missing or empty list removes the scan; a value of another type leaves it.
    const auto paths = read(core::keys::kScheduledScans);
    if (paths && !paths->array()) return leave(job, quoted(core::keys::kScheduledScans) + " is not a list");
    if (!paths || paths->array()->empty()) return JobPlan{&job, JobPlan::Action::Remove, {}, {}};
  }

  const auto time = read(job.timeKey);
  const plist::Date* date = time ? time->get<plist::Date>() : nullptr;
  // A missing time ends here too.
  if (date == nullptr) return leave(job, quoted(job.timeKey) + " is not a date");
  const auto hourAndMinute = localHourAndMinute(*date);
  if (!hourAndMinute) return leave(job, quoted(job.timeKey) + " is not a date the calendar can place");
  return JobPlan{&job,
                 JobPlan::Action::Write,
                 schedule_calendar::entriesFor(dayCode, hourAndMinute->first, hourAndMinute->second),
                 {}};
}

}  // namespace korvane::app::job_plan
