// Saving the schedule end to end: the real preferences store, units written
// into a private unit folder, and systemctl and crontab as stand-ins on PATH
// that record how they were called.
#include "app/logic/schedule/ScheduleController.h"
#include "app/logic/schedule/CrontabSchedule.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/controller/KVAlertPresenter.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/prefs/KVPreferences.h"
#include "platform/base/Identifiers.h"
#include "platform/prefs/UserDefaults.h"
#include "platform/runloop/EventLoop.h"
#include "tests/app/schedule/ScheduleTestSupport.h"
#include "tests/app/schedule/StandInTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;

namespace {

// The tests compare these names in full with the files in the unit folder and with systemctl's
// arguments, so a job renamed in the controller has to be renamed here as well.
constexpr const char* kScanTimer = "org.korvane.Korvane.clamscan.timer";
constexpr const char* kScanService = "org.korvane.Korvane.clamscan.service";
constexpr const char* kUpdateTimer = "org.korvane.Korvane.freshclam.timer";
constexpr const char* kUpdateService = "org.korvane.Korvane.freshclam.service";

// Takes the place of a window: every alert is kept in the order shown and answered at once, so a
// save that raises one goes on without a user. Tests count the alerts to tell whether the legacy
// clean-up ran.
class CountingAlerts : public core::KVAlertPresenter {
 public:
  int runModal(const core::KVAlert& alert) override {
    shown.push_back(alert);
    return 1;
  }
  std::vector<core::KVAlert> shown;
};

// Builds the value the scan paths are stored as: an array with one dictionary per path, the path
// under kSchedulePaths. The vector is taken by value so that its strings can be moved out.
plist::Value scheduledPaths(std::vector<std::string> paths) {
  plist::Array list;
  for (auto& path : paths) list.push_back(plist::Dictionary{{keys::kSchedulePaths, plist::Value(std::move(path))}});
  return plist::Value(std::move(list));
}

// Hidden names are listed too, so a leftover temporary file shows even if it starts with a dot. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting lets a test compare the whole list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether cron runs is read from the whole process table, and one test here
// starts a stand-in "cron": the tests of this suite take turns, so no other
// one sees it (they run as processes of their own, side by side).
class CronTurn {
 public:
  // flock waits here until the process holding the lock lets go. O_CLOEXEC matters because the
  // lock belongs to the open file, which a forked child shares: a program started by a test would
  // otherwise hold the turn for as long as it runs.
  CronTurn() : fd_(open("/tmp/korvane-test-cron-turn.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~CronTurn() {
    // Closing the descriptor gives up the lock. The file itself stays, since after a delete one
    // process could lock the old file and another a new one of the same name, and both would have
    // the turn.
    if (fd_ >= 0) close(fd_);
  }
  CronTurn(const CronTurn&) = delete;
  CronTurn& operator=(const CronTurn&) = delete;

 private:
  int fd_;
};

// Every test gets its own folder for configuration, state, runtime files and tools. The order of
// the members is part of the design: they are built from top to bottom, so the turn is taken
// first, the folder exists before the paths made from it, and the environment is set before the
// preferences and the controller. They go in reverse, which gives the turn back last.
class ScheduleControllerTest : public ::testing::Test {
 protected:
  ScheduleControllerTest()
      : config_("XDG_CONFIG_HOME", dir_ / "config"),
        state_("XDG_STATE_HOME", dir_ / "state"),
        runtime_("XDG_RUNTIME_DIR", dir_ / "runtime"),
        tools_(dir_ / "tools"),
        preferences_(identifiers::kApp, prefs::DomainStore::atFolder(dir_ / "config/korvane")) {
    // This folder decides which way a save goes. While it exists, systemctl is asked about the
    // user manager; the tests that remove it expect no systemctl call at all and the jobs in the
    // crontab.
    test::makeFolder(dir_ / "runtime/systemd");
    test::makeFolder(dir_ / "install/libexec/korvane");
    // The runner does nothing, but it has to exist and be executable for systemd-analyze to accept
    // the ExecStart lines that name it.
    test::writeFile(runner_, "#!/bin/sh\nexit 0\n", 0755);
  }

