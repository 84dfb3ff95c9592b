#pragma once
// The scheduled scan and update as the main application keeps them: after
// the preferences are saved, saveSchedule() cleans up schedules older
// versions kept in the crontab (once, after a warning), then rewrites, loads
// or removes the update job and then the scan job from the schedule
// preferences. The jobs are systemd user units where a user manager answers,
// else a marked block in the user's crontab. A job moves from one to the
// other only once the new place holds it, and the save reports where each
// job went (with the timer's next run, or that cron is not running). The file and tool work runs on a
// worker thread of its own; the main thread never waits for systemctl or crontab.
//
//   ScheduleController schedule(utils.preferences(), loop, &alerts, {utils.launchAgentsDir()});
//   schedule.saveSchedule();  // after every save of the preferences
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/threads/SerialWorker.h"
#include "platform/runloop/RunLoop.h"

namespace korvane::core {
class KVPreferences;
class KVAlertPresenter;
}  // namespace korvane::core

namespace korvane::app {

class ScheduleController {
 public:
  struct Settings {
    std::string unitFolder;                // the controller's launchAgentsDir
    std::string runner = defaultRunner();  // libexec/korvane/tickrun beside our executable
    std::string logsFolder = defaultLogsFolder();
    std::chrono::milliseconds commandLimit{20000};  // for each systemctl or crontab
    // After a save, on the loop: where each job went, one line each
    // ("The scheduled scan: systemd user timer, next run Sun 3 Jan 15:45.").
    std::function<void(const std::string& lines)> report;
  };

  // alerts: shows the warning before the crontab clean-up (none: no warning).
  ScheduleController(core::KVPreferences& preferences, RunLoop& loop, core::KVAlertPresenter* alerts,
                     Settings settings);
  // A save under way stops at once: a tool still running is stopped, no
  // other is started (files already written stay).
  ~ScheduleController();
  ScheduleController(const ScheduleController&) = delete;
  ScheduleController& operator=(const ScheduleController&) = delete;

  // Reads the preferences now and returns; done (optional) runs on the loop
  // once the jobs are as the preferences say. Saves run in the order made.
  void saveSchedule(std::function<void()> done = {});

  static std::string defaultRunner();
  static std::string defaultLogsFolder();

 private:
  core::KVPreferences& preferences_;
  core::KVAlertPresenter* alerts_;
  Settings settings_;
  std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
  threads::SerialWorker worker_;
};

}  // namespace korvane::app
