/*
 * Runs ScheduleRunner with fakes for the launcher, the desktop and the result store, and checks
 * which programs it launches, what it records and what it logs. The fixture keeps the preferences
 * in a dictionary, and its run() builds a new runner around the same fakes, so their contents pile
 * up until a test resets them. For a scan the fake launcher returns a scripted status and also
 * fills the engine report with matching lines. Preferences are looked up through a callback, so a
 * test can change them while a run is under way.
 */
#include "runner/ScheduleRunner.h"

#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/SystemLog.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace korvane::runner {
namespace {

using Args = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Launch {
  std::string program;
  Args args;
};

// Answers each launch with the next scripted outcome (exit 0 when the script
// is used up); a scan prints what clamscan -ri prints for that status: a
// summary of one clean file (0), a detection (1), a refused option (2),
// nothing (any other status).
class ScriptedLauncher : public ProgramLauncher {
 public:
  std::deque<LaunchOutcome> outcomes;
  std::vector<Launch> launches;
  std::function<void()> duringLaunch;

  LaunchOutcome run(const std::string& program, const Args& args) override {
    // Stored before the hook runs, so duringLaunch already sees the current launch in the list;
    // the test that changes the schedule counts on a size of 1 during the first scan.
    launches.push_back({program, args});
    if (duringLaunch) duringLaunch();
    if (outcomes.empty()) return exited(0);
    // Copied before pop_front, which destroys the element that front() refers to.
    LaunchOutcome next = outcomes.front();
    outcomes.pop_front();
    return next;
  }

  LaunchOutcome scan(const std::string& program, const Args& args, outcome::EngineReport& report) override {
    // Going through run() gives scans the same record, hook and queue as updates.
    LaunchOutcome next = run(program, args);
    // A launch that did not start has no status, so this order keeps the next line from reading an
    // empty optional. A death by signal leaves the report empty.
    if (!next.started() || !next.status->exited()) return next;
    const int code = next.status->code;
    if (code == 2) report.addErrorLine("ERROR: Can't parse command line options");
    if (code != 0 && code != 1) return next;
    // The path is the last argument, so a scan of /b reports "/b/x: Test.Pattern FOUND".
    if (code == 1) report.addOutputLine(args.back() + "/x: Test.Pattern FOUND");
    for (const std::string& line :
         {std::string("----------- SCAN SUMMARY -----------"), std::string("Scanned files: 1"),
          "Infected files: " + std::to_string(code == 1 ? 1 : 0)}) {
      report.addOutputLine(line);
    }
    return next;
  }

  static LaunchOutcome exited(int code) { return {process::ExitStatus{process::ExitStatus::Kind::Exited, code}, {}}; }
  static LaunchOutcome signaled(int signal) {
    return {process::ExitStatus{process::ExitStatus::Kind::Signaled, signal}, {}};
  }
  static LaunchOutcome notStarted() { return {std::nullopt, "Permission denied"}; }
};

class RecordingDesktop : public DesktopActions {
 public:
  bool openSucceeds = true;
  std::vector<std::string> opened;
  int alerts = 0;
  bool openWithDefaultApplication(const std::string& path) override {
    // Noted even when opening is set to fail, so a failed attempt can be told from none at all.
    opened.push_back(path);
    return openSucceeds;
  }
  void alertSound() override { ++alerts; }
};

// Each call is kept as one record, so tests can also see how many times a run wrote.
class RecordingResults : public ResultRecorder {
 public:
  std::vector<ResultValues> records;
  void record(const ResultValues& values) override { records.push_back(values); }
};

class ScheduleRunnerTest : public ::testing::Test {
 protected:
  // An executable file at bin/clamscan below the stored prefix makes the engine count as present.
  // It can be empty, because the fake launcher never executes it.
  void SetUp() override {
    prefix = dir / "engine";
    test::makeFolder(prefix + "/bin");
    test::writeFile(prefix + "/bin/clamscan", "", 0755);
    stored["PathToClamav"] = prefix;
    previousSink = systemlog::setSink([this](std::string_view line) { logLines.emplace_back(line); });
  }
  // The sink holds a pointer to this fixture and is set outside it, so it must be put back before
  // the fixture is destroyed.
  void TearDown() override { systemlog::setSink(previousSink); }

