#pragma once
// The user's crontab, read with "crontab -l" and replaced as a whole with
// "crontab FILE" (argument vectors, a private 0600 file), for two things:
// the scheduled jobs where no systemd user manager answers, as our marked
// block, and the clean-up of schedules that older versions kept there, which
// first saves the whole table it replaces. A table that cannot be read is
// never replaced. Runs on a worker thread; failures go to the system log.
#include <optional>
#include <string>
#include <vector>

#include "app/logic/schedule/BoundedCommand.h"
#include "app/logic/schedule/JobPlan.h"

namespace korvane::app {

class CrontabSchedule {
 public:
  static constexpr const char* kBackupName = "crontab.before-clean-up";

  struct Settings {
    std::string crontab;     // the crontab program's absolute path
    std::string runner;      // the schedule runner's absolute path
    std::string tempFolder;  // private to the user (paths::privateTempFolder)
    std::string logsFolder;  // where the clean-up keeps the table it replaced
    CommandBounds bounds;
  };

  explicit CrontabSchedule(Settings settings);

  // Rewrites our block for the plans (a job left alone keeps its lines);
  // true when the crontab now holds them.
  bool apply(const std::vector<JobPlan>& plans);
  // Takes our block out, if there is one (a user manager runs the jobs now).
  void removeBlock();
  // Removes the legacy lines; true when done, so that it need not run again.
  bool cleanUpLegacy();

  // Whether a cron daemon runs (a process named as one of the common ones),
  // without which the block's jobs never run.
  static bool cronIsRunning();

 private:
  std::optional<std::string> read();  // "" for no crontab; none when it cannot be read
  bool install(const std::string& table);
  std::vector<std::string> linesFor(const JobPlan& plan, const std::vector<std::string>& oldBlock);

  Settings settings_;
};

}  // namespace korvane::app
