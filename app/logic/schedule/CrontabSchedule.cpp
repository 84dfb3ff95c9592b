/*
 * Changes the crontab in one pattern: read() fetches the whole table, the crontab_text functions
 * edit it as text, and install() hands the result back through a temporary file. When read() gives
 * none, apply(), removeBlock() and cleanUpLegacy() stop before install(), so a failed read cannot
 * wipe the user's lines. Nothing is kept between calls but the settings; the marked block in the
 * table itself is the record of what was scheduled. cronIsRunning() stands apart and looks through
 * /proc.
 */
#include "app/logic/schedule/CrontabSchedule.h"

#include <dirent.h>

#include <cstdio>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/logic/schedule/BoundedCommand.h"
#include "app/logic/schedule/CrontabText.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/AtomicFileWriter.h"

namespace korvane::app {
namespace {

// A write may take part of the text: if 4096 of 5000 bytes go through, the next round offers the
// remaining 904. An interrupted call is simply repeated.
bool writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CrontabSchedule::CrontabSchedule(Settings settings) : settings_(std::move(settings)) {}

// An empty string and none mean different things here: the first is a user without a crontab, to
// which a block can be added, the second forbids replacing the table.
std::optional<std::string> CrontabSchedule::read() {
  const auto outcome = runBounded(settings_.crontab, {"-l"}, settings_.bounds);
  if (outcome.succeeded()) return outcome.output;
  if (outcome.abandoned) return std::nullopt;
  // crontab says so, and ends with status 1, when the user has none.
  if (!outcome.startError && !outcome.timedOut && outcome.status.exited() &&
      outcome.error.find("no crontab for") != std::string::npos)
    return std::string();
  systemlog::write("The crontab was left as it was: " + outcome.failureText({"crontab", "-l"}));
  return std::nullopt;
}

bool CrontabSchedule::install(const std::string& table) {
  if (settings_.tempFolder.empty()) {
    systemlog::write("The crontab was left as it was: there is no private folder for its new contents");
    return false;
  }
  // mkostemp overwrites the X's in place, so from then on this string is the real file name that
  // crontab and unlink need.
  std::string file = settings_.tempFolder + "/crontab.XXXXXX";
  const int fd = mkostemp(file.data(), O_CLOEXEC);  // 0600
  if (fd < 0) {
    systemlog::write("The crontab was left as it was: cannot create a file in " + settings_.tempFolder + ": " +
                     std::strerror(errno));
    return false;
  }
  const bool written = writeAll(fd, table);
  // Saved before close(), which may change errno.
  const int writeError = errno;
  close(fd);
  bool installed = false;
  if (!written) {
    systemlog::write("The crontab was left as it was: cannot write " + file + ": " + std::strerror(writeError));
  } else {
    const auto outcome = runBounded(settings_.crontab, {file}, settings_.bounds);
    installed = outcome.succeeded();
    if (!installed && !outcome.abandoned)
      systemlog::write("The crontab was left as it was: " + outcome.failureText({"crontab", file}));
  }
  // runBounded() has waited for crontab by now, so the file is no longer needed; failed writes
  // come through here too.
  unlink(file.c_str());
  return installed;
}

// Picks the job's old lines out of the block by their runner argument. They are the result for
// Leave, and also the fallback when a new line cannot be written, so a job never ends up with half
// of its entries.
std::vector<std::string> CrontabSchedule::linesFor(const JobPlan& plan, const std::vector<std::string>& oldBlock) {
  const std::string& argument = plan.job->runnerArgument;
  std::vector<std::string> oldLines;
  for (const std::string& line : oldBlock) {
    if (crontab_text::runs(line, argument)) oldLines.push_back(line);
  }
  if (plan.action == JobPlan::Action::Leave) return oldLines;
  if (plan.action == JobPlan::Action::Remove) return {};
  std::vector<std::string> lines;
  for (const CalendarEntry& entry : plan.entries) {
    const auto line = crontab_text::lineFor(entry, settings_.runner, argument);
    if (!line) {
      systemlog::write("The " + argument + " schedule is left as it was: a crontab line cannot name the runner " +
                       settings_.runner);
      return oldLines;
    }
    lines.push_back(*line);
  }
  return lines;
}

bool CrontabSchedule::apply(const std::vector<JobPlan>& plans) {
  const auto table = read();
  if (!table) return false;
  auto parts = crontab_text::split(*table);
  if (!parts) {
    systemlog::write(std::string("The crontab was left as it was: its lines \"") + crontab_text::kBlockBegin +
                     "\" and \"" + crontab_text::kBlockEnd + "\" do not pair up; mend them with \"crontab -e\"");
    return false;
  }
  // The block is rebuilt from the plans alone: an old line whose job has no plan in the list
  // disappears. Callers therefore pass a Leave plan for a job that should stay.
  std::vector<std::string> block;
  for (const JobPlan& plan : plans) {
    for (std::string& line : linesFor(plan, parts->block)) block.push_back(std::move(line));
  }
  // Same lines in the same order: the job is done without running crontab a second time.
  if (block == parts->block) return true;
  parts->block = std::move(block);
  return install(crontab_text::join(*parts));
}

void CrontabSchedule::removeBlock() {
  const auto table = read();
  if (!table) return;
  auto parts = crontab_text::split(*table);
  if (!parts || !parts->hadBlock) return;
  parts->block.clear();
  install(crontab_text::join(*parts));
}

bool CrontabSchedule::cleanUpLegacy() {
  const auto table = read();
  if (!table) return false;
  const std::string filtered = crontab_text::withoutLegacyLines(*table);
  // Returning before the backup is written keeps an earlier backup from being replaced by a table
  // with nothing to remove.
  if (filtered == *table) return true;
  // The filter also takes the user's own lines that name the engine's programs.
  const std::string backup = settings_.logsFolder + "/" + kBackupName;
  if (!paths::makeFolders(settings_.logsFolder)) {
    systemlog::write("The old crontab schedules were left in place: cannot create " + settings_.logsFolder);
    return false;
  }
  // The copy must be on disk before install() runs, since the removed lines exist nowhere else
  // afterwards.
  if (const auto saved = prefs::replaceFileAtomically(backup, *table, 0600); saved.error) {
    systemlog::write("The old crontab schedules were left in place: " + *saved.error);
    return false;
  }
  if (!install(filtered)) return false;
  systemlog::write("Old schedules were removed from the crontab; the table as it was is kept in " + backup);
  return true;
}

// Compares whole names from /proc/PID/comm, so a running "crontab" does not count as "cron". An
// unreadable /proc gives the same false as no daemon.
bool CrontabSchedule::cronIsRunning() {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  bool running = false;
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::FILE* comm = std::fopen(("/proc/" + std::string(entry->d_name) + "/comm").c_str(), "re");
    // A process may end between the listing and this open; it is passed over.
    if (comm == nullptr) continue;
    char name[64] = {};
    const bool read = std::fgets(name, sizeof name, comm) != nullptr;
    std::fclose(comm);
    if (!read) continue;
    const std::string command(name, std::strcspn(name, "\n"));
    for (const char* daemon : {"cron", "crond", "cronie", "fcron", "dcron", "bcron-sched"})
      running |= command == daemon;
    if (running) break;
  }
  closedir(processes);
  return running;
}

}  // namespace korvane::app
