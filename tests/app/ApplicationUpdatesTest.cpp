// The main application's checks for a new version on a virtual clock, with
// the real store and a scripted feed check: automatic ones only while
// allowed, after start-up and once a day, silent unless something is found;
// the user's check always says its answer.
#include "app/logic/update/ApplicationUpdates.h"

#include "core/prefs/KVPreferences.h"
#include "core/selfupdate/UpdateSettings.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/app/ScriptedViews.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;
using app::ApplicationUpdates;
using selfupdate::CheckSchedule;

namespace {

// Taken from the schedule so the steps follow it; the tests with hours written out count on it
// being 24 hours.
constexpr auto kDay = CheckSchedule::kCheckEvery;

// Answers each check when the test says so, with what the test set.
class ScriptedUpdateCheck final : public app::ApplicationUpdateCheck {
 public:
  void checkForUpdates(const std::vector<app::FeedParameter>& parameters, Finished finished) override {
    asked.push_back(parameters);
    // Only the callback is kept, so the check stays open until the test calls answer. There is
    // room for one: a second request before that would replace the first callback, which would
    // then never be called.
    pending = std::move(finished);
  }
  void answer(bool found, const std::string& message) {
    ASSERT_TRUE(pending) << "no check is waiting";
    // The callback is taken out and the slot cleared before the call, because the callback may
    // itself start a check. Clearing afterwards would throw away the callback of that new check.
    auto finished = std::move(pending);
    pending = nullptr;
    finished(found, message);
  }
  std::vector<std::vector<app::FeedParameter>> asked;
  Finished pending;
};

class ApplicationUpdatesTest : public ::testing::Test {
 protected:
  ApplicationUpdatesTest() {
    strings::setProgramTable("korvane");
    updates.setCheck(&check);
    // Due times are worked out from wall-clock dates while the timers run on virtual time. Both
    // must move together, or a day passed on the loop would still look like the same moment in the
    // stored record.
    updates.setClock([this] { return wallClock(); });
  }

  // The wall clock runs with the loop's virtual time.
  plist::Date wallClock() const {
    // Advancing the loop by 12 hours moves this date by 43200 seconds, without any real waiting.
    return plist::Date{started.sinceReferenceDate + std::chrono::duration<double>(loop.now()).count()};
  }

  // Writes the value through to disk but does not tell updates about it. A test that imitates
  // saving in the window calls settingsSaved as well; one that imitates another program leaves
  // that out.
  void store(const std::string& key, plist::Value value) {
    prefs.setPreference(std::move(value), key);
    prefs.syncPrefs();
  }
  std::optional<plist::Value> onDisk(const std::string& key) const {
    // A fresh handle reads the folder, so a value found here was really written and is not just
    // held in the memory of prefs.
    return prefs::UserDefaults(identifiers::kApp, prefs::DomainStore::atFolder(dir.path())).object(key);
  }
  // Each automatic check is answered "nothing new" as it comes.
  void advanceAnswering(std::chrono::milliseconds step) {
    const auto end = loop.now() + step;
    // Goes from timer to timer, since one long advance would leave the first check unanswered and
    // hold up those after it. A timer due exactly at the end still counts, and the last advance
    // covers the time left after it.
    while (loop.nextTimerIn() && loop.now() + *loop.nextTimerIn() <= end) {
      loop.advanceToNextTimer();
      if (check.pending) check.answer(false, {});
    }
    loop.advance(end - loop.now());
  }

  test::TempDir dir;
  const plist::Date started = plist::Date::now();
  test::VirtualTimeRunLoop loop;
  core::KVPreferences prefs{identifiers::kApp, prefs::DomainStore::atFolder(dir.path())};
  test::ScriptedViews views;
  ScriptedUpdateCheck check;
  std::vector<std::string> notified;
  // Declared last because it is built from the loop, the preferences and the views above, and so
  // it is also destroyed before them. The one views object takes both view roles.
  ApplicationUpdates updates{loop, prefs, ApplicationUpdates::Views{views, views},
                             [] {
                               return std::vector<app::FeedParameter>{{"beta", "true", "", ""}};
                             },
                             [this](const std::string& text) { notified.push_back(text); }};
};

}  // namespace

TEST_F(ApplicationUpdatesTest, OffOrAbsentNeverContactsTheFeed) {
  updates.startupPassed();
  loop.advance(3 * kDay);
  // The first three days ran with the key absent; the next three run with it stored as false. Both
  // must leave no timer behind, not merely one that wakes up and does nothing.
  store(selfupdate::kAutomaticChecksKey, plist::Value(false));
  updates.settingsSaved();
  loop.advance(3 * kDay);
  EXPECT_TRUE(check.asked.empty());
  EXPECT_EQ(loop.activeTimers(), 0u);
  EXPECT_FALSE(onDisk(selfupdate::kLastCheckTimeKey).has_value());
}