  // Built on first use and then kept, so a test that wants another limit_ must set it before its
  // first save. Later saves go through the same controller, as they would in a running app.
  app::ScheduleController& controller() {
    if (!controller_) {
      // The text of each save is added to what is there already; a test that looks at one save
      // alone clears reported_ before it.
      app::ScheduleController::Settings settings{unitFolder_, runner_, dir_ / "state/korvane", limit_,
                                                 [this](const std::string& lines) { reported_ += lines; }};
      controller_ = std::make_unique<app::ScheduleController>(preferences_, loop_, &alerts_, settings);
    }
    return *controller_;
  }

  // The preferences as the window saves them, then the schedule.
  void set(const std::string& key, std::optional<plist::Value> value) { preferences_.setPreference(value, key); }
  // The preferences are synced before the schedule is saved, and a value returned by syncPrefs
  // counts as a failure. A failed ASSERT leaves only this helper, not the test that called it.
  void save() {
    ASSERT_FALSE(preferences_.syncPrefs().has_value());
    bool done = false;
    controller().saveSchedule([&] { done = true; });
    // The loop has to run for the save to finish, as its end arrives through the callback. The 60
    // seconds only bound a save that never calls back.
    ASSERT_TRUE(loop_.runUntil([&] { return done; }, std::chrono::seconds(60)));
  }
  // The starting point of most tests. Scan days 1 comes out as Monday to Friday, here at 08:30,
  // and update days 3 as every day, here at 23:05. Other tests use 2 for Saturday and Sunday, 11
  // for Sunday alone and 0 for no schedule.
  void scheduleBoth() {
    set(keys::kScheduledScanDays, plist::Value(1));
    set(keys::kScheduleScanTime, test::localDate(8, 30));
    set(keys::kScheduledScans, scheduledPaths({"~/Documents"}));
    set(keys::kScheduledUpdateDays, plist::Value(3));
    set(keys::kScheduleUpdateTime, test::localDate(23, 5));
  }

  std::string unit(const std::string& name) const { return test::readFile(unitFolder_ + "/" + name); }
  bool hasUnit(const std::string& name) const { return test::exists(unitFolder_ + "/" + name); }
  // Reads through a second UserDefaults over the same folder, so the answer does not come from the
  // preferences_ object that the save worked with.
  std::optional<plist::Value> stored(const std::string& key) const {
    return prefs::UserDefaults(identifiers::kApp, prefs::DomainStore::atFolder(dir_ / "config/korvane")).object(key);
  }

