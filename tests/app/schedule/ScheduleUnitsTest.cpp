// The schedule preferences as calendar entries and systemd units: the day-code
// table row by row, damaged preferences, the runner's path in ExecStart=, and
// what systemd's own tools make of the files we write.
#include "app/logic/schedule/JobPlan.h"
#include "app/logic/schedule/ScheduleCalendar.h"
#include "app/logic/schedule/SystemdUnits.h"

#include <cmath>
#include <limits>
#include <map>

#include "core/prefs/KVPreferenceKeys.h"
#include "tests/app/schedule/ScheduleTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
using app::CalendarEntry;
using app::JobPlan;
using app::ScheduledJob;
namespace keys = core::keys;

namespace {

// One text for each entry, in the order of the entries, so that a row of the table is compared
// with its order and its length.
std::vector<std::string> onCalendarLines(const std::vector<CalendarEntry>& entries) {
  std::vector<std::string> lines;
  for (const auto& entry : entries) lines.push_back(app::schedule_calendar::onCalendarText(entry));
  return lines;
}

using Prefs = std::map<std::string, plist::Value>;

// planFor asks for each preference through a function. A key missing from the map gives no value,
// which lets the cases tell an absent key from one with a damaged value.
JobPlan plan(const ScheduledJob& job, const Prefs& prefs) {
  return app::job_plan::planFor(job, [&](const std::string& key) -> std::optional<plist::Value> {
    const auto found = prefs.find(key);
    if (found == prefs.end()) return std::nullopt;
    return found->second;
  });
}

// An array with one dictionary for each path, as the preferences hold it; an empty list and an
// absent key are separate cases below.
plist::Value scheduledPaths(std::vector<std::string> paths) {
  plist::Array list;
  for (auto& path : paths) list.push_back(plist::Dictionary{{keys::kSchedulePaths, plist::Value(std::move(path))}});
  return plist::Value(std::move(list));
}

}  // namespace

TEST(ScheduleCalendar, DayCodesGiveTheTablesEntriesInOrder) {
  // The ends of the type are here because a code is an integer from a file and may be anything;
  // taking 4 from kMin, for instance, would overflow.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Codes of 0 and below give nothing, 1 is Monday to Friday, 2 the weekend, 3 and 4 daily. From 5
  // (Monday) to 11 (Sunday) the code less 4 is the weekday: 9 - 4 = 5, Friday. From 12 on it is
  // daily again.
  const struct {
    std::int64_t code;
    int hour, minute;
    std::vector<std::string> lines;
  } cases[] = {
      {kMin, 8, 30, {}},
      {-1, 8, 30, {}},
      {0, 8, 30, {}},
      {1,
       8,
       30,
       {"Mon *-*-* 08:30:00", "Tue *-*-* 08:30:00", "Wed *-*-* 08:30:00", "Thu *-*-* 08:30:00", "Fri *-*-* 08:30:00"}},
      {2, 21, 0, {"Sat *-*-* 21:00:00", "Sun *-*-* 21:00:00"}},
      {3, 23, 5, {"*-*-* 23:05:00"}},
      {4, 0, 0, {"*-*-* 00:00:00"}},
      {5, 7, 9, {"Mon *-*-* 07:09:00"}},
      {6, 7, 9, {"Tue *-*-* 07:09:00"}},
      {9, 7, 9, {"Fri *-*-* 07:09:00"}},
      {10, 7, 9, {"Sat *-*-* 07:09:00"}},
      {11, 7, 9, {"Sun *-*-* 07:09:00"}},
      {12, 23, 59, {"*-*-* 23:59:00"}},
      {13, 23, 59, {"*-*-* 23:59:00"}},
      {kMax, 12, 0, {"*-*-* 12:00:00"}},
  };
  for (const auto& c : cases) {
    const auto entries = app::schedule_calendar::entriesFor(c.code, c.hour, c.minute);
    EXPECT_EQ(onCalendarLines(entries), c.lines) << "code " << c.code;
  }
  // The crontab form: minute, hour, any day of the month and month, the weekday (1 Monday, 7 Sunday).
  EXPECT_EQ(app::schedule_calendar::cronFields({8, 30, 1}), "30 8 * * 1");
  // Hour 21 and minute 0 change places, because cron wants the minute first.
  EXPECT_EQ(app::schedule_calendar::cronFields({21, 0, 7}), "0 21 * * 7");
  // An entry without a weekday gets a star in the last field, which means daily.
  EXPECT_EQ(app::schedule_calendar::cronFields({23, 5, std::nullopt}), "5 23 * * *");
}

