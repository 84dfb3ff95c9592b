#pragma once
// The scheduled jobs as systemd user units in the unit folder (the
// controller's launchAgentsDir): each save writes a job's service and timer
// atomically, then unloads the old timer ("disable --now"), has the manager
// read the folder again ("daemon-reload") and loads the new one ("enable
// --now"); a job without a schedule is unloaded and its files removed. A
// systemctl that fails or hangs is said in the system log and nothing waits
// on it. Runs on a worker thread.
#include <optional>
#include <string>
#include <vector>

#include "app/logic/schedule/BoundedCommand.h"
#include "app/logic/schedule/JobPlan.h"

namespace korvane::app {

class SystemdJobs {
 public:
  struct Settings {
    std::string unitFolder;
    std::string runner;      // the schedule runner's absolute path
    std::string systemctl;   // absolute path
    std::string envProgram;  // env(1), for a runner path systemd cannot name
    CommandBounds bounds;
  };

  explicit SystemdJobs(Settings settings);

  // True when the manager now holds the job as the plan says (written and
  // loaded, or removed); false for a job left alone or a step that failed.
  bool apply(const JobPlan& plan);
  // The timer's next run from "systemctl --user list-timers", as
  // "Sun 3 Jan 15:45"; none when the manager names none.
  std::optional<std::string> nextRun(const ScheduledJob& job);
  // The NEXT column of a list-timers line, shown as above.
  static std::optional<std::string> nextRunOf(const std::string& listTimersLine);

  // Whether a user service manager answers: $XDG_RUNTIME_DIR/systemd exists
  // and "systemctl --user is-system-running" names a state of a running
  // manager ("degraded", one failed unit, is still a manager that runs timers).
  static bool userManagerAnswers(const std::string& systemctl, const CommandBounds& bounds);

  // Removes a job's unit files and its enabling link without the manager
  // (there is none to ask); false, said in the system log, when one stays.
  static bool removeUnitFilesOffline(const std::string& unitFolder, const ScheduledJob& job);

 private:
  bool write(const ScheduledJob& job, const std::vector<CalendarEntry>& entries);
  bool remove(const ScheduledJob& job);
  bool systemctl(const std::vector<std::string>& args);
  std::string pathOf(const std::string& unit) const { return settings_.unitFolder + "/" + unit; }

  Settings settings_;
};

}  // namespace korvane::app