  // The callback reads stored at each lookup, not a copy of it. The clock always says "DATE",
  // which makes the header text in the log predictable.
  int run(const Args& arguments) {
    ScheduleRunner runner({[this](const std::string& key) -> std::optional<plist::Value> {
                             auto it = stored.find(key);
                             return it == stored.end() ? std::nullopt : std::optional(it->second);
                           },
                           results, launcher, desktop, [] { return std::string("DATE"); }, logPath});
    return runner.run(arguments);
  }

  void schedule(std::initializer_list<const char*> paths) {
    plist::Array entries;
    for (const char* path : paths) entries.push_back(plist::Dictionary{{"schedulePaths", path}});
    stored["ScheduledScans"] = entries;
  }

  // A key of the one record the run made.
  std::optional<plist::Value> recorded(const std::string& key) const {
    // Two records give none just as zero do, so a run that writes twice fails the expectations
    // that look for a value.
    if (results.records.size() != 1) return std::nullopt;
    for (const auto& [name, value] : results.records.front()) {
      if (name == key) return value;
    }
    return std::nullopt;
  }

  // "Did Schedule Find Malware", when it was written with the time beside it.
  std::optional<bool> recordedFound() const {
    // A flag without a date beside it also gives none, the value the tests use for "the last
    // result is kept".
    const auto found = recorded("Did Schedule Find Malware");
    const auto ranAt = recorded("Scheduled Scan Last Ran At");
    if (!found || !ranAt || !ranAt->is<plist::Date>()) return std::nullopt;
    return found->boolValue();
  }

  std::string recordedOutcome() const {
    const auto value = recorded("Scheduled Scan Outcome");
    // A missing outcome becomes a text that no test expects, so a failed comparison says what was
    // wrong.
    return value && value->string() ? *value->string() : std::string("(none)");
  }

  bool recordedUpdate() const {
    // The date must be the only key of the only record; an update that also wrote scan keys would
    // not pass.
    return results.records.size() == 1 && results.records[0].size() == 1 &&
           results.records[0][0].first == "Last Successful Defs Update" &&
           results.records[0][0].second.is<plist::Date>();
  }

