/*
 * Keeps two timers on the RunLoop, a single first check and a repeating daily one, and routes both
 * through checkUnlessCheckedSince, which either runs the check or puts it off. An id of 0 means
 * that timer is not set. The callbacks hold a plain pointer to this object, so the destructor
 * cancels both, and the loop must outlive the schedule.
 */
#include "core/selfupdate/CheckSchedule.h"

#include <cmath>
#include <utility>

namespace korvane::selfupdate {

CheckSchedule::CheckSchedule(RunLoop& loop, std::function<void()> check) : loop_(loop), check_(std::move(check)) {}

CheckSchedule::~CheckSchedule() { stop(); }

void CheckSchedule::start() { startFirst(kFirstCheckAfter, false); }

void CheckSchedule::start(const std::optional<plist::Value>& lastCheck, plist::Date now) {
  const auto delay = firstCheckDelay(lastCheck, now);
  // A first check put off by a recent one starts the day's count itself, so
  // two checks are never less than a day apart.
  startFirst(delay, delay > kFirstCheckAfter);
}

void CheckSchedule::startFirst(std::chrono::milliseconds delay, bool dailyWithIt) {
  stop();
  first_ = loop_.startTimer(delay, [this, dailyWithIt] {
    // The timer has fired, so its id is forgotten first; otherwise firstCheckPending would still
    // answer true during the check.
    first_ = 0;
    if (dailyWithIt) restartDaily();
    checkUnlessCheckedSince();
  });
  if (!dailyWithIt) restartDaily();
}

void CheckSchedule::stop() {
  if (first_ != 0) loop_.cancel(first_);
  pauseDaily();
  first_ = 0;
}

void CheckSchedule::pauseDaily() {
  if (daily_ != 0) loop_.cancel(daily_);
  daily_ = 0;
}

void CheckSchedule::restartDaily() {
  pauseDaily();
  daily_ = loop_.startRepeatingTimer(kCheckEvery, [this] { checkUnlessCheckedSince(); });
}

void CheckSchedule::followRecord(LastCheck lastCheck, Clock now) {
  lastCheck_ = std::move(lastCheck);
  now_ = now ? std::move(now) : Clock(&plist::Date::now);
}

void CheckSchedule::checkUnlessCheckedSince() {
  if (lastCheck_) {
    // The same rule as at start-up: only a check less than a day ago counts.
    const auto delay = firstCheckDelay(lastCheck_(), now_());
    if (delay > kFirstCheckAfter) {
      // Replaces both timers with one that fires when the recorded day is over and then starts the
      // daily count again.
      startFirst(delay, true);
      return;
    }
  }
  check_();
}

std::chrono::milliseconds CheckSchedule::firstCheckDelay(const std::optional<plist::Value>& lastCheck,
                                                         plist::Date now) {
  const plist::Date* last = lastCheck ? lastCheck->get<plist::Date>() : nullptr;
  if (last == nullptr || !std::isfinite(last->sinceReferenceDate)) return kFirstCheckAfter;
  const double since = now.sinceReferenceDate - last->sinceReferenceDate;
  if (since < 0) return kFirstCheckAfter;
  // With a check 23 hours ago, 3600 seconds are left and the delay is 3600000 ms; after two days
  // the rest is negative and kFirstCheckAfter is used.
  const double left = std::chrono::duration<double>(kCheckEvery).count() - since;
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(left * 1000.0)));
  return delay > kFirstCheckAfter ? delay : kFirstCheckAfter;
}

}  // namespace korvane::selfupdate
