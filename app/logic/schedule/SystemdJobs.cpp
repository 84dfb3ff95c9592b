/*
 * Writes, loads, queries and removes a job's systemd user units through files in the unit folder
 * and bounded systemctl calls. apply() sends a plan to write() or remove(), and its result tells
 * the caller whether the manager has taken the job over. Files are changed before the manager is
 * told to reload, since it goes on using what it read last until then. The two static members that
 * ask for or do without a manager need no instance, so the caller can use them before deciding
 * where the jobs go.
 */
#include "app/logic/schedule/SystemdJobs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/logic/schedule/SystemdUnits.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/AtomicFileWriter.h"

namespace korvane::app {
namespace {

// Unit files are read by the user's own manager only; 0644 is what systemctl edit writes.
constexpr unsigned kUnitMode = 0644;

// A file that is already gone counts as removed, so removal can be repeated without harm.
bool removeFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  systemlog::write("Could not remove " + path + ": " + std::strerror(errno));
  return false;
}

// lstat looks at the link itself, so a link whose target is gone is still seen.
bool isLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

SystemdJobs::SystemdJobs(Settings settings) : settings_(std::move(settings)) {}

bool SystemdJobs::apply(const JobPlan& plan) {
  switch (plan.action) {
    // False although nothing failed: the caller takes it to mean that the manager did not take the
    // job, and keeps the crontab lines.
    case JobPlan::Action::Leave: return false;
    case JobPlan::Action::Remove: return remove(*plan.job);
    case JobPlan::Action::Write: return write(*plan.job, plan.entries);
  }
  return false;
}

bool SystemdJobs::write(const ScheduledJob& job, const std::vector<CalendarEntry>& entries) {
  // Worked out before anything is written, so a runner that cannot be named leaves the old units
  // untouched.
  const auto execStart = systemd_units::execStartFor(settings_.runner, job.runnerArgument, settings_.envProgram);
  if (!execStart.value) {
    systemlog::write("The " + job.runnerArgument + " schedule is left as it was: " + execStart.error);
    return false;
  }
  const auto units = systemd_units::unitsFor(job, entries, *execStart.value);
  if (!paths::makeFolders(settings_.unitFolder)) {
    systemlog::write("The " + job.runnerArgument + " schedule is left as it was: cannot create " +
                     settings_.unitFolder + ": " + std::strerror(errno));
    return false;
  }
  const std::string service = pathOf(job.serviceUnit());
  const std::string timer = pathOf(job.timerUnit());
  // Both must be noted before the writes, after which the files exist in any case.
  const bool hadService = paths::exists(service);
  const bool hadTimer = paths::exists(timer);
  if (auto written = prefs::replaceFileAtomically(service, units.service, kUnitMode); written.error) {
    systemlog::write("The " + job.runnerArgument + " schedule is left as it was: " + *written.error);
    return false;
  }
  if (auto written = prefs::replaceFileAtomically(timer, units.timer, kUnitMode); written.error) {
    // A new service without its timer never runs; one that was there before
    // still serves the old timer, which stays as it was.
    if (!hadService) removeFile(service);
    systemlog::write("The " + job.runnerArgument + " schedule is left as it was: " + *written.error);
    return false;
  }
  // Starting a timer that is already active does nothing, so the old one is stopped first;
  // otherwise "enable --now" would leave it running with its old times. The result is not used, as
  // a timer that was never loaded is no obstacle.
  if (hadTimer) systemctl({"--user", "disable", "--now", job.timerUnit()});
  const bool reloaded = systemctl({"--user", "daemon-reload"});
  // The enable call stands first so that it is tried even after a failed reload; both must succeed
  // for the job to count as held.
  return systemctl({"--user", "enable", "--now", job.timerUnit()}) && reloaded;
}

bool SystemdJobs::remove(const ScheduledJob& job) {
  const std::string service = pathOf(job.serviceUnit());
  const std::string timer = pathOf(job.timerUnit());
  if (!paths::exists(timer) && !paths::exists(service) && !isLink(timer)) return true;
  // Disabled while its unit file is still there for systemctl to find. A failure here does not
  // stop the removal of the files.
  if (paths::exists(timer)) systemctl({"--user", "disable", "--now", job.timerUnit()});
  // The timer goes first. If it cannot be removed, the service file stays too, so a timer left
  // behind still has its service.
  const bool removed = removeFile(timer) && removeFile(service);
  // The manager forgets the removed units instead of listing them as not found.
  systemctl({"--user", "daemon-reload"});
  return removed;
}

bool SystemdJobs::systemctl(const std::vector<std::string>& args) {
  const auto outcome = runBounded(settings_.systemctl, args, settings_.bounds);
  if (outcome.succeeded()) return true;
  // A command stopped because the controller is going away is no fault of systemctl and is not
  // logged.
  if (outcome.abandoned) return false;
  std::vector<std::string> command{"systemctl"};
  command.insert(command.end(), args.begin(), args.end());
  systemlog::write(outcome.failureText(command));
  return false;
}

std::optional<std::string> SystemdJobs::nextRun(const ScheduledJob& job) {
  const auto outcome = runBounded(settings_.systemctl,
                                  {"--user", "list-timers", "--all", "--no-legend", "--no-pager", job.timerUnit()},
                                  settings_.bounds);
  if (!outcome.succeeded()) return std::nullopt;
  // Without a newline find() gives npos and substr() takes the whole output; empty output becomes
  // an empty line, for which nextRunOf() gives none.
  return nextRunOf(outcome.output.substr(0, outcome.output.find('\n')));
}

std::optional<std::string> SystemdJobs::nextRunOf(const std::string& line) {
  // "Sun 2027-01-03 15:45:00 UTC 5h left ...": weekday, date, time; "-" or "n/a" for none.
  std::istringstream fields(line);
  std::string weekday, date, time;
  if (!(fields >> weekday >> date >> time)) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // A "-" or "n/a" in the date column yields no numbers and ends here. "15:45:00" gives 15 and 45,
  // the seconds being ignored. The month check protects the table index below, and the limit of 9
  // letters, as in "Wednesday", keeps the text within its buffer.
  if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) != 3 ||
      std::sscanf(time.c_str(), "%d:%d", &hour, &minute) != 2 || month < 1 || month > 12 || weekday.size() > 9)
    return std::nullopt;
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // For 2027-01-03 month is 1, so kMonths[0] gives "Jan", and %d prints the day as 3 without its
  // zero.
  std::snprintf(text, sizeof text, "%s %d %s %02d:%02d", weekday.c_str(), day, kMonths[month - 1], hour, minute);
  return std::string(text);
}