TEST_F(ApplicationUpdatesTest, OnChecksAfterStartUpThenOnceADayAndSaysNothingWhenNothingIsNew) {
  store(selfupdate::kAutomaticChecksKey, plist::Value(true));
  loop.advance(kDay);
  EXPECT_TRUE(check.asked.empty()) << "not before start-up has passed";
  updates.startupPassed();
  loop.advance(CheckSchedule::kFirstCheckAfter);
  ASSERT_EQ(check.asked.size(), 1u);
  EXPECT_EQ(check.asked[0].at(0).key, "beta");
  // The check is still unanswered at this point, so its time is recorded when it starts, not when
  // its answer comes. A check that fails therefore uses up its day too.
  const auto recorded = onDisk(selfupdate::kLastCheckTimeKey);
  ASSERT_TRUE(recorded && recorded->get<plist::Date>()) << "the time of the check is kept";
  EXPECT_NEAR(recorded->get<plist::Date>()->sinceReferenceDate, wallClock().sinceReferenceDate, 1);
  check.answer(false, {});
  EXPECT_TRUE(views.console.empty());
  EXPECT_TRUE(views.statusLines.empty());

  updates.startupPassed();  // a later pass of start-up changes nothing
  // One check so far and two more days, each answered on the way, make three.
  advanceAnswering(2 * kDay);
  EXPECT_EQ(check.asked.size(), 3u);

  // A failure of an automatic check is for the system log only.
  loop.advance(kDay);
  ASSERT_EQ(check.asked.size(), 4u);
  check.answer(false, "Could not check for a new version of Korvane: refused\n");
  EXPECT_TRUE(views.console.empty());
  EXPECT_TRUE(notified.empty());

  // settingsSaved is deliberately not called. The timer already set has to read the preference
  // again when it fires, start no check and set no further timer.
  store(selfupdate::kAutomaticChecksKey, plist::Value(false));
  loop.advance(kDay);
  EXPECT_EQ(check.asked.size(), 4u) << "switched off by another program: the timer finds it off";
  EXPECT_EQ(loop.activeTimers(), 0u);
}

TEST_F(ApplicationUpdatesTest, AFoundVersionIsSaidEvenByAnAutomaticCheck) {
  store(selfupdate::kAutomaticChecksKey, plist::Value(true));
  updates.startupPassed();
  loop.advance(CheckSchedule::kFirstCheckAfter);
  check.answer(true, "Korvane 2.0 is available: https://example.org/2.0\n");
  // The console takes the message with its line break; the status line and the notification take
  // it without.
  EXPECT_EQ(views.console, "Korvane 2.0 is available: https://example.org/2.0\n");
  EXPECT_EQ(views.status(), "Korvane 2.0 is available: https://example.org/2.0");
  EXPECT_EQ(notified, std::vector<std::string>{"Korvane 2.0 is available: https://example.org/2.0"});

  updates.checkForUpdates();
  check.answer(true, "Korvane 2.0 is available: https://example.org/2.0\n");
  EXPECT_EQ(notified.size(), 1u) << "the user who asked sees the answer in the window";
}

TEST_F(ApplicationUpdatesTest, ARecentCheckPutsTheFirstOffUntilItsDayIsOver) {
  store(selfupdate::kAutomaticChecksKey, plist::Value(true));
  // With a check 20 hours old the next is due in 4 hours: at 3:59 nothing has been asked, at 4:01
  // one check has. The minute on either side also absorbs the real time that passes while the test
  // runs.
  store(selfupdate::kLastCheckTimeKey, plist::Value(plist::Date{plist::Date::now().sinceReferenceDate - 20 * 3600.0}));
  updates.startupPassed();
  loop.advance(4h - 1min);
  EXPECT_TRUE(check.asked.empty()) << "checked 20 hours ago";
  loop.advance(2min);
  EXPECT_EQ(check.asked.size(), 1u);
}

TEST_F(ApplicationUpdatesTest, TheMonitorsCheckPutsTheDailyOneOffUntilADayAfterIt) {
  store(selfupdate::kAutomaticChecksKey, plist::Value(true));
  updates.startupPassed();
  advanceAnswering(12h);
  ASSERT_EQ(check.asked.size(), 1u);
  // The monitor checks and records it in the shared domain, through a handle of its own.
  prefs::UserDefaults monitor(identifiers::kApp, prefs::DomainStore::atFolder(dir.path()));
  // This is recorded at hour 12, so the next check is due at hour 36. The timer left from the
  // first check falls due earlier and must look at the stored time again. At 35:59 the count is
  // still one, at 36:01 it is two, and at 60:01 it is three.
  monitor.set(selfupdate::kLastCheckTimeKey, plist::Value(wallClock()));
  ASSERT_FALSE(monitor.synchronize().has_value());

  advanceAnswering(24h - 1min);
  EXPECT_EQ(check.asked.size(), 1u) << "the daily check waits for a day after the monitor's";
  advanceAnswering(2min);
  EXPECT_EQ(check.asked.size(), 2u);
  advanceAnswering(kDay);
  EXPECT_EQ(check.asked.size(), 3u) << "then daily again, counted from there";
}

