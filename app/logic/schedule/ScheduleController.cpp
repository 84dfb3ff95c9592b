/*
 * Reads the schedule preferences on the calling thread and applies them on a worker. saveSchedule
 * reads the clean-up flag, shows the warning, makes the plans for both jobs and hands the request
 * to applySchedule. That function first clears old crontab schedules if asked, then uses systemd
 * when a user manager answers and the crontab otherwise, and takes jobs out of the other place so
 * that they do not run twice. Its result speaks only of the clean-up and decides whether the flag
 * is deleted.
 */
#include "app/logic/schedule/ScheduleController.h"

#include <vector>

#include "app/logic/schedule/CrontabSchedule.h"
#include "app/logic/schedule/JobPlan.h"
#include "app/logic/schedule/SystemdJobs.h"
#include "core/controller/KVAlertPresenter.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/prefs/KVPreferences.h"
#include "platform/base/Paths.h"
#include "platform/base/ProgramSearch.h"
#include "platform/base/Resources.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::app {
namespace {

// Holds everything applySchedule works from, so the worker reads neither the preferences nor the
// controller's settings_.
struct SaveRequest {
  std::vector<JobPlan> plans;  // the update job first, then the scan job
  bool cleanUpCrontab = false;
  ScheduleController::Settings settings;
  CommandBounds bounds;
};

// On the worker thread; true when the crontab clean-up is done.
bool applySchedule(const SaveRequest& request) {
  const auto& settings = request.settings;
  const std::string systemctl = programs::find("systemctl");
  const std::string crontab = programs::find("crontab");
  std::optional<CrontabSchedule> crontabSchedule;
  if (!crontab.empty()) {
    crontabSchedule.emplace(CrontabSchedule::Settings{crontab, settings.runner, paths::privateTempFolder(),
                                                      settings.logsFolder, request.bounds});
  }

  // Stays true when no clean-up is asked for or there is no crontab program. In the second case
  // the flag is then deleted, instead of bringing up the warning at each save.
  bool cleanedUp = true;
  if (request.cleanUpCrontab) {
    if (crontabSchedule)
      cleanedUp = crontabSchedule->cleanUpLegacy();
    else
      systemlog::write("There is no crontab program, so no old schedules to remove from a crontab");
  }

  if (SystemdJobs::userManagerAnswers(systemctl, request.bounds)) {
    // The system's env, not one of the user's own that $PATH may find first.
    const std::string env = programs::find("env", {"/usr/bin", "/bin"});
    SystemdJobs jobs({settings.unitFolder, settings.runner, systemctl, env, request.bounds});
    for (const JobPlan& plan : request.plans) jobs.apply(plan);
    // Jobs kept in the crontab while no manager ran would now run twice.
    if (crontabSchedule) crontabSchedule->removeBlock();
    return cleanedUp;
  }
  if (!crontabSchedule) {
    systemlog::write(
        "The schedules were left as they were: no systemd user manager answers and there is no "
        "crontab program");
    return cleanedUp;
  }
  // The unit files go only after the crontab has taken the jobs; on failure they stay, so a
  // schedule is not lost from both places.
  if (!crontabSchedule->apply(request.plans)) return cleanedUp;
  // Units written while a manager ran would run again, twice, once one runs.
  for (const JobPlan& plan : request.plans) {
    if (plan.action != JobPlan::Action::Leave) SystemdJobs::removeUnitFilesOffline(settings.unitFolder, *plan.job);
  }
  return cleanedUp;
}

}  // namespace

ScheduleController::ScheduleController(core::KVPreferences& preferences, RunLoop& loop, core::KVAlertPresenter* alerts,
                                       Settings settings)
    : preferences_(preferences), alerts_(alerts), settings_(std::move(settings)), worker_(loop) {}

// The flag is set before the members are destroyed, worker_ first among them as the last one
// declared, so a running command can learn of the stop before the worker is torn down.
ScheduleController::~ScheduleController() { *abandoned_ = true; }

std::string ScheduleController::defaultRunner() { return resources::helperProgram("tickrun"); }

std::string ScheduleController::defaultLogsFolder() { return paths::logsFolder(); }

void ScheduleController::saveSchedule(std::function<void()> done) {
  auto request = std::make_shared<SaveRequest>();
  request->settings = settings_;
  request->bounds = CommandBounds{settings_.commandLimit, abandoned_};
  const auto cronFlag = preferences_.readPreferenceForKey(core::keys::kScheduleViaCron);
  request->cleanUpCrontab = cronFlag && cronFlag->boolValue();
  if (request->cleanUpCrontab && alerts_ != nullptr)
    alerts_->runModal(core::KVAlert{"", strings::text("CRON_WARNING"), strings::text("OK_BUTTON"), {}, {}});

  const auto read = [this](const std::string& key) { return preferences_.readPreferenceForKey(key); };
  request->plans.push_back(job_plan::planFor(ScheduledJob::update(), read));
  request->plans.push_back(job_plan::planFor(ScheduledJob::scan(), read));

  worker_.run<bool>([request] { return applySchedule(*request); },
                    [this, cleanUp = request->cleanUpCrontab, done = std::move(done)](bool cleanedUp) {
                      // After a failed clean-up the flag stays, so the next save warns and tries
                      // again.
                      if (cleanUp && cleanedUp) {
                        preferences_.deletePreferenceForKey(core::keys::kScheduleViaCron);
                        preferences_.syncPrefs();
                      }
                      if (done) done();
                    });
}

}  // namespace korvane::app