  CronTurn turn_;
  test::TempDir dir_;
  test::ScopedEnv config_;
  test::ScopedEnv state_;
  test::ScopedEnv runtime_;
  // A fixed zone, so that 08:30 in a preference and the UTC times in the timer list give the same
  // text on every machine.
  test::ScopedTimeZone zone_{"UTC0"};
  test::StandInTools tools_;
  test::CapturedSystemLog log_;
  std::string unitFolder_ = dir_ / "config/systemd/user";
  std::string runner_ = dir_ / "install/libexec/korvane/tickrun";
  // How long one systemctl call may take before it is stopped. It is generous here so that a slow
  // machine does not cause a false timeout; two tests replace it.
  std::chrono::milliseconds limit_{20000};
  EventLoop loop_;
  core::KVPreferences preferences_;
  CountingAlerts alerts_;
  std::string reported_;  // where the jobs went, as the window says it
  // Declared last and so destroyed first, while the loop, the preferences and the alerts it was
  // handed still exist.
  std::unique_ptr<app::ScheduleController> controller_;
};

}  // namespace

// On a first save there is nothing to unload, so no disable is expected. Each job gets its own
// daemon-reload ahead of its enable, because systemd has to read new unit files before it can
// start the timer in them.
TEST_F(ScheduleControllerTest, ASaveWritesBothJobsAndLoadsThemUpdateFirst) {
  scheduleBoth();
  save();
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{
                                         "2|--user|is-system-running",
                                         "2|--user|daemon-reload",
                                         "4|--user|enable|--now|" + std::string(kUpdateTimer),
                                         "2|--user|daemon-reload",
                                         "4|--user|enable|--now|" + std::string(kScanTimer),
                                     }));
  // Days 1 gives one OnCalendar line per weekday; Monday followed by Tuesday is enough to show the
  // form.
  EXPECT_NE(unit(kScanTimer).find("OnCalendar=Mon *-*-* 08:30:00\nOnCalendar=Tue"), std::string::npos);
  // Every day needs just one line without a weekday. Persistent=true has systemd make up for a run
  // missed while the timer was inactive.
  EXPECT_NE(unit(kUpdateTimer).find("[Timer]\nOnCalendar=*-*-* 23:05:00\nPersistent=true\n"), std::string::npos);
  EXPECT_NE(unit(kScanService).find("ExecStart=\"" + runner_ + "\" \"scan\"\n"), std::string::npos);
  EXPECT_NE(unit(kUpdateService).find("ExecStart=\"" + runner_ + "\" \"update\"\n"), std::string::npos);
  // What we wrote, as systemd's own checker sees it, runner found.
  const auto verified = test::systemdAnalyze({"verify", "--man=no", unitFolder_ + "/" + kScanTimer,
                                              unitFolder_ + "/" + kScanService, unitFolder_ + "/" + kUpdateTimer,
                                              unitFolder_ + "/" + kUpdateService});
  EXPECT_EQ(verified.status, 0) << verified.text;
  // The text after << is evaluated only when the check fails, and then there is a first line to
  // print.
  EXPECT_TRUE(log_.lines().empty()) << log_.lines()[0];
  // Nothing but the four units: no temporary file stays behind.
  EXPECT_EQ(namesIn(unitFolder_), (std::vector<std::string>{kScanService, kScanTimer, kUpdateService, kUpdateTimer}));
}

// A job that already has units is disabled, reloaded and enabled, and the update is through all
// three steps before the scan begins. At most one job is unloaded at any moment.
TEST_F(ScheduleControllerTest, SavingAgainUnloadsAndReloadsEachJobOnceAndLeavesTheSameFiles) {
  scheduleBoth();
  save();
  const std::string scanTimer = unit(kScanTimer);
  const std::string updateService = unit(kUpdateService);
  tools_.clearCalls();
  save();
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{
                                         "2|--user|is-system-running",
                                         "4|--user|disable|--now|" + std::string(kUpdateTimer),
                                         "2|--user|daemon-reload",
                                         "4|--user|enable|--now|" + std::string(kUpdateTimer),
                                         "4|--user|disable|--now|" + std::string(kScanTimer),
                                         "2|--user|daemon-reload",
                                         "4|--user|enable|--now|" + std::string(kScanTimer),
                                     }));
  EXPECT_EQ(unit(kScanTimer), scanTimer);
  EXPECT_EQ(unit(kUpdateService), updateService);
}

// Zero days and a missing key mean different things: 0 removes the job, while no key says nothing
// about it. A removal ends with a daemon-reload, so that the manager forgets the deleted units.
TEST_F(ScheduleControllerTest, NoDaysRemovesAJobAndAnAbsentKeyLeavesItAlone) {
  scheduleBoth();
  save();
  const std::string updateTimer = unit(kUpdateTimer);
  tools_.clearCalls();
  set(keys::kScheduledScanDays, plist::Value(0));
  preferences_.deletePreferenceForKey(keys::kScheduledUpdateDays);
  save();
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{
                                         "2|--user|is-system-running",
                                         "4|--user|disable|--now|" + std::string(kScanTimer),
                                         "2|--user|daemon-reload",
                                     }));
  EXPECT_FALSE(hasUnit(kScanTimer));
  EXPECT_FALSE(hasUnit(kScanService));
  EXPECT_EQ(unit(kUpdateTimer), updateTimer);
}