bool SystemdJobs::userManagerAnswers(const std::string& systemctl, const CommandBounds& bounds) {
  const auto runtime = paths::runtimeDir();
  // These checks cost no process, and they keep an empty program path from being run.
  if (systemctl.empty() || !runtime || !paths::isFolder(*runtime + "/systemd")) return false;
  const auto outcome = runBounded(systemctl, {"--user", "is-system-running"}, bounds);
  // The exit status is deliberately not tested: is-system-running exits with an error for states
  // such as "degraded", so the printed word decides.
  if (outcome.startError || outcome.timedOut || outcome.abandoned) return false;
  const std::string state = outcome.output.substr(0, outcome.output.find('\n'));
  for (const char* running : {"initializing", "starting", "running", "degraded", "maintenance"}) {
    if (state == running) return true;
  }
  return false;
}

bool SystemdJobs::removeUnitFilesOffline(const std::string& unitFolder, const ScheduledJob& job) {
  bool removed = removeFile(unitFolder + "/timers.target.wants/" + job.timerUnit());
  // removeFile() stands before && so that each file is tried even if an earlier one could not be
  // removed.
  removed = removeFile(unitFolder + "/" + job.timerUnit()) && removed;
  return removeFile(unitFolder + "/" + job.serviceUnit()) && removed;
}

}  // namespace korvane::app