  test::TempDir dir;
  // Declared after dir, whose path the initializers use. Both variables point the XDG folders into
  // the temporary folder, away from the user's own.
  test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  test::ScopedEnv state{"XDG_STATE_HOME", dir / "state"};
  std::string prefix;
  std::string logPath = dir / "state/korvane/korvane-scan.log";
  plist::Dictionary stored;
  ScriptedLauncher launcher;
  RecordingDesktop desktop;
  RecordingResults results;
  std::vector<std::string> logLines;
  systemlog::Sink previousSink;
};

TEST_F(ScheduleRunnerTest, FoundComesFromTheDetectionsOfAnyScan) {
  struct Case {
    std::vector<int> statuses;
    bool found;
    std::string outcome;
  };
  // A detection outweighs failures, wherever it comes in the list: 1, 0, 2 is "infected". With 0,
  // 2, 2 one scan finished without a find, so found is false, but the refused ones keep the
  // outcome from being "clean".
  for (const Case& c : {Case{{1, 0, 2}, true, "infected"}, Case{{0, 2, 2}, false, "incomplete"},
                        Case{{2, 0, 1}, true, "infected"}, Case{{0, 0, 0}, false, "clean"}}) {
    launcher = {};
    results = {};
    for (int status : c.statuses) launcher.outcomes.push_back(ScriptedLauncher::exited(status));
    schedule({"/a", "/b", "/c"});
    // The exit status is 0 even after detections and refused scans; the outcome is told only by
    // the record.
    EXPECT_EQ(run({"scan"}), 0);
    ASSERT_EQ(launcher.launches.size(), 3u);
    EXPECT_EQ(launcher.launches[0].program, prefix + "/bin/clamscan");
    EXPECT_EQ(launcher.launches[2].args.back(), "/c");
    EXPECT_EQ(recordedFound(), c.found);
    EXPECT_EQ(recordedOutcome(), c.outcome);
  }
}

TEST_F(ScheduleRunnerTest, EmptyOrMissingScheduleScansNothingAndKeepsTheResult) {
  // The second value is a number where a list belongs, and it is treated like an empty schedule.
  for (const plist::Value& value : {plist::Value(plist::Array{}), plist::Value(5)}) {
    results = {};
    stored["ScheduledScans"] = value;
    run({"scan"});
    EXPECT_THAT(launcher.launches, IsEmpty());
    EXPECT_EQ(recordedFound(), std::nullopt);
    // An outcome is recorded although the found flag and its time are not, so the earlier result
    // stays beside the new outcome.
    EXPECT_EQ(recordedOutcome(), "not scanned");
  }
}

TEST_F(ScheduleRunnerTest, ScansThatCannotStartKeepTheResultAndSaySo) {
  schedule({"/a", "/b"});
  launcher.outcomes = {ScriptedLauncher::notStarted(), ScriptedLauncher::notStarted()};
  run({"scan"});
  EXPECT_EQ(recordedFound(), std::nullopt);
  EXPECT_EQ(recordedOutcome(), "not scanned");
  // Each failed start logs two lines, one naming the program and one naming the path, and the
  // closing line comes once after the last entry.
  EXPECT_THAT(logLines, ElementsAre("Could not start " + prefix + "/bin/clamscan: Permission denied",
                                    "Scheduled scan of /a: Permission denied",
                                    "Could not start " + prefix + "/bin/clamscan: Permission denied",
                                    "Scheduled scan of /b: Permission denied",
                                    "The scheduled scan did not run its course; the last scan result is kept"));
}

TEST_F(ScheduleRunnerTest, OnlyAScanTheEngineDidCountsAsAResult) {
  using L = ScriptedLauncher;
  struct Case {
    const char* what;
    std::vector<LaunchOutcome> outcomes;
    std::optional<bool> found;  // none: the last result is kept
    std::string outcome;
  };
  // Only a status of 0 or 1 counts as a scan that was done. Without one, found is not written, and
  // the outcome is "crashed" for status 40 and signal 9 but "not scanned" for refusals and failed
  // starts. One finished scan is enough to write found again.
  const Case cases[] = {
      {"every scan refused by the engine", {L::exited(2), L::exited(2)}, std::nullopt, "not scanned"},
      {"a status beyond 2 and a signal", {L::exited(40), L::signaled(9)}, std::nullopt, "crashed"},
      {"not started and refused", {L::notStarted(), L::exited(2)}, std::nullopt, "not scanned"},
      {"one clean scan among failures", {L::notStarted(), L::exited(0)}, false, "incomplete"},
      {"one detection among failures", {L::exited(2), L::exited(1)}, true, "infected"},
  };
  for (const Case& c : cases) {
    launcher = {};
    results = {};
    logLines.clear();
    launcher.outcomes.assign(c.outcomes.begin(), c.outcomes.end());
    schedule({"/a", "/b"});
    run({"scan"});
    EXPECT_EQ(recordedFound(), c.found) << c.what;
    EXPECT_EQ(recordedOutcome(), c.outcome) << c.what;
    if (!c.found) {
      EXPECT_THAT(logLines,
                  ::testing::Contains("The scheduled scan did not run its course; the last scan result is kept"))
          << c.what;
    }
  }
}

TEST_F(ScheduleRunnerTest, EntriesWithoutAPathAreSkippedAndSaid) {
  // The first entry is a number, not a dictionary. It costs no launch, so the single scripted
  // status 1 goes to /ok, and the logged entry number counts from 0.
  stored["ScheduledScans"] = plist::Array{plist::Value(1), plist::Dictionary{{"schedulePaths", "/ok"}}};
  launcher.outcomes = {ScriptedLauncher::exited(1)};
  run({"scan"});
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0].args.back(), "/ok");
  EXPECT_EQ(recordedFound(), true);
  EXPECT_THAT(logLines, ElementsAre("Scheduled scan entry 0 names no path; skipped"));
}