// The scan days still say 1 here; the empty list of paths alone is enough to remove the job.
TEST_F(ScheduleControllerTest, AScanWithoutPathsIsRemovedWhileTheUpdateIsWritten) {
  scheduleBoth();
  save();
  set(keys::kScheduledScans, plist::Value(plist::Array{}));
  set(keys::kScheduledUpdateDays, plist::Value(2));
  save();
  EXPECT_FALSE(hasUnit(kScanTimer));
  // Days 2 gives one line for each day of the weekend, at the update time that was left unchanged.
  EXPECT_NE(unit(kUpdateTimer).find("OnCalendar=Sat *-*-* 23:05:00\nOnCalendar=Sun *-*-* 23:05:00\n"),
            std::string::npos);
}

// The paths used here hold a line break, a percent sign, a dollar sign, a leading dash and quotes.
// In an ExecStart line some of these would be split or expanded by systemd, which is why the units
// name only the runner and the job.
TEST_F(ScheduleControllerTest, ScheduledPathsNeverReachTheUnits) {
  scheduleBoth();
  save();
  const std::string service = unit(kScanService);
  const std::string timer = unit(kScanTimer);
  // The runner reads the paths itself; whatever they hold changes no unit.
  set(keys::kScheduledScans, scheduledPaths({"~/line\nbreak", "/srv/100%/$HOME", "-rf", "\"quoted\""}));
  save();
  EXPECT_EQ(unit(kScanService), service);
  EXPECT_EQ(unit(kScanTimer), timer);
}

// Each job is damaged in another key: the scan has text for its days, the update text for its
// time. Unlike a missing key, a value of the wrong type is logged.
TEST_F(ScheduleControllerTest, DamagedPreferencesLeaveTheJobsAndThePreferencesAsTheyWere) {
  scheduleBoth();
  save();
  const std::string scanTimer = unit(kScanTimer);
  const std::string updateTimer = unit(kUpdateTimer);
  tools_.clearCalls();
  set(keys::kScheduledScanDays, plist::Value("1"));
  set(keys::kScheduleUpdateTime, plist::Value("23:05"));
  save();
  // Nothing beyond the question about the manager: the values are checked before a job is
  // unloaded, so a bad one cannot stop a job that works.
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{"2|--user|is-system-running"}));
  EXPECT_EQ(unit(kScanTimer), scanTimer);
  EXPECT_EQ(unit(kUpdateTimer), updateTimer);
  EXPECT_TRUE(log_.contains("The scan schedule is left as it was: \"ScheduledScanDays\" is not a number"));
  EXPECT_TRUE(log_.contains("The update schedule is left as it was: \"ScheduleUpdateTime\" is not a date"));
  // The damaged values must survive the save as they are, neither repaired nor deleted.
  EXPECT_EQ(stored(keys::kScheduledScanDays), plist::Value("1"));
  EXPECT_EQ(stored(keys::kScheduleUpdateTime), plist::Value("23:05"));
}

TEST_F(ScheduleControllerTest, AUnitFolderThatCannotBeMadeLeavesNothingBehind) {
  test::makeFolder(dir_ / "config");
  // A plain file in the middle of the path makes creating the folder fail for root as well, which
  // a folder without write permission would not.
  test::writeFile(dir_ / "config/systemd", "a file where the folder should be");
  scheduleBoth();
  save();
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{"2|--user|is-system-running"}));
  EXPECT_TRUE(log_.contains("The scan schedule is left as it was: cannot create " + unitFolder_));
  EXPECT_TRUE(log_.contains("The update schedule is left as it was: cannot create " + unitFolder_));
  EXPECT_EQ(test::readFile(dir_ / "config/systemd"), "a file where the folder should be");
}

