#pragma once
// The monitor's checks for a new version of Korvane: when the shared setting
// for automatic checks is on, one check 5 s after start-up and then one a day
// (the timers of an earlier start-up replaced). The time of the last check is
// the main application's record in the shared domain, read and written by
// both programs, so a check by either puts the other's next one off until a
// day after it. A new version is offered in a question; "YES" opens
// korvane://update, which hands it to the main application. The monitor never
// downloads or installs anything. The record older versions kept in the
// monitor's own domain is removed before the record is read; on quit the
// checker's two keys are removed from there.
#include <chrono>

#include "core/selfupdate/CheckSchedule.h"
#include "desktop/ports/Alerts.h"
#include "desktop/ports/Workspace.h"
#include "monitor/logic/SentryCore.h"
#include "monitor/logic/selfupdate/SentryUpdateCheck.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class SentryUpdates {
 public:
  static constexpr std::chrono::milliseconds kFirstCheckAfter = selfupdate::CheckSchedule::kFirstCheckAfter;
  static constexpr std::chrono::milliseconds kCheckEvery = selfupdate::CheckSchedule::kCheckEvery;
  static constexpr const char* kUpdateUrl = "korvane://update";

  // now: the wall clock of the record; none: the system's.
  SentryUpdates(RunLoop& loop, SentryCore& core, desktop::Alerts& alerts, desktop::Workspace& workspace,
                SentryUpdateCheck* check, selfupdate::CheckSchedule::Clock now = {});
  ~SentryUpdates();
  SentryUpdates(const SentryUpdates&) = delete;
  SentryUpdates& operator=(const SentryUpdates&) = delete;

  // After each successful start-up pass: schedules the checks, or says they are not allowed.
  void scheduleChecks();
  void checkForKorvaneUpdate();
  void updateFound();
  // Stops the timers and removes the checker's keys from the monitor's own domain.
  void quitting();

  bool dailyTimerRunning() const { return schedule_.dailyTimerRunning(); }
  bool firstCheckPending() const { return schedule_.firstCheckPending(); }

 private:
  // The shared record (the monitor's own domain no longer holds it).
  std::optional<plist::Value> lastCheck() const;

  SentryCore& core_;
  desktop::Alerts& alerts_;
  desktop::Workspace& workspace_;
  SentryUpdateCheck* check_;
  selfupdate::CheckSchedule::Clock now_;
  selfupdate::CheckSchedule schedule_;
  bool checking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane::monitor
