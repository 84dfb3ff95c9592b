/*
 * Checks the widget's controller from outside: tests put preferences in a store and log files in a
 * temporary folder, run the controller, and compare the row texts, colour flag, beeps and system
 * log lines that come out. The fixture holds the state they share, and its sink gathers what is
 * logged. Row tests go through update(), which builds a new view and controller per call, so only
 * the store and the files carry over from one call to the next. Log button tests build their own
 * controller with an opener that records the request. The last test needs no controller and checks
 * how dates follow the locale name.
 */
#include "widget/TodayViewController.h"

#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/DomainStore.h"
#include "tests/support/ScopedEnv.h"
#include "platform/plist/PathValue.h"
#include "tests/support/TempDir.h"
#include "widget/DateFormatter.h"
#include "widget/StatusRowsView.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace korvane;
using plist::Date;
using plist::Value;
using widget::LogButton;

namespace {

// Dates in these tests are written in UTC, before ICU first asks for the zone.
const bool kUtc = (setenv("TZ", "UTC", 1), true);

// 2026-12-20 10:30:00 UTC and 2026-12-19 03:04:05 UTC.
const Date kDefsDate = Date::fromUnixSeconds(1797762600);
const Date kScanDate = Date::fromUnixSeconds(1797649445);
// ICU writes a narrow no-break space before the day period.
const char* const kDefsText =
    "Dec 20, 2026, 10:30:00\u202F"
    "AM";
// The hour is not padded: 03:04:05 is written as 3:04:05.
const char* const kScanText =
    "Dec 19, 2026, 3:04:05\u202F"
    "AM";

// GoogleTest builds a new fixture for each test, so the folder, the store and the gathered log
// lines start afresh.
class TodayViewControllerTest : public ::testing::Test {
 protected:
  TodayViewControllerTest() {
    strings::setProgramTable("korvane-latest");
    // These are paths only; no file is created here. A test that needs a log to exist writes it
    // itself, and one that does not sees it as missing.
    locations.sentryScanLog = dir / "KorvaneSentry-scan.log";
    locations.scheduledScanLog = dir / "korvane-scan.log";
    locations.defaultUpdateLog = dir / "freshclam.log";
    // The sink gets a string_view, so the text is copied into logged. The lambda holds this, which
    // ties it to the fixture's life; the former sink is kept for the destructor.
    oldSink = systemlog::setSink([this](std::string_view line) { logged.emplace_back(line); });
  }
  // The destructor body runs before the members go, so the sink that appends to logged is out of
  // use by the time logged is destroyed.
  ~TodayViewControllerTest() override { systemlog::setSink(oldSink); }

  // Commits to the store the controllers read. A change with nullopt as its value clears the key.
  // ASSERT_EQ leaves only this helper when it fails: the test is marked failed but goes on.
  void setPrefs(const std::vector<prefs::Change>& changes) {
    ASSERT_EQ(store->commit(identifiers::kApp, changes), std::nullopt);
  }

  // Runs one refresh and gives back the rows. The results are compared right after the call, so
  // the handler must have answered by then, exactly once and with NewData. The opener is nullptr
  // because no log is opened on this path.
  widget::StatusRows update() {
    widget::StatusRowsView view;
    widget::TodayViewController controller(view, locations, store, nullptr);
    std::vector<widget::UpdateResult> results;
    controller.widgetPerformUpdateWithCompletionHandler([&](widget::UpdateResult r) { results.push_back(r); });
    EXPECT_EQ(results, std::vector<widget::UpdateResult>{widget::UpdateResult::NewData});
    return view.rows();
  }

  test::TempDir dir;
  // Built from dir, so it must stay declared after it. Members are destroyed in reverse order, so
  // this reference to the store is dropped before the folder goes.
  std::shared_ptr<prefs::DomainStore> store = prefs::DomainStore::atFolder(dir / "config");
  widget::LogLocations locations;
  std::vector<std::string> logged;
  systemlog::Sink oldSink;
};

}  // namespace

// With no preference and no log file, the monitor row keeps its heading and is not red. The whole
// list of logged lines is compared, so one extra message would fail the test too.
TEST_F(TodayViewControllerTest, FreshAccountShowsNeverNoScheduleAndAnEmptyMonitorRow) {
  const auto rows = update();
  EXPECT_EQ(rows.defs, "Definitions updated: never");
  EXPECT_EQ(rows.schedule, std::nullopt);
  EXPECT_EQ(rows.monitor, "Latest monitor scans:\n");
  EXPECT_FALSE(rows.malware);
  EXPECT_EQ(logged, std::vector<std::string>{"cannot open filereader"});
}