TEST_F(ScheduleControllerTest, ATimerThatCannotBeReplacedKeepsTheOldJobLoaded) {
  scheduleBoth();
  save();
  // A folder by the timer's name: the rename over it fails, whoever we are.
  test::removeTree(unitFolder_ + "/" + kScanTimer);
  test::makeFolder(unitFolder_ + "/" + kScanTimer);
  // With the service gone beforehand, its absence after the save proves that a job is not half
  // written when its timer cannot be replaced.
  test::removeTree(unitFolder_ + "/" + kScanService);
  tools_.clearCalls();
  set(keys::kScheduledScanDays, plist::Value(2));
  save();
  // The update job went on; the scan job was neither unloaded nor given a service without its timer.
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{
                                         "2|--user|is-system-running",
                                         "4|--user|disable|--now|" + std::string(kUpdateTimer),
                                         "2|--user|daemon-reload",
                                         "4|--user|enable|--now|" + std::string(kUpdateTimer),
                                     }));
  EXPECT_FALSE(hasUnit(kScanService));
  EXPECT_TRUE(log_.contains("The scan schedule is left as it was: cannot replace"));
  // The timer in this list is the folder made above. No temporary file is left from the attempt
  // that failed.
  EXPECT_EQ(namesIn(unitFolder_), (std::vector<std::string>{kScanTimer, kUpdateService, kUpdateTimer}));
}

TEST_F(ScheduleControllerTest, ASystemctlThatFailsOrHangsIsSaidAndNotWaitedFor) {
  // Set before the first save, since the controller is built there with this limit. It keeps the
  // wait for each hanging call short.
  limit_ = std::chrono::milliseconds(500);
  scheduleBoth();
  tools_.failSystemctl(true);
  save();
  EXPECT_TRUE(log_.contains("systemctl --user enable --now " + std::string(kUpdateTimer) +
                            ": ended with status 1 (Failed to connect to bus: No medium found)"));
  tools_.failSystemctl(false);
  tools_.hangSystemctl(true);
  save();
  // The scan comes after the update, so this line also shows that a hanging call for one job does
  // not keep the next from being tried. It is a disable because the first save had already written
  // the units.
  EXPECT_TRUE(log_.contains("systemctl --user disable --now " + std::string(kScanTimer) +
                            ": gave no answer in time and was stopped"));
  // The files were written all the same; the next save loads them.
  EXPECT_TRUE(hasUnit(kScanTimer));
  EXPECT_TRUE(hasUnit(kUpdateTimer));
}

// The clean-up drops both lines that name Tickrun or clamscan, though the second is the user's
// own. That is why the whole old table must be kept in a file. No schedule is set, so the clean-up
// is all this save has to do.
TEST_F(ScheduleControllerTest, TheLegacyCleanUpKeepsTheWholeOldTableAndRunsOnce) {
  const std::string old =
      "MAILTO=me\n"
      "0 3 * * * /Applications/Korvane.app/Contents/Resources/Tickrun scan\n"
      "0 2 * * * /usr/bin/clamscan -r /srv   # the user's own\n"
      "@hourly mail-check\n";
  tools_.setTable(old);
  set(keys::kScheduleViaCron, plist::Value(true));
  save();
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].title, "");
  EXPECT_EQ(tools_.table(), "MAILTO=me\n@hourly mail-check\n");
  EXPECT_EQ(test::readFile(dir_ / "state/korvane/crontab.before-clean-up"), old);
  // Removing the key is what makes the clean-up run once; the second save below finds no key and
  // shows no alert.
  EXPECT_FALSE(stored(keys::kScheduleViaCron));
  EXPECT_TRUE(log_.contains(dir_ / "state/korvane/crontab.before-clean-up"));
  // The table went through a private file, gone now; crontab got it as one argument.
  const auto calls = tools_.crontabCalls();
  // Fatal on purpose, because the next lines index into the list.
  ASSERT_EQ(calls.size(), 3u);  // read, install, and the read that looks for our block
  EXPECT_EQ(calls[0], "1|-l");
  // rfind with position 0 tests for a prefix; the end of the file's name is not fixed.
  EXPECT_EQ(calls[1].rfind("1|" + dir_.path() + "/runtime/korvane/crontab.", 0), 0u) << calls[1];
  // Dropping the first two characters, "1|", leaves the path of the private file.
  EXPECT_FALSE(test::exists(calls[1].substr(2)));

  tools_.clearCalls();
  save();
  EXPECT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(tools_.crontabCalls(), (std::vector<std::string>{"1|-l"}));
}

