#pragma once
// When automatic checks for a new version run: the first a short while after
// start-up has passed, then one a day. A program that keeps the time of its
// last check also waits until a day has gone by since it, so starting the
// program again and again does not ask the feed each time. Timers come from
// the program's RunLoop; whether checks are allowed at all is the caller's.
//
//   CheckSchedule schedule(loop, [this] { checkSilently(); });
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

  RunLoop& loop_;
  std::function<void()> check_;
  RunLoop::TimerId first_ = 0;
  RunLoop::TimerId daily_ = 0;
};

}  // namespace korvane::selfupdate