TEST_F(ApplicationUpdatesTest, ADamagedRecordCountsAsNeverChecked) {
  store(selfupdate::kAutomaticChecksKey, plist::Value(true));
  // A value of the wrong type must be read as no date at all, so the check comes after the usual
  // first delay and its time overwrites the text.
  store(selfupdate::kLastCheckTimeKey, plist::Value(std::string("not a date")));
  updates.startupPassed();
  loop.advance(CheckSchedule::kFirstCheckAfter);
  EXPECT_EQ(check.asked.size(), 1u);
  EXPECT_TRUE(onDisk(selfupdate::kLastCheckTimeKey)->get<plist::Date>()) << "replaced by a real time";
}

TEST_F(ApplicationUpdatesTest, SwitchingOnInTheWindowStartsTheChecksWithoutARestart) {
  updates.startupPassed();
  store(selfupdate::kAutomaticChecksKey, plist::Value(true));
  // Start-up passed with the key absent, so no timer is waiting. This call is what starts the
  // schedule, and the first delay counts from here.
  updates.settingsSaved();
  loop.advance(CheckSchedule::kFirstCheckAfter);
  EXPECT_EQ(check.asked.size(), 1u);
}

TEST_F(ApplicationUpdatesTest, TheUsersCheckAlwaysSaysItsAnswer) {
  struct Case {
    bool found;
    std::string message;
    std::string said;
  };
  const std::string upToDate = strings::text("APP_UP_TO_DATE");
  ASSERT_FALSE(upToDate.empty());
  // The flag and the message together give three outcomes: found with its text, not found with an
  // empty message for up to date, and not found with a message for a failure. Only the empty
  // message is replaced by a text from the string table.
  for (const Case& c : {Case{true, "Korvane 2.0 is available: https://example.org/2.0\n",
                             "Korvane 2.0 is available: https://example.org/2.0\n"},
                        Case{false, "", upToDate},
                        Case{false, "Could not check for a new version of Korvane: timed out\n",
                             "Could not check for a new version of Korvane: timed out\n"}}) {
    views.console.clear();
    std::optional<bool> ended;
    updates.checkForUpdates([&](bool found) { ended = found; });
    EXPECT_EQ(views.status(), strings::text("APP_UPDATE_CHECKING"));
    check.answer(c.found, c.message);
    EXPECT_EQ(views.console, c.said);
    // The status line drops the closing line break, so adding it back must give the console text.
    EXPECT_EQ(views.status() + "\n", c.said);
    EXPECT_EQ(ended, c.found);
  }
  EXPECT_EQ(loop.activeTimers(), 0u) << "asking does not switch the automatic checks on";
}

TEST_F(ApplicationUpdatesTest, AskingWhileAnAutomaticCheckRunsWaitsForItsAnswerAndSaysIt) {
  store(selfupdate::kAutomaticChecksKey, plist::Value(true));
  updates.startupPassed();
  loop.advance(CheckSchedule::kFirstCheckAfter);
  ASSERT_EQ(check.asked.size(), 1u);
  bool ended = false;
  updates.checkForUpdates([&](bool) { ended = true; });
  // Both requests join the automatic check already under way. Its answer, which would have been
  // silent, is now said, and only once although two requests waited for it.
  updates.checkForUpdates();
  EXPECT_EQ(check.asked.size(), 1u) << "one check at a time";
  check.answer(false, {});
  EXPECT_TRUE(ended);
  EXPECT_EQ(views.console, strings::text("APP_UP_TO_DATE"));
  EXPECT_FALSE(updates.checking());
}

TEST_F(ApplicationUpdatesTest, WithoutAFeedCheckNothingIsFoundAndTheAnswerStillComes) {
  updates.setCheck(nullptr);
  std::optional<bool> ended;
  updates.checkForUpdates([&](bool found) { ended = found; });
  // This looks at whether the optional holds a value, not at the value itself. After the loop has
  // run it must hold false, which is a different state from empty.
  EXPECT_FALSE(ended) << "the answer comes later, never inside the call";
  loop.runPending();
  EXPECT_EQ(ended, false);
  EXPECT_EQ(views.console, strings::text("APP_UP_TO_DATE"));
}