// The key may go only after crontab has taken the new table. While the install fails, the key and
// the table both stay, and the next save starts over.
TEST_F(ScheduleControllerTest, ACleanUpThatCouldNotInstallIsTriedAgain) {
  tools_.setTable("0 3 * * * /x/Tickrun scan\n");
  tools_.failCrontabInstall(true);
  set(keys::kScheduleViaCron, plist::Value(true));
  save();
  EXPECT_EQ(tools_.table(), "0 3 * * * /x/Tickrun scan\n");
  EXPECT_EQ(stored(keys::kScheduleViaCron), plist::Value(true));
  EXPECT_TRUE(log_.contains("The crontab was left as it was: crontab "));
  tools_.failCrontabInstall(false);
  save();
  // The table is empty, not absent: its only line was removed and the rest installed.
  EXPECT_EQ(tools_.table(), "");
  EXPECT_FALSE(stored(keys::kScheduleViaCron));
  // The alert is shown once per attempt, so the retry makes it two.
  EXPECT_EQ(alerts_.shown.size(), 2u);
}

// The user's own clamscan line stays this time, as kScheduleViaCron is not set and the legacy
// clean-up does not run. Only the lines between the two markers belong to the schedule.
TEST_F(ScheduleControllerTest, WithoutAUserManagerTheJobsGoIntoTheCrontabBlock) {
  test::removeTree(dir_ / "runtime/systemd");
  const std::string user = "MAILTO=me\n# my own\n*/5 * * * * /usr/bin/clamscan -r /srv %\n";
  tools_.setTable(user);
  scheduleBoth();
  save();
  EXPECT_TRUE(tools_.systemctlCalls().empty());
  EXPECT_FALSE(hasUnit(kScanTimer));
  // Minute comes before hour, so 23:05 reads "5 23". The daily update takes one line, and the
  // weekday scan takes five, for days 1 to 5.
  const std::string block = "# BEGIN korvane schedule\n5 23 * * * '" + runner_ +
                            "' update\n"
                            "30 8 * * 1 '" +
                            runner_ + "' scan\n30 8 * * 2 '" + runner_ + "' scan\n30 8 * * 3 '" + runner_ +
                            "' scan\n30 8 * * 4 '" + runner_ + "' scan\n30 8 * * 5 '" + runner_ +
                            "' scan\n# END korvane schedule\n";
  EXPECT_EQ(tools_.table(), user + block);

  // A scan left alone keeps its lines; the update's are rewritten; the user's lines stay.
  preferences_.deletePreferenceForKey(keys::kScheduledScanDays);
  set(keys::kScheduledUpdateDays, plist::Value(11));
  save();
  const std::string sunday = "5 23 * * 7 '" + runner_ + "' update\n";
  // Days 11 gives day 7, Sunday. The expected rest is cut from the first block at its first scan
  // line, so the scan lines and the end marker must match to the byte.
  EXPECT_EQ(tools_.table(), user + "# BEGIN korvane schedule\n" + sunday + block.substr(block.find("30 8 * * 1")));

  // No schedules at all: the block goes, the user's table is as it was.
  set(keys::kScheduledScanDays, plist::Value(0));
  set(keys::kScheduledUpdateDays, plist::Value(0));
  save();
  EXPECT_EQ(tools_.table(), user);
  EXPECT_TRUE(log_.lines().empty()) << log_.lines()[0];
}

// The runtime folder exists here, so systemctl is asked, but "offline" sends the jobs to the
// crontab and no further call is made.
TEST_F(ScheduleControllerTest, AManagerThatIsOfflineCountsAsNone) {
  tools_.managerState("offline");
  scheduleBoth();
  save();
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{"2|--user|is-system-running"}));
  EXPECT_NE(tools_.table()->find("# BEGIN korvane schedule\n"), std::string::npos);
}