TEST_F(ScheduleRunnerTest, TheScheduleIsReadAgainAfterEveryScan) {
  schedule({"/a"});
  launcher.duringLaunch = [this] {
    // Grows the list during the first scan only. The runner then finds /added at index 1 and
    // nothing at index 2; a list read once at the start would end after /a.
    if (launcher.launches.size() == 1) schedule({"/a", "/added"});
  };
  run({"scan"});
  ASSERT_EQ(launcher.launches.size(), 2u);
  EXPECT_EQ(launcher.launches[1].args.back(), "/added");
}

TEST_F(ScheduleRunnerTest, MissingEngineDoesNothingAtAll) {
  // The engine is missing in three ways: no key, a folder that does not exist, and the right path
  // wrapped in an array, which is the wrong type.
  for (const std::optional<plist::Value>& engine :
       {std::optional<plist::Value>(), std::optional<plist::Value>(dir / "nowhere"),
        std::optional<plist::Value>(plist::Array{plist::Value(prefix)})}) {
    if (engine)
      stored["PathToClamav"] = *engine;
    else
      stored.erase("PathToClamav");
    schedule({"/a"});
    // Turned on so that zero alerts below prove that a run without an engine stops before the step
    // that opens the log.
    stored["AutoOpenScanLog"] = true;
    // Includes wrong argument counts: as nothing may be logged, the engine has to be looked for
    // before the arguments are counted.
    for (const Args& arguments : {Args{"scan"}, Args{"update"}, Args{}, Args{"scan", "update"}}) {
      EXPECT_EQ(run(arguments), 0);
    }
  }
  EXPECT_THAT(launcher.launches, IsEmpty());
  EXPECT_THAT(results.records, IsEmpty());
  EXPECT_THAT(logLines, IsEmpty());
  EXPECT_EQ(desktop.alerts, 0);
  EXPECT_FALSE(test::exists(logPath));
}

TEST_F(ScheduleRunnerTest, WrongArgumentCountSaysSoAndRunsNothing) {
  for (const Args& arguments : {Args{}, Args{"scan", "scan"}}) {
    logLines.clear();
    EXPECT_EQ(run(arguments), 0);
    EXPECT_THAT(logLines, ElementsAre(ScheduleRunner::kWrongArgumentsLine));
  }
  EXPECT_THAT(launcher.launches, IsEmpty());
  EXPECT_THAT(results.records, IsEmpty());
}

TEST_F(ScheduleRunnerTest, AnythingButExactScanIsAnUpdate) {
  stored["PathToUpdateLog"] = dir / "fresh.log";
  // The comparison is exact, so a capital letter or a trailing space is enough to make the run an
  // update.
  for (const char* argument : {"Scan", "update", "foo", "scan "}) {
    launcher = {};
    logLines.clear();
    run({argument});
    ASSERT_EQ(launcher.launches.size(), 1u) << argument;
    // No freshclam file was created here, so the runner launches it without checking that it
    // exists.
    EXPECT_EQ(launcher.launches[0].program, prefix + "/bin/freshclam");
    EXPECT_THAT(launcher.launches[0].args,
                ElementsAre("--stdout", "--quiet", "--no-warnings", "--log=" + dir / "fresh.log"));
    EXPECT_THAT(logLines, ElementsAre("perform update schedule"));
  }
}

TEST_F(ScheduleRunnerTest, UpdwrapIsPreferredWhenPresent) {
  stored["PathToUpdateLog"] = dir / "fresh.log";
  // Its presence alone changes the choice; the arguments stay those of freshclam.
  test::writeFile(prefix + "/bin/Updwrap", "", 0755);
  run({"update"});
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0].program, prefix + "/bin/Updwrap");
  EXPECT_EQ(launcher.launches[0].args.back(), "--log=" + dir / "fresh.log");
}