TEST(ScheduleCalendar, SystemdReadsEveryEntryAsWritten) {
  std::vector<std::string> texts;
  // Codes 1 to 12 take in each kind of row once; 13 and above give the same as 12.
  for (std::int64_t code = 1; code <= 12; ++code) {
    for (const auto& line : onCalendarLines(app::schedule_calendar::entriesFor(code, 8, 30))) texts.push_back(line);
  }
  // The first minute of a day and the last minute of the week, the edges of hour, minute and
  // weekday.
  texts.push_back(app::schedule_calendar::onCalendarText({0, 0, std::nullopt}));
  texts.push_back(app::schedule_calendar::onCalendarText({23, 59, 7}));
  for (const std::string& text : texts) {
    // The text goes in as one argument, blanks included, and the tool ends with a status other
    // than 0 if it cannot read it.
    const auto result = test::systemdAnalyze({"calendar", text});
    EXPECT_EQ(result.status, 0) << text << "\n" << result.text;
    // systemd's normalised form is ours: no entry is read differently than meant.
    EXPECT_NE(result.text.find("Normalized form: " + text + "\n"), std::string::npos) << result.text;
  }
}

TEST(JobPlan, ThePreferencesDecideWhatHappensToEachJob) {
  // Has to stand before at0830, because localDate reckons in the zone in force, and planFor must
  // read the hour back in the same one.
  test::ScopedTimeZone zone("UTC0");
  const plist::Value at0830 = test::localDate(8, 30);
  const auto& scan = ScheduledJob::scan();
  const auto& update = ScheduledJob::update();
  // The rows fix the order of the checks. Without a days key, or with one that is no number, the
  // job is left. Then a code of 0 or less removes it, whatever the time holds. Then a scan without
  // paths is removed, even if it has no time. The time is what counts last, and a missing or
  // damaged one leaves the job.
  const struct {
    const char* what;
    const ScheduledJob& job;
    Prefs prefs;
    JobPlan::Action action;
    std::size_t entries;
  } cases[] = {
      {"no days key: untouched", scan, {{keys::kScheduledScans, scheduledPaths({"~"})}}, JobPlan::Action::Leave, 0},
      {"code 0: removed",
       scan,
       {{keys::kScheduledScanDays, plist::Value(0)}, {keys::kScheduledScans, scheduledPaths({"~"})}},
       JobPlan::Action::Remove,
       0},
      {"code 1, no paths: removed",
       scan,
       {{keys::kScheduledScanDays, plist::Value(1)}, {keys::kScheduledScans, plist::Value(plist::Array{})}},
       JobPlan::Action::Remove,
       0},
      {"code 1, paths key absent: removed",
       scan,
       {{keys::kScheduledScanDays, plist::Value(1)}},
       JobPlan::Action::Remove,
       0},
      {"code 1, no paths: the update is written",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(1)}, {keys::kScheduleUpdateTime, at0830}},
       JobPlan::Action::Write,
       5},
      {"code 1 with a path",
       scan,
       {{keys::kScheduledScanDays, plist::Value(1)},
        {keys::kScheduledScans, scheduledPaths({"~/Documents"})},
        {keys::kScheduleScanTime, at0830}},
       JobPlan::Action::Write,
       5},
      {"a real number counts by its whole part",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(2.9)}, {keys::kScheduleUpdateTime, at0830}},
       JobPlan::Action::Write,
       2},
      {"far above the table: daily",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(plist::Unsigned{~0ull})}, {keys::kScheduleUpdateTime, at0830}},
       JobPlan::Action::Write,
       1},
      {"far below: removed", update, {{keys::kScheduledUpdateDays, plist::Value(-1e300)}}, JobPlan::Action::Remove, 0},
      {"days as text: untouched",
       update,
       {{keys::kScheduledUpdateDays, plist::Value("3")}, {keys::kScheduleUpdateTime, at0830}},
       JobPlan::Action::Leave,
       0},
      {"days as a list: untouched",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(plist::Array{plist::Value(3)})}},
       JobPlan::Action::Leave,
       0},
      {"days not a number (NaN): untouched",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(std::nan(""))}, {keys::kScheduleUpdateTime, at0830}},
       JobPlan::Action::Leave,
       0},
      {"time as text: untouched",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(3)}, {keys::kScheduleUpdateTime, plist::Value("08:30")}},
       JobPlan::Action::Leave,
       0},
      {"no time at all: untouched", update, {{keys::kScheduledUpdateDays, plist::Value(3)}}, JobPlan::Action::Leave, 0},
      {"a date the calendar cannot place: untouched",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(3)}, {keys::kScheduleUpdateTime, plist::Value(plist::Date{1e300})}},
       JobPlan::Action::Leave,
       0},
      {"a damaged time does not keep a removal from happening",
       update,
       {{keys::kScheduledUpdateDays, plist::Value(0)}, {keys::kScheduleUpdateTime, plist::Value("x")}},
       JobPlan::Action::Remove,
       0},
      {"paths not a list: untouched",
       scan,
       {{keys::kScheduledScanDays, plist::Value(3)},
        {keys::kScheduledScans, plist::Value("~/Documents")},
        {keys::kScheduleScanTime, at0830}},
       JobPlan::Action::Leave,
       0},
  };
  // Three rows are about number ranges. 2.9 is cut to 2 and gives two entries, Saturday and
  // Sunday. ~0ull counts as far above 12 and gives one daily entry, where a wrap to -1 would have
  // removed the job. -1e300 fits no integer type and still counts as below 1.
  for (const auto& c : cases) {
    // A new capture for each row, so that a line logged for one row is not counted for the next.
    test::CapturedSystemLog log;
    const JobPlan result = plan(c.job, c.prefs);
    EXPECT_EQ(result.action, c.action) << c.what;
    EXPECT_EQ(result.entries.size(), c.entries) << c.what;
    // Only a job left alone because of a damaged value says why.
    const bool damaged = c.action == JobPlan::Action::Leave && c.prefs.count(c.job.daysKey) != 0;
    // Exactly one line for a damaged value. Writing, removing and an absent days key stay silent,
    // since nothing is wrong with them.
    EXPECT_EQ(log.lines().size(), damaged ? 1u : 0u) << c.what;
    if (damaged) {
      EXPECT_TRUE(log.contains("schedule is left as it was: \"")) << c.what << ": " << log.lines()[0];
    }
  }
}

