/*
 * Turns the schedule preferences into job plans on the calling thread, carries them out on a
 * worker and reports back on the loop. saveSchedule() packs settings, plans and command bounds
 * into one request, and applySchedule() works from that alone: it cleans up the crontab if asked,
 * then gives the plans to systemd where a user manager answers, else to the crontab. Whichever
 * place takes a job, the other is cleared of it afterwards. Back on the loop the clean-up flag is
 * dropped if it has done its work, the placement lines are reported and done is called.
 */
#include "app/logic/schedule/ScheduleController.h"

#include <optional>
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

// Holds copies, so the worker reads no member of the controller; what the two still share is the
// abandoned flag inside bounds.
struct SaveRequest {
  std::vector<JobPlan> plans;  // the update job first, then the scan job
  bool cleanUpCrontab = false;
  ScheduleController::Settings settings;
  CommandBounds bounds;
};

struct SaveOutcome {
  bool cleanedUp = true;                // the crontab clean-up is done
  std::vector<std::string> placements;  // where each job went, for the user
};

// Tells the two jobs apart by needsScheduledPaths, so a third job, or an update that needs paths,
// would get the wrong title here.
std::string titleOf(const ScheduledJob& job) {
  return job.needsScheduledPaths ? "The scheduled scan" : "The scheduled update";
}

// What the user reads of a plan that changed nothing.
std::optional<std::string> leftAlone(const JobPlan& plan) {
  // A Leave plan without a reason gives no line at all, so the user is not told about it.
  if (plan.action != JobPlan::Action::Leave || plan.leftBecause.empty()) return std::nullopt;
  return titleOf(*plan.job) + " was left as it was: " + plan.leftBecause + ".";
}

// On the worker thread.
SaveOutcome applySchedule(const SaveRequest& request) {
  SaveOutcome saved;
  const auto& settings = request.settings;
  const std::string systemctl = programs::find("systemctl");
  const std::string crontab = programs::find("crontab");
  std::optional<CrontabSchedule> crontabSchedule;
  if (!crontab.empty()) {
    crontabSchedule.emplace(CrontabSchedule::Settings{crontab, settings.runner, paths::privateTempFolder(),
                                                      settings.logsFolder, request.bounds});
  }

  // Stays true when there is no crontab program, so the preference that asked for the clean-up is
  // dropped in that case too.
  bool& cleanedUp = saved.cleanedUp;
  if (request.cleanUpCrontab) {
    if (crontabSchedule)
      cleanedUp = crontabSchedule->cleanUpLegacy();
    else
      systemlog::write("There is no crontab program, so no old schedules to remove from a crontab");
  }

  // From here on exactly one of the two places is the target: this branch returns before the
  // crontab is considered as a home for the jobs.
  if (SystemdJobs::userManagerAnswers(systemctl, request.bounds)) {
    // The system's env, not one of the user's own that $PATH may find first.
    const std::string env = programs::find("env", {"/usr/bin", "/bin"});
    SystemdJobs jobs({settings.unitFolder, settings.runner, systemctl, env, request.bounds});
    // Jobs the manager now holds leave the crontab, where they would run
    // twice; a job left alone, or one the manager failed to take, keeps its
    // crontab lines, so a failed switch never loses the old job.
    std::vector<JobPlan> takenOver;
    for (const JobPlan& plan : request.plans) {
      const bool held = jobs.apply(plan);
      // apply() answers false for a Leave plan, so a job left alone stays Leave here too. Example:
      // update is Write and succeeds, scan is Leave; the crontab then gets Remove for update and
      // Leave for scan.
      takenOver.push_back(JobPlan{plan.job, held ? JobPlan::Action::Remove : JobPlan::Action::Leave, {}, {}});
      if (auto line = leftAlone(plan)) {
        saved.placements.push_back(*line);
      } else if (plan.action == JobPlan::Action::Write && held) {
        // Asked only after the timer is loaded. No answer is not a failure: the job still counts
        // as placed and the line says that no next run is known.
        const auto next = jobs.nextRun(*plan.job);
        saved.placements.push_back(titleOf(*plan.job) + ": systemd user timer, " +
                                   (next ? "next run " + *next : std::string("no next run known")) + ".");
      } else if (!held && plan.action != JobPlan::Action::Leave) {
        saved.placements.push_back(titleOf(*plan.job) +
                                   " could not be changed: systemctl failed (the system log says why).");
      }
    }
    if (crontabSchedule) crontabSchedule->apply(takenOver);
    return saved;
  }
  if (!crontabSchedule) {
    const std::string why = "no systemd user manager answers and there is no crontab program";
    systemlog::write("The schedules were left as they were: " + why);
    for (const JobPlan& plan : request.plans) {
      // The same rule as in leftAlone(): a Leave plan without a reason is passed over in silence.
      if (plan.action != JobPlan::Action::Leave || !plan.leftBecause.empty())
        saved.placements.push_back(titleOf(*plan.job) + " was left as it was: " + why + ".");
    }
    return saved;
  }
  // Both plans go in with one call, so there is one result for the two jobs: if it is false,
  // neither is reported as changed.
  const bool installed = crontabSchedule->apply(request.plans);
  const bool cronRuns = CrontabSchedule::cronIsRunning();
  for (const JobPlan& plan : request.plans) {
    if (auto line = leftAlone(plan)) {
      saved.placements.push_back(*line);
    } else if (!installed && plan.action != JobPlan::Action::Leave) {
      saved.placements.push_back(titleOf(*plan.job) +
                                 " could not be changed: the crontab was left as it was (the system log says why).");
    } else if (plan.action == JobPlan::Action::Write) {
      // A job that was removed successfully reaches none of these branches and so adds no line.
      saved.placements.push_back(titleOf(*plan.job) +
                                 (cronRuns ? ": crontab." : ": crontab; cron is not running: the jobs will not run."));
    }
  }
  // With the crontab unchanged the unit files may be the only place that still holds the jobs, so
  // they must stay.
  if (!installed) return saved;
  // Units written while a manager ran would run again, twice, once one runs.
  for (const JobPlan& plan : request.plans) {
    if (plan.action != JobPlan::Action::Leave) SystemdJobs::removeUnitFilesOffline(settings.unitFolder, *plan.job);
  }
  return saved;
}

}  // namespace