TEST_F(ScheduleRunnerTest, OnlyStatusZeroOrOneRecordsAnUpdate) {
  struct Case {
    LaunchOutcome outcome;
    bool recorded;
  };
  // Exit 1 is accepted like exit 0, while signal 1 is not: the same number counts only when the
  // program exited by itself.
  for (const Case& c : {Case{ScriptedLauncher::exited(0), true}, Case{ScriptedLauncher::exited(1), true},
                        Case{ScriptedLauncher::exited(2), false}, Case{ScriptedLauncher::exited(5), false},
                        Case{ScriptedLauncher::signaled(1), false}, Case{ScriptedLauncher::notStarted(), false}}) {
    results = {};
    launcher.outcomes = {c.outcome};
    run({"update"});
    EXPECT_EQ(recordedUpdate(), c.recorded);
    if (!c.recorded) {
      EXPECT_THAT(results.records, IsEmpty());
    }
  }
}

TEST_F(ScheduleRunnerTest, MissingUpdateLogRunsWithoutTheLogOption) {
  run({"update"});
  ASSERT_EQ(launcher.launches.size(), 1u);
  // Without a stored path the option is left out altogether, not passed as an empty "--log=".
  EXPECT_THAT(launcher.launches[0].args, ElementsAre("--stdout", "--quiet", "--no-warnings"));
}

TEST_F(ScheduleRunnerTest, AutoOpenOpensTheLogOrSoundsTheAlert) {
  struct Case {
    const char* mode;
    bool logExists;
    bool openSucceeds;
    std::size_t opens;
    int alerts;
  };
  const std::string updateLog = dir / "fresh.log";
  stored["PathToUpdateLog"] = updateLog;
  stored["AutoOpenScanLog"] = true;
  stored["AutoOpenUpdateLog"] = true;
  // With nothing to scan no program is launched, yet the log is still opened or the alert sounded
  // at the end.
  schedule({});
  for (const Case& c :
       {Case{"scan", true, true, 1, 0}, Case{"scan", true, false, 1, 1}, Case{"scan", false, true, 0, 1},
        Case{"update", true, true, 1, 0}, Case{"update", true, false, 1, 1}, Case{"update", false, true, 0, 1}}) {
    const std::string log = std::string(c.mode) == "scan" ? logPath : updateLog;
    // Both logs are removed for each case, so a file left by the case before cannot pass for the
    // one under test.
    test::removeTree(logPath);
    test::removeTree(updateLog);
    if (c.logExists) {
      test::makeFolder(dir / "state/korvane");
      test::writeFile(log, "");
    }
    // The reset sets openSucceeds back to true, so it has to come before the assignment.
    desktop = {};
    desktop.openSucceeds = c.openSucceeds;
    run({c.mode});
    // A log that cannot be opened gives one attempt and one alert; a missing log gives the alert
    // without an attempt.
    EXPECT_EQ(desktop.opened.size(), c.opens) << c.mode << c.logExists << c.openSucceeds;
    if (!desktop.opened.empty()) {
      EXPECT_EQ(desktop.opened[0], log);
    }
    EXPECT_EQ(desktop.alerts, c.alerts) << c.mode << c.logExists << c.openSucceeds;
  }
}

TEST_F(ScheduleRunnerTest, HeadersGoOnlyIntoALogThatExists) {
  schedule({"/first", "/second"});
  // The engine creates the log during the first scan.
  launcher.duringLaunch = [this] {
    // Creates the file in the first launch only, so the second header is added to existing text
    // and not overwritten.
    if (!test::exists(logPath)) test::writeFile(logPath, "[engine]");
  };
  run({"scan"});
  // /first has no header, because the log did not exist when its scan began. The header for
  // /second follows two line breaks and ends without one, and the fake engine writes nothing after
  // it.
  EXPECT_EQ(test::readFile(logPath), "[engine]\n\n" + std::string(79, '-') + "\nDATE Scheduled scan of: /second");
}

}  // namespace
}  // namespace korvane::runner