TEST(JobPlan, TheTimeIsReadInTheSystemsTimeZone) {
  const plist::Value registeredDefault(plist::Date::fromUnixSeconds(985448700));  // 2001-03-24 15:45:00 UTC
  const Prefs prefs = {{keys::kScheduledUpdateDays, plist::Value(3)}, {keys::kScheduleUpdateTime, registeredDefault}};
  // POSIX rules count westwards: XST-2 is two hours ahead of UTC, so 15:45 becomes 17:45, and
  // YST+5:30 is five and a half hours behind, which gives 10:15.
  const struct {
    const char* zone;
    CalendarEntry entry;
  } cases[] = {
      {"UTC0", {15, 45, std::nullopt}}, {"XST-2", {17, 45, std::nullopt}}, {"YST+5:30", {10, 15, std::nullopt}}};
  for (const auto& c : cases) {
    // The zone is set after the date was made, so the hour has to be worked out when the plan is
    // made and not when the time was stored.
    test::ScopedTimeZone zone(c.zone);
    const JobPlan result = plan(ScheduledJob::update(), prefs);
    ASSERT_EQ(result.entries.size(), 1u) << c.zone;
    EXPECT_EQ(result.entries[0], c.entry) << c.zone;
  }
}

TEST(SystemdUnits, TheScanJobForCodeOneAtHalfPastEight) {
  const auto& scan = ScheduledJob::scan();
  // The names are compared as literals because the timer's Unit= line and the enable call both
  // depend on them.
  EXPECT_EQ(scan.serviceUnit(), "org.korvane.Korvane.clamscan.service");
  EXPECT_EQ(scan.timerUnit(), "org.korvane.Korvane.clamscan.timer");
  EXPECT_EQ(ScheduledJob::update().timerUnit(), "org.korvane.Korvane.freshclam.timer");
  // The last argument is the env program for paths that systemd cannot name directly; this path is
  // plain, so it does not appear in the result.
  const auto exec = app::systemd_units::execStartFor("/usr/libexec/korvane/tickrun", "scan", "/usr/bin/env");
  ASSERT_TRUE(exec.value);
  const auto units = app::systemd_units::unitsFor(scan, app::schedule_calendar::entriesFor(1, 8, 30), *exec.value);
  // Both files begin with the same header; the warning in it holds because a save writes the units
  // anew.
  const std::string header =
      "# Written by Korvane whenever its preferences are saved; changes here are replaced.\n"
      "[Unit]\n"
      "Description=Korvane scheduled scan\n\n";
  // KillMode=process has systemd stop the runner alone and not what it started. The service has no
  // [Install] section: the timer starts it, and the timer is the unit that gets enabled.
  EXPECT_EQ(units.service, header +
                               "[Service]\n"
                               "Type=oneshot\n"
                               "KillMode=process\n"
                               "ExecStart=\"/usr/libexec/korvane/tickrun\" \"scan\"\n");
  // Repeated OnCalendar= lines add up, so five of them make the working week. Persistent=true has
  // systemd catch up on a run missed while the machine was off, and WantedBy= is what enable acts
  // on to start the timer with the session.
  EXPECT_EQ(units.timer, header +
                             "[Timer]\n"
                             "OnCalendar=Mon *-*-* 08:30:00\n"
                             "OnCalendar=Tue *-*-* 08:30:00\n"
                             "OnCalendar=Wed *-*-* 08:30:00\n"
                             "OnCalendar=Thu *-*-* 08:30:00\n"
                             "OnCalendar=Fri *-*-* 08:30:00\n"
                             "Persistent=true\n"
                             "Unit=org.korvane.Korvane.clamscan.service\n\n"
                             "[Install]\n"
                             "WantedBy=timers.target\n");
}