// After each switch only one of the two places may hold the jobs. Moving to units takes the block
// out and leaves the user's line; moving back deletes the unit files.
TEST_F(ScheduleControllerTest, AManagerTakesTheJobsBackFromTheCrontab) {
  test::removeTree(dir_ / "runtime/systemd");
  tools_.setTable("@hourly mine\n");
  scheduleBoth();
  save();
  test::makeFolder(dir_ / "runtime/systemd");
  save();
  EXPECT_EQ(tools_.table(), "@hourly mine\n");
  EXPECT_TRUE(hasUnit(kScanTimer));
  // And back again: units that a manager would start later go, so no job runs twice.
  test::removeTree(dir_ / "runtime/systemd");
  save();
  EXPECT_FALSE(hasUnit(kScanTimer));
  EXPECT_FALSE(hasUnit(kUpdateService));
  EXPECT_NE(tools_.table()->find("# BEGIN korvane schedule\n"), std::string::npos);
}

TEST_F(ScheduleControllerTest, NoManagerAndNoCrontabProgramChangesNothing) {
  test::removeTree(dir_ / "runtime/systemd");
  tools_.removeCrontab();
  scheduleBoth();
  save();
  EXPECT_FALSE(test::exists(unitFolder_));
  EXPECT_TRUE(log_.contains("no systemd user manager answers and there is no crontab program"));
}

// Without an end marker nobody can tell where the block stops. Cutting to the end of the table
// would take the user's "@hourly mine" with it, so the table is not touched at all.
TEST_F(ScheduleControllerTest, ABlockWhoseMarkersDoNotPairUpIsLeftAlone) {
  test::removeTree(dir_ / "runtime/systemd");
  const std::string damaged = "# BEGIN korvane schedule\n@hourly mine\n";
  tools_.setTable(damaged);
  scheduleBoth();
  save();
  EXPECT_EQ(tools_.table(), damaged);
  EXPECT_TRUE(log_.contains("do not pair up"));
}

TEST_F(ScheduleControllerTest, QuittingStopsAHangingSystemctlAndStartsNoOther) {
  limit_ = std::chrono::minutes(10);  // longer than the test may run: only the quit can end it
  scheduleBoth();
  tools_.hangSystemctl(true);
  // Called directly, because save() would wait for an end that the hanging call holds back.
  controller().saveSchedule();
  ASSERT_TRUE(loop_.runUntil([&] { return tools_.systemctlCalls().size() == 2; }, std::chrono::seconds(60)));
  // Destroying the controller in the middle of a save is what quitting does to it. It has to
  // return without waiting for the limit.
  controller_.reset();
  // is-system-running, then the daemon-reload that hung: nothing after it.
  EXPECT_EQ(tools_.systemctlCalls(),
            (std::vector<std::string>{"2|--user|is-system-running", "2|--user|daemon-reload"}));
  // A call stopped by quitting must not be logged as one that ran out of time.
  EXPECT_FALSE(log_.contains("gave no answer"));
}

// After a save the user reads where each job went: the timer with its next
// run as the manager lists it, or the crontab, and whether cron runs at all.
TEST_F(ScheduleControllerTest, TheSaveSaysWhereEachJobWentAndWhenItRunsNext) {
  // One line as list-timers prints it: next run, time left, last run, time passed, timer and
  // service. The report takes the first date and leaves out the year, seconds and zone.
  tools_.timers(
      "Sun 2027-01-03 15:45:00 UTC 5h 2min left Sat 2027-01-02 15:45:00 UTC 18h ago org.korvane.Korvane.clamscan.timer "
      "org.korvane.Korvane.clamscan.service\n");
  scheduleBoth();
  save();
  EXPECT_NE(reported_.find("The scheduled scan: systemd user timer, next run Sun 3 Jan 15:45.\n"), std::string::npos)
      << reported_;
  EXPECT_FALSE(tools_.timerQueries().empty());
  // The scan is handled last, so its timer is the one in the last query, and each query names a
  // single timer.
  EXPECT_EQ(tools_.timerQueries().back(),
            std::string("6|--user|list-timers|--all|--no-legend|--no-pager|") + "org.korvane.Korvane.clamscan.timer");

  // No user manager, and no cron daemon either: said plainly.
  if (app::CrontabSchedule::cronIsRunning()) GTEST_SKIP() << "a cron daemon runs on this machine";
  test::removeTree(dir_ / "runtime/systemd");
  // Cleared so that the comparison below covers the whole text of the second save.
  reported_.clear();
  save();
  EXPECT_EQ(reported_,
            "The scheduled update: crontab; cron is not running: the jobs will not run.\n"
            "The scheduled scan: crontab; cron is not running: the jobs will not run.\n");
}