TEST_F(TodayViewControllerTest, DefinitionsRowShowsTheLastSuccessfulUpdate) {
  setPrefs({{"Last Successful Defs Update", Value(kDefsDate)}});
  EXPECT_EQ(update().defs, std::string("Definitions updated: ") + kDefsText);
  // A value of another type than a date counts as no date: the row falls back to "never" instead
  // of showing the text.
  setPrefs({{"Last Successful Defs Update", Value("yesterday")}});
  EXPECT_EQ(update().defs, "Definitions updated: never");
}

TEST_F(TodayViewControllerTest, ScheduleRowFollowsTheScheduleAndTheRunnerResult) {
  struct Case {
    const char* name;
    std::vector<prefs::Change> prefs;
    std::optional<std::string> expected;
  };
  const std::string ranAt = std::string("Last scheduled scan: ") + kScanText;
  // The row is made of the time, the verdict and a note from the outcome. With days 1, the flag
  // true, outcome "infected" and 3 unscanned items it ends in "malware found (incomplete: 3 items
  // could not be scanned)". An unknown outcome adds no note. Types matter: days stored as the text
  // "3" give no row, while a flag stored as the number 1 counts as true.
  const std::vector<Case> cases = {
      {"no schedule", {}, std::nullopt},
      {"days 0", {{"ScheduledScanDays", Value(0)}}, std::nullopt},
      {"days as text is no number", {{"ScheduledScanDays", Value("3")}}, std::nullopt},
      {"scheduled, never run", {{"ScheduledScanDays", Value(3)}}, "The scheduled scan has not run yet"},
      {"ran clean",
       {{"ScheduledScanDays", Value(5)},
        {"Did Schedule Find Malware", Value(false)},
        {"Scheduled Scan Last Ran At", Value(kScanDate)}},
       ranAt + " — no malware found"},
      {"found malware",
       {{"ScheduledScanDays", Value(1)},
        {"Did Schedule Find Malware", Value(true)},
        {"Scheduled Scan Last Ran At", Value(kScanDate)}},
       ranAt + " — malware found"},
      {"flag stored as a number, time missing",
       {{"ScheduledScanDays", Value(1)}, {"Did Schedule Find Malware", Value(1)}},
       "Last scheduled scan: never — malware found"},
      // The runner's outcome of its latest run.
      {"ran, some items unreadable",
       {{"ScheduledScanDays", Value(1)},
        {"Did Schedule Find Malware", Value(false)},
        {"Scheduled Scan Last Ran At", Value(kScanDate)},
        {"Scheduled Scan Outcome", Value("incomplete")},
        {"Scheduled Scan Unscanned Items", Value(2)}},
       ranAt + " — incomplete: no malware in what was scanned, 2 items could not be scanned"},
      {"found malware, some items unreadable",
       {{"ScheduledScanDays", Value(1)},
        {"Did Schedule Find Malware", Value(true)},
        {"Scheduled Scan Last Ran At", Value(kScanDate)},
        {"Scheduled Scan Outcome", Value("infected")},
        {"Scheduled Scan Unscanned Items", Value(3)}},
       ranAt + " — malware found (incomplete: 3 items could not be scanned)"},
      {"the latest run scanned nothing, an older one found nothing",
       {{"ScheduledScanDays", Value(1)},
        {"Did Schedule Find Malware", Value(false)},
        {"Scheduled Scan Last Ran At", Value(kScanDate)},
        {"Scheduled Scan Outcome", Value("not scanned")}},
       ranAt + " — no malware found (the latest run was not scanned: see the scan log)"},
      {"never scanned anything",
       {{"ScheduledScanDays", Value(1)}, {"Scheduled Scan Outcome", Value("not scanned")}},
       "The scheduled scan has not run yet (the latest run was not scanned: see the scan log)"},
      {"the latest run crashed",
       {{"ScheduledScanDays", Value(1)},
        {"Did Schedule Find Malware", Value(false)},
        {"Scheduled Scan Last Ran At", Value(kScanDate)},
        {"Scheduled Scan Outcome", Value("crashed")}},
       ranAt + " — no malware found (the latest run ended unexpectedly)"},
      {"an outcome of a later version",
       {{"ScheduledScanDays", Value(1)},
        {"Did Schedule Find Malware", Value(false)},
        {"Scheduled Scan Last Ran At", Value(kScanDate)},
        {"Scheduled Scan Outcome", Value("sparkling")}},
       ranAt + " — no malware found"},
  };
  for (const auto& c : cases) {
    // The cases share one store, so the keys of the case before must go first. Otherwise "flag
    // stored as a number, time missing" would find the date left by "found malware" and show it
    // instead of "never". A case that uses a new key needs it cleared here as well.
    setPrefs({{"ScheduledScanDays", std::nullopt},
              {"Did Schedule Find Malware", std::nullopt},
              {"Scheduled Scan Last Ran At", std::nullopt},
              {"Scheduled Scan Outcome", std::nullopt},
              {"Scheduled Scan Unscanned Items", std::nullopt}});
    if (!c.prefs.empty()) setPrefs(c.prefs);
    EXPECT_EQ(update().schedule, c.expected) << c.name;
  }
}

