/*
 * Writes two shell scripts, systemctl and crontab, into one folder and makes that folder the PATH
 * for as long as the object lives. Test and scripts talk only through files there: the setters
 * write or delete settings, which the scripts look up afresh on every call, and the getters read
 * back the logs and the table. The scripts log a call before they act on it, so even one that
 * hangs or fails is counted.
 */
#include "tests/app/schedule/StandInTools.h"

#include <unistd.h>

#include "tests/support/TempDir.h"

namespace korvane::test {
namespace {

// Each stand-in reads its settings from files beside it, so a test changes
// them while the code under test runs.
std::string systemctlScript(const std::string& folder) {
  // The script sets its own PATH because the inherited one has no cat or sleep. The list-timers
  // and is-system-running answers come before the hang and fail checks, so a manager can be seen
  // as running while its other calls go wrong. With exec, sleep replaces the shell, and stopping
  // the process leaves no child behind.
  return std::string("#!/bin/sh\nPATH=/usr/bin:/bin\n") + "log=" + folder +
         "/systemctl.calls\n"
         "line=\"$#\"; for a in \"$@\"; do line=\"$line|$a\"; done\n"
         "if [ \"$2\" = list-timers ]; then printf '%s\\n' \"$line\" >> \"$log.queries\"; cat " +
         folder +
         "/timers 2>/dev/null; exit 0; fi\n"
         "printf '%s\\n' \"$line\" >> \"$log\"\n"
         "if [ \"$*\" = \"--user is-system-running\" ]; then cat " +
         folder +
         "/manager.state; exit 0; fi\n"
         "if [ -e " +
         folder +
         "/systemctl.hang ]; then exec sleep 600; fi\n"
         "if [ -e " +
         folder +
         "/systemctl.fail ]; then echo 'Failed to connect to bus: No medium found' >&2; exit 1; fi\n"
         "exit 0\n";
}

// The fail setting is checked after -l has been answered, so it stops an install but not a read.
std::string crontabScript(const std::string& folder) {
  return std::string("#!/bin/sh\nPATH=/usr/bin:/bin\n") + "log=" + folder +
         "/crontab.calls\n"
         "line=\"$#\"; for a in \"$@\"; do line=\"$line|$a\"; done; printf '%s\\n' \"$line\" >> \"$log\"\n"
         "table=" +
         folder +
         "/crontab.table\n"
         "if [ \"$1\" = -l ]; then\n"
         "  if [ -e \"$table\" ]; then cat \"$table\"; exit 0; fi\n"
         "  echo \"no crontab for $(id -un)\" >&2; exit 1\n"
         "fi\n"
         "if [ -e " +
         folder +
         "/crontab.fail ]; then echo \"crontab: errors in crontab file, can't install.\" >&2; exit 1; fi\n"
         "cat \"$1\" > \"$table\"\n";
}

// A final line break adds no empty entry: "a\nb\n" gives a and b. A missing file means no calls
// yet.
std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  if (!exists(path)) return lines;
  const std::string text = readFile(path);
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Only the file's existence counts, not its content.
void flag(const std::string& path, bool on) {
  if (on)
    writeFile(path, "");
  else
    unlink(path.c_str());
}

}  // namespace

// The parameter has been moved from by the time path_ is built, so folder_ is used, which is
// declared first.
StandInTools::StandInTools(std::string folder) : folder_(std::move(folder)), path_("PATH", folder_) {
  makeFolder(folder_);
  writeFile(folder_ + "/systemctl", systemctlScript(folder_), 0755);
  writeFile(folder_ + "/crontab", crontabScript(folder_), 0755);
  managerState("running");
}

StandInTools::~StandInTools() = default;

std::vector<std::string> StandInTools::systemctlCalls() const { return linesOf(folder_ + "/systemctl.calls"); }
std::vector<std::string> StandInTools::crontabCalls() const { return linesOf(folder_ + "/crontab.calls"); }

void StandInTools::clearCalls() {
  unlink((folder_ + "/systemctl.calls").c_str());
  unlink((folder_ + "/crontab.calls").c_str());
  unlink((folder_ + "/systemctl.calls.queries").c_str());
}

void StandInTools::managerState(const std::string& state) { writeFile(folder_ + "/manager.state", state + "\n"); }
void StandInTools::timers(const std::string& lines) { writeFile(folder_ + "/timers", lines); }
std::vector<std::string> StandInTools::timerQueries() const { return linesOf(folder_ + "/systemctl.calls.queries"); }
void StandInTools::failSystemctl(bool fail) { flag(folder_ + "/systemctl.fail", fail); }
void StandInTools::hangSystemctl(bool hang) { flag(folder_ + "/systemctl.hang", hang); }
void StandInTools::failCrontabInstall(bool fail) { flag(folder_ + "/crontab.fail", fail); }
void StandInTools::removeCrontab() { unlink((folder_ + "/crontab").c_str()); }

// No table and an empty table differ: crontab -l fails with status 1 for the first and prints
// nothing with status 0 for the second.
std::optional<std::string> StandInTools::table() const {
  if (!exists(folder_ + "/crontab.table")) return std::nullopt;
  return readFile(folder_ + "/crontab.table");
}

void StandInTools::setTable(const std::optional<std::string>& table) {
  if (table)
    writeFile(folder_ + "/crontab.table", *table);
  else
    unlink((folder_ + "/crontab.table").c_str());
}

}  // namespace korvane::test