TEST(SystemdUnits, TheRunnersPathIsQuotedOrRefused) {
  // systemd expands percent signs in the whole line, so they are doubled throughout. It expands
  // variables in arguments but not in the program's name: $HOME stays single in a direct path,
  // while $x becomes $$x once env is the program and the path its argument. An equals sign matters
  // with env only, which reads such a word as a variable to set.
  const struct {
    std::string runner;
    std::optional<std::string> execStart;
  } cases[] = {
      {"/opt/Korvane 2/libexec/korvane/tickrun", R"("/opt/Korvane 2/libexec/korvane/tickrun" "update")"},
      {"/opt/100%/tickrun", R"("/opt/100%%/tickrun" "update")"},
      {"/opt/$HOME/tickrun", R"("/opt/$HOME/tickrun" "update")"},  // no variable in the program's name
      {"/opt/caf\xC3\xA9/tickrun", "\"/opt/caf\xC3\xA9/tickrun\" \"update\""},
      // systemd names no program with quotes or backslashes: env(1) runs it.
      {"/opt/say \"hi\"/tickrun", R"("/usr/bin/env" "/opt/say \"hi\"/tickrun" "update")"},
      {"/opt/it's/$x%/tickrun", R"("/usr/bin/env" "/opt/it's/$$x%%/tickrun" "update")"},
      {"/opt/back\\slash/tickrun", R"("/usr/bin/env" "/opt/back\\slash/tickrun" "update")"},
      {"/opt/a=b\"/tickrun", std::nullopt},  // env would take it for a variable
      {"/opt/line\nbreak/tickrun", std::nullopt},
      {"/opt/tab\there/tickrun", std::nullopt},
      {"/opt/caf\xE9/tickrun", std::nullopt},  // not UTF-8
      {"relative/tickrun", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto exec = app::systemd_units::execStartFor(c.runner, "update", "/usr/bin/env");
    EXPECT_EQ(exec.value, c.execStart) << c.runner;
    // A refused path must come with a reason, since the caller has no command line to show
    // instead. Refused are control characters, bytes that are not UTF-8, and paths that are not
    // absolute, the empty one included.
    if (!exec.value) {
      EXPECT_FALSE(exec.error.empty()) << c.runner;
    }
  }
}

TEST(SystemdUnits, SystemdVerifiesWhatWeWriteAndFindsTheRunner) {
  test::TempDir dir;
  // Runner folders with the characters systemd treats specially, and how
  // systemd shows the command line it read (DIR: the test's folder).
  const struct {
    std::string folder;
    // This is the command line after systemd has read it, quoted in its own way: the doubled
    // percent sign of the file is a single one again, and a dollar sign gets a backslash for
    // display.
    std::string shown;
  } cases[] = {
      {"plain", "DIR/plain/tickrun scan"},
      {"with space", "\"DIR/with space/tickrun\" scan"},
      {"100%", "DIR/100%/tickrun scan"},
      {"dollar$HOME", "\"DIR/dollar\\$HOME/tickrun\" scan"},
      {"quote\"d", "/usr/bin/env \"DIR/quote\\\"d/tickrun\" scan"},
      {"it's", "/usr/bin/env \"DIR/it's/tickrun\" scan"},
  };
  for (const auto& c : cases) {
    // A folder of its own for each row, because the runner and the unit files have the same names
    // in all of them.
    const std::string folder = dir / c.folder;
    test::makeFolder(folder);
    const std::string runner = folder + "/tickrun";
    // verify reports a program without the executable bit, so the mode is part of the test.
    test::writeFile(runner, "#!/bin/sh\nexit 0\n", 0755);
    const auto exec = app::systemd_units::execStartFor(runner, "scan", "/usr/bin/env");
    ASSERT_TRUE(exec.value) << runner << ": " << exec.error;
    const auto& job = ScheduledJob::scan();
    const auto units = app::systemd_units::unitsFor(job, app::schedule_calendar::entriesFor(1, 8, 30), *exec.value);
    const std::string unitFolder = folder + "/units";
    test::makeFolder(unitFolder);
    test::writeFile(unitFolder + "/" + job.serviceUnit(), units.service);
    test::writeFile(unitFolder + "/" + job.timerUnit(), units.timer);

    // The debug output is where the tool prints the command line and the timer's values that are
    // searched for below.
    const auto verified = test::systemdAnalyze(
        {"verify", "--man=no", unitFolder + "/" + job.timerUnit(), unitFolder + "/" + job.serviceUnit()}, true);
    EXPECT_EQ(verified.status, 0) << runner << "\n" << verified.text;
    // A program systemd could not find would be "not executable".
    EXPECT_EQ(verified.text.find("is not executable"), std::string::npos) << verified.text;
    const auto at = verified.text.find("Command Line: ");
    ASSERT_NE(at, std::string::npos) << verified.text;
    // 14 is the length of "Command Line: ". The text starts that far behind the match and ends
    // before the next line feed, so its length is the position of the line feed less the match and
    // less 14.
    const std::string shown = verified.text.substr(at + 14, verified.text.find('\n', at) - at - 14);
    std::string expected = c.shown;
    // The temporary folder is known only now. Each row has DIR once, so a single replacement of
    // three characters is enough.
    expected.replace(expected.find("DIR"), 3, dir.path());
    EXPECT_EQ(shown, expected);
    // Friday is the last of the five lines of code 1, so systemd kept the later ones and did not
    // stop at Monday.
    EXPECT_NE(verified.text.find("OnCalendar: Fri *-*-* 08:30:00"), std::string::npos);
    EXPECT_NE(verified.text.find("Persistent: yes"), std::string::npos);
  }
}