TEST_F(ScheduleControllerTest, WithACronDaemonRunningTheCrontabIsAllThereIsToSay) {
  test::removeTree(dir_ / "runtime/systemd");
  // A stand-in daemon: a process the system lists as "cron".
  ASSERT_EQ(symlink("/bin/sleep", (dir_ / "cron").c_str()), 0);
  const pid_t cron = fork();
  if (cron == 0) {
    execl((dir_ / "cron").c_str(), "cron", "600", static_cast<char*>(nullptr));
    // _exit ends the child at once. With exit it would run the test program's exit handlers and
    // flush output buffers copied from the parent.
    _exit(127);
  }
  ASSERT_GT(cron, 0);
  // The name shows once the program runs.
  const std::string comm = "/proc/" + std::to_string(cron) + "/comm";
  // Until execl has happened the child still bears the name of the test program. The loop is
  // bounded, so a child that failed to start cannot hold the test forever.
  for (int i = 0; i < 100000 && (!test::exists(comm) || test::readFile(comm) != "cron\n"); ++i) sched_yield();
  scheduleBoth();
  save();
  kill(cron, SIGTERM);
  // Collecting the child removes it from the process table; until then it would stay listed as
  // "cron" even though it has ended.
  waitpid(cron, nullptr, 0);
  EXPECT_EQ(reported_, "The scheduled update: crontab.\nThe scheduled scan: crontab.\n");
}

// Moving from the crontab to systemd with the scan's time damaged: the scan
// cannot be written as a unit, so its crontab lines stay; the update moves.
TEST_F(ScheduleControllerTest, AFailedSwitchToSystemdKeepsTheOldJobInTheCrontab) {
  test::removeTree(dir_ / "runtime/systemd");
  scheduleBoth();
  save();
  const std::string table = tools_.table().value_or("");
  // Makes sure that there are scan lines to lose; without them the checks after the switch would
  // prove nothing.
  ASSERT_NE(table.find("' scan\n"), std::string::npos);

  test::makeFolder(dir_ / "runtime/systemd");  // the user manager now answers
  set(keys::kScheduleScanTime, plist::Value("not a date"));
  reported_.clear();
  save();

  const std::string after = tools_.table().value_or("");
  EXPECT_NE(after.find("' scan\n"), std::string::npos) << after;
  // Each job moves by itself: the update's lines leave the crontab once it has its units, whatever
  // happens to the scan.
  EXPECT_EQ(after.find("' update\n"), std::string::npos) << after;
  EXPECT_FALSE(hasUnit(kScanTimer));
  EXPECT_TRUE(hasUnit(kUpdateTimer));
  EXPECT_NE(reported_.find("The scheduled scan was left as it was: \"ScheduleScanTime\" is not a date.\n"),
            std::string::npos)
      << reported_;

  // systemctl failing: nothing leaves the crontab.
  set(keys::kScheduleScanTime, test::localDate(8, 30));
  // The scan's time is valid again, so a failing systemctl is now the only thing that can keep the
  // scan in the crontab.
  tools_.failSystemctl(true);
  reported_.clear();
  save();
  EXPECT_NE(tools_.table().value_or("").find("' scan\n"), std::string::npos);
  EXPECT_NE(reported_.find("The scheduled scan could not be changed: systemctl failed"), std::string::npos)
      << reported_;
}