TEST_F(TodayViewControllerTest, MonitorRowIsRedWhenOneOfItsLinesReportsMalware) {
  struct Case {
    const char* name;
    std::string log;
    std::string lines;
    bool red;
  };
  // Only the five newest lines count: of /0 to /5, /0 is dropped, and a detection there no longer
  // turns the row red. The empty piece after the final line break is not one of the five. A
  // detection needs a name after the colon before FOUND, so "/y/a FOUND" and "/z: FOUND" stay
  // plain. The byte E9 comes back as U+FFFD; FileReader::readLineBackwards() gives nothing for
  // such a line, while readRawLineBackwards() gives its bytes.
  const std::vector<Case> cases = {
      {"five with one detection", "/0: OK\n/1: OK\n/2: Eicar FOUND\n/3: OK\n/4: OK\n/5: OK\n",
       "/1: OK\n/2: Eicar FOUND\n/3: OK\n/4: OK\n/5: OK\n", true},
      {"detection older than the five newest", "/0: Eicar FOUND\n/1: OK\n/2: OK\n/3: OK\n/4: OK\n/5: OK\n",
       "/1: OK\n/2: OK\n/3: OK\n/4: OK\n/5: OK\n", false},
      {"found only in a summary line", "/a: OK\nFOUND nothing\n", "/a: OK\n", false},
      {"FOUND in clean names only", "/x/LOST+FOUND.txt: OK\n/x/FOUND: OK\n/y/a FOUND\n/z: FOUND\n",
       "/x/LOST+FOUND.txt: OK\n/x/FOUND: OK\n/y/a FOUND\n/z: FOUND\n", false},
      {"a detection of a file whose name holds FOUND", "/x/LOST+FOUND: Eicar FOUND\n", "/x/LOST+FOUND: Eicar FOUND\n",
       true},
      {"lower-case found is no detection", "/a: found\n", "/a: found\n", false},
      {"detection in a name that is not UTF-8", "/a: OK\n/caf\xE9: Eicar FOUND\n",
       "/a: OK\n/caf\xEF\xBF\xBD: Eicar FOUND\n", true},
      {"empty log", "", "", false},
  };
  for (const auto& c : cases) {
    test::writeFile(locations.sentryScanLog, c.log);
    const auto rows = update();
    EXPECT_EQ(rows.monitor, "Latest monitor scans:\n" + c.lines) << c.name;
    EXPECT_EQ(rows.malware, c.red) << c.name;
  }
}