ScheduleController::ScheduleController(core::KVPreferences& preferences, RunLoop& loop, core::KVAlertPresenter* alerts,
                                       Settings settings)
    : preferences_(preferences), alerts_(alerts), settings_(std::move(settings)), worker_(loop) {}

// The flag is set before the members are destroyed. worker_ is declared last and so goes first,
// while the flag and the settings still exist; the request holds its own share of the flag.
ScheduleController::~ScheduleController() { *abandoned_ = true; }

std::string ScheduleController::defaultRunner() { return resources::helperProgram("tickrun"); }

std::string ScheduleController::defaultLogsFolder() { return paths::logsFolder(); }

void ScheduleController::saveSchedule(std::function<void()> done) {
  auto request = std::make_shared<SaveRequest>();
  request->settings = settings_;
  request->bounds = CommandBounds{settings_.commandLimit, abandoned_};
  // A missing preference counts as no clean-up wanted.
  const auto cronFlag = preferences_.readPreferenceForKey(core::keys::kScheduleViaCron);
  request->cleanUpCrontab = cronFlag && cronFlag->boolValue();
  // The alert only informs: its answer is not read, and the clean-up follows however it is closed.
  if (request->cleanUpCrontab && alerts_ != nullptr)
    alerts_->runModal(core::KVAlert{"", strings::text("CRON_WARNING"), strings::text("OK_BUTTON"), {}, {}});

  // Used only within this call, on the calling thread. The plans carry what was read to the
  // worker, which never touches the preferences.
  const auto read = [this](const std::string& key) { return preferences_.readPreferenceForKey(key); };
  request->plans.push_back(job_plan::planFor(ScheduledJob::update(), read));
  request->plans.push_back(job_plan::planFor(ScheduledJob::scan(), read));

  worker_.run<SaveOutcome>([request] { return applySchedule(*request); },
                           [this, cleanUp = request->cleanUpCrontab, done = std::move(done)](SaveOutcome saved) {
                             // A clean-up that failed keeps the flag, so the next save warns and
                             // tries again.
                             if (cleanUp && saved.cleanedUp) {
                               preferences_.deletePreferenceForKey(core::keys::kScheduleViaCron);
                               preferences_.syncPrefs();
                             }
                             if (!saved.placements.empty()) {
                               std::string text;
                               for (const std::string& line : saved.placements) text += line + "\n";
                               if (settings_.report) settings_.report(text);
                             }
                             // Runs after failures as well, and even when there was nothing to
                             // report.
                             if (done) done();
                           });
}

}  // namespace korvane::app
