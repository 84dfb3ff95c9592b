#pragma once
// When automatic checks for a new version run: the first a short while after
// start-up has passed, then one a day. A program that keeps the time of its
// last check also waits until a day has gone by since it, so starting the
// program again and again does not ask the feed each time. Timers come from
// the program's RunLoop; whether checks are allowed at all is the caller's.
//
// Programs that share one record of the last check (the main application and
// the monitor) follow it: whenever a check falls due the record is read
// again, and a check made since by either program puts the due one off until
// a day after that check.
//
//   CheckSchedule schedule(loop, [this] { checkSilently(); });
//   schedule.followRecord([this] { return prefs.readPreferenceForKey(kLastCheckTimeKey); });
//   schedule.start(prefs.readPreferenceForKey(kLastCheckTimeKey), plist::Date::now());
#include <chrono>
#include <functional>
#include <optional>

#include "platform/plist/PlistValue.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::selfupdate {

class CheckSchedule {
 public:
  static constexpr std::chrono::milliseconds kFirstCheckAfter{5000};
  static constexpr std::chrono::milliseconds kCheckEvery{86400000};

  using LastCheck = std::function<std::optional<plist::Value>()>;
  using Clock = std::function<plist::Date()>;

  CheckSchedule(RunLoop& loop, std::function<void()> check);
  ~CheckSchedule();
  CheckSchedule(const CheckSchedule&) = delete;
  CheckSchedule& operator=(const CheckSchedule&) = delete;

  // Replaces the timers of an earlier start: one check kFirstCheckAfter from
  // now, and one every kCheckEvery from now.
  void start();
  // The same for a program that records its checks: the first one waits until
  // a day after lastCheck, and the daily ones count from it.
  void start(const std::optional<plist::Value>& lastCheck, plist::Date now);
  void stop();
  // From now on each due check first reads lastCheck; now: the wall clock
  // (none: the system's).
  void followRecord(LastCheck lastCheck, Clock now = {});
  // While a found version is offered no daily check runs; restartDaily
  // counts the day afresh from now.
  void pauseDaily();
  void restartDaily();

  bool firstCheckPending() const { return first_ != 0; }
  bool dailyTimerRunning() const { return daily_ != 0; }

  // How long after now the first check is due: kFirstCheckAfter when no check
  // is recorded, when the record is no date (a damaged value counts as never
  // checked), when it lies in the future (a clock set back must not put checks
  // off), or when it is a day old or more; else the rest of that day.
  static std::chrono::milliseconds firstCheckDelay(const std::optional<plist::Value>& lastCheck, plist::Date now);

 private:
  void startFirst(std::chrono::milliseconds delay, bool dailyWithIt);
  // A timer fired: checks, unless the record tells of a check less than a day ago.
  void checkUnlessCheckedSince();

  RunLoop& loop_;
  std::function<void()> check_;
  LastCheck lastCheck_;
  Clock now_;
  RunLoop::TimerId first_ = 0;
  RunLoop::TimerId daily_ = 0;
};

}  // namespace korvane::selfupdate