TEST_F(TodayViewControllerTest, LogButtonsOpenTheirFiles) {
  test::writeFile(locations.sentryScanLog, "/a: OK\n");
  test::writeFile(locations.scheduledScanLog, "scan\n");
  test::writeFile(dir / "custom-freshclam.log", "update\n");
  // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
  // the "c" of "clam" would become part of \xFF.
  test::writeFile(dir /
                      "fresh\xFF"
                      "clam.log",
                  "update\n");
  struct Case {
    const char* name;
    std::optional<Value> pathToUpdateLog;
    LogButton button;
    std::string opened;  // empty: nothing opened, a beep and "doesn't exist"
    // The path named in the message when nothing opens. An empty one leaves two spaces in a row:
    // "file  doesn't exist".
    std::string missing;
  };
  // The default update log is never written in this test, so cases that fall back to it end in a
  // beep. A missing or non-text preference (the number 7) falls back; an empty text does not, and
  // the message then names an empty path.
  const std::vector<Case> cases = {
      {"monitor log", std::nullopt, LogButton::SentryScan, locations.sentryScanLog, ""},
      {"scheduled scan log", std::nullopt, LogButton::ScheduledScan, locations.scheduledScanLog, ""},
      {"stored update log", Value(dir / "custom-freshclam.log"), LogButton::Update, dir / "custom-freshclam.log", ""},
      {"stored update log, not UTF-8",
       plist::pathValue(dir / "fresh\xFF"
                              "clam.log"),
       LogButton::Update,
       dir / "fresh\xFF"
             "clam.log",
       ""},
      {"default update log, missing", std::nullopt, LogButton::Update, "", locations.defaultUpdateLog},
      {"stored update log not text", Value(7), LogButton::Update, "", locations.defaultUpdateLog},
      {"relative update log", Value("-custom-freshclam.log"), LogButton::Update, "", "-custom-freshclam.log"},
      {"empty update log", Value(""), LogButton::Update, "", ""},
      {"any other sender", std::nullopt, LogButton::Other, "", ""},
  };
  for (const auto& c : cases) {
    setPrefs({{"PathToUpdateLog", c.pathToUpdateLog}});
    widget::StatusRowsView view;
    std::vector<std::string> opened;
    // This opener answers true before it returns, so a successful case must leave neither a beep
    // nor a log line.
    widget::TodayViewController controller(view, locations, store,
                                           [&](const std::string& path, const std::function<void(bool)>& done) {
                                             opened.push_back(path);
                                             done(true);
                                           });
    // Drops what was logged while the preference was set and the controller built, so the checks
    // below see only the lines of openLogFile().
    logged.clear();
    controller.openLogFile(c.button);
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty()) << c.name;
      EXPECT_EQ(view.beeps(), 1) << c.name;
      EXPECT_EQ(logged, std::vector<std::string>{"file " + c.missing + " doesn't exist"}) << c.name;
    } else {
      EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.name;
      EXPECT_EQ(view.beeps(), 0) << c.name;
      EXPECT_TRUE(logged.empty()) << c.name;
    }
  }
}

TEST_F(TodayViewControllerTest, UpdateLogPathIsExpandedFromTheHomeFolder) {
  setPrefs({{"PathToUpdateLog", Value("~/engine/freshclam.log")}});
  widget::StatusRowsView view;
  widget::TodayViewController controller(view, locations, store, nullptr);
  // Only the path is worked out here, so the file need not exist.
  EXPECT_EQ(controller.logPathFor(LogButton::Update), paths::homeFolder() + "/engine/freshclam.log");
}

TEST_F(TodayViewControllerTest, LogThatCannotBeOpenedBeepsAndSaysSoWhenTheOpenerAnswers) {
  test::writeFile(locations.scheduledScanLog, "scan\n");
  widget::StatusRowsView view;
  // The opener keeps the callbacks instead of calling them, so the test decides when each answer
  // arrives and whether the controller is still alive by then.
  std::vector<std::function<void(bool)>> pending;
  auto controller = std::make_unique<widget::TodayViewController>(
      view, locations, store, [&](const std::string&, std::function<void(bool)> done) { pending.push_back(done); });
  controller->openLogFile(widget::LogButton::ScheduledScan);
  controller->openLogFile(widget::LogButton::ScheduledScan);
  // ASSERT rather than EXPECT: pending is indexed below, which would be out of bounds with fewer
  // entries.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(view.beeps(), 0);  // nothing is known yet

  pending[0](false);
  EXPECT_EQ(view.beeps(), 1);
  EXPECT_EQ(logged, std::vector<std::string>{"file " + locations.scheduledScanLog + " refused to open"});

  // A verdict that comes after the panel closed says nothing.
  controller.reset();
  // The callback outlives the controller, so it must not touch it. The view is still alive, and
  // its count staying at 1 shows that the late answer had no effect.
  pending[1](false);
  EXPECT_EQ(view.beeps(), 1);
}

TEST_F(TodayViewControllerTest, LocaleNamesBecomeIcuLocales) {
  struct Case {
    const char* environment;
    const char* icu;
  };
  // The codeset after "." and the modifier after "@" are cut off, so "sr_RS@latin" keeps only
  // "sr_RS". An empty name is treated like "C".
  for (const auto& c : {Case{"de_DE.UTF-8", "de_DE"}, Case{"sr_RS@latin", "sr_RS"}, Case{"C.UTF-8", "en_US_POSIX"},
                        Case{"POSIX", "en_US_POSIX"}, Case{"", "en_US_POSIX"}}) {
    EXPECT_EQ(widget::DateFormatter::icuLocaleId(c.environment), c.icu) << c.environment;
  }
  // The constructor takes the name as the environment writes it, not the ICU form. German puts the
  // day first and uses the 24-hour clock, so no day period follows; 10:30 holds because TZ was set
  // to UTC above.
  widget::DateFormatter german("de_DE.UTF-8");
  EXPECT_EQ(german.format(kDefsDate), "20.12.2026, 10:30:00");
}
