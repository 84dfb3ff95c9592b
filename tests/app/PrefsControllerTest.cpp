// The preferences window's controller with a scripted window, the real store,
// inter-process notifications within the process, a login item that records,
// and the real schedule controller over systemctl and crontab stand-ins.
#include "app/logic/preferences/PrefsController.h"
#include "platform/base/ExclusionPattern.h"

#include <sys/stat.h>

#include "app/logic/infected/InfectedListController.h"
#include "app/logic/preferences/OutsideListChanges.h"
#include "app/logic/preferences/PreferenceList.h"
#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Paths.h"
#include "platform/prefs/EditSession.h"
#include "tests/app/AppFixture.h"
#include "tests/app/schedule/StandInTools.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;
using namespace std::chrono_literals;

namespace {

// Stands in for the window. The latest call wins in shown, pane and logButtons, while fronts,
// reloads and saveErrors only grow, so a test that needs a change compares with an earlier count.
// The two optionals are empty until their method is called, which tells an untouched window from
// one that was given a value.
class ScriptedPrefsWindow final : public app::PrefsWindowView {
 public:
  void bringToFront() override {
    shown = true;
    ++fronts;
  }
  void hide() override { shown = false; }
  void showPane(app::PrefsPane next) override { pane = next; }
  void reloadValues() override { ++reloads; }
  void setLogButtonsEnabled(bool scanLog, bool updateLog) override { logButtons = {scanLog, updateLog}; }
  // Keeps the callback and chooses nothing. A test plays the user by calling chooser, and the
  // callback stays set, so it can be called again after the window was closed and reopened.
  void chooseFolder(std::function<void(const std::string&)> chosen) override { chooser = std::move(chosen); }
  void showSaveError(const std::string& text) override { saveErrors.push_back(text); }

  bool shown = false;
  int fronts = 0;
  int reloads = 0;
  std::optional<app::PrefsPane> pane;
  std::optional<std::pair<bool, bool>> logButtons;
  std::function<void(const std::string&)> chooser;
  std::vector<std::string> saveErrors;
};

// Both methods report success by returning no error text, and both write into one vector, so the
// order of adding and removing can be checked as well as the number of calls.
class RecordingLoginItem final : public app::LoginItem {
 public:
  std::optional<std::string> add() override {
    calls.push_back("add");
    return std::nullopt;
  }
  std::optional<std::string> remove() override {
    calls.push_back("remove");
    return std::nullopt;
  }
  std::vector<std::string> calls;
};

// Answers within the call itself, so no run of the loop is needed between the request and its
// result. Each request appends its parameter list to asked, even when that list is empty.
class RecordingUpdateCheck final : public app::ApplicationUpdateCheck {
 public:
  void checkForUpdates(const std::vector<app::FeedParameter>& parameters, Finished finished) override {
    asked.push_back(parameters);
    finished(false, "");
  }
  std::vector<std::vector<app::FeedParameter>> asked;
};

class PrefsControllerTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::makeFolder(dir_ / "runtime/systemd");
    test::makeFolder(dir_ / "install/libexec/korvane");
    test::writeFile(dir_ / "install/libexec/korvane/tickrun", "#!/bin/sh\nexit 0\n", 0755);
    services_.notifications = &notifications_;
    services_.loginItem = &loginItem_;
    services_.updateCheck = &updateCheck_;
    services_.schedule.unitFolder = unitFolder_;
    services_.schedule.runner = dir_ / "install/libexec/korvane/tickrun";
    services_.schedule.logsFolder = dir_ / "state/korvane";
    makeController(loop_);
    prefs().setProfileSource([] { return std::vector<app::FeedParameter>{{"ncpu", "8", "Number of CPUs", "8"}}; });
    // Each call hands out the same window_, so its recorded state carries over from one opening to
    // the next. windowsMade_ counts how often the controller asked for a window, not how often it
    // was shown.
    prefs().setWindowFactory([this](app::PrefsController&) {
      ++windowsMade_;
      return &window_;
    });
  }

  app::PrefsController& prefs() { return controller_->prefs(); }
  prefs::EditSession& session() { return prefs().session(); }
  void edit(const std::string& key, std::optional<plist::Value> value) { session().setValue(key, std::move(value)); }
  // Saves and waits until the schedule has been written.
  void saveAndWaitForSchedule() {
    // A fatal assertion in a helper ends only the helper. If the wait runs into its limit of 60
    // seconds, the test is marked as failed but the calling test body goes on.
    bool done = false;
    prefs().savePrefs();
    // The save's schedule was asked for first, so this one ends after it.
    controller_->schedule().saveSchedule([&] { done = true; });
    ASSERT_TRUE(loop_.runUntil([&] { return done; }, 60s));
  }
  // A post is recorded as its name, a space and its sender, so matching the beginning picks out
  // one kind of notification whoever sent it. Posts are never cleared here, so the result covers
  // the whole test so far.
  std::vector<std::string> restarts() const {
    std::vector<std::string> found;
    for (const auto& post : notifications_.posts)
      if (post.starts_with("KorvaneSentryShouldRestart")) found.push_back(post);
    return found;
  }

  void TearDown() override {
    test::AppFixture::TearDown();  // the controller goes before its loop
  }

  test::VirtualTimeRunLoop loop_;
  // dir_ belongs to the base class, which is constructed first, so this initialiser and the one of
  // unitFolder_ can already use it.
  test::StandInTools tools_{dir_ / "tools"};
  test::LocalNotifications notifications_;
  RecordingLoginItem loginItem_;
  RecordingUpdateCheck updateCheck_;
  ScriptedPrefsWindow window_;
  int windowsMade_ = 0;
  std::string unitFolder_ = dir_ / "config/systemd/user";
};

}  // namespace

TEST_F(PrefsControllerTest, CancelDropsTheEditsAndTheNextOpeningShowsTheSavedValues) {
  prefs().openPrefs();
  EXPECT_TRUE(window_.shown);
  EXPECT_EQ(window_.pane, app::PrefsPane::General);
  edit(keys::kLogScans, plist::Value(false));
  edit(keys::kAdditionalCmdLineArgs, plist::Value("--max-filesize=10M"));
  prefs().revertPrefs();
  EXPECT_FALSE(window_.shown);
  EXPECT_EQ(session().value(keys::kLogScans), plist::Value(true));

  // Edits left in a window closed some other way are dropped by the next opening too.
  edit(keys::kLogScans, plist::Value(false));
  prefs().openPrefs();
  EXPECT_EQ(session().value(keys::kLogScans), plist::Value(true));
  EXPECT_FALSE(session().value(keys::kAdditionalCmdLineArgs).has_value());
  EXPECT_EQ(windowsMade_, 1);
  EXPECT_EQ(window_.fronts, 2);
  // Nothing is stored under the key, so the true read from the session above is a default and not
  // a value saved earlier.
  EXPECT_FALSE(readFromDomain(keys::kLogScans).has_value());
  EXPECT_TRUE(notifications_.posts.empty());
}

TEST_F(PrefsControllerTest, AWindowThatCannotBeMadeSaysSoAndIsTriedAgain) {
  prefs().setWindowFactory([this](app::PrefsController&) -> app::PrefsWindowView* {
    ++windowsMade_;
    return nullptr;
  });
  prefs().openPrefs();
  prefs().openPrefs();
  // A null window is not remembered: the second opening asks the factory again, and each failure
  // prints its own line.
  EXPECT_EQ(windowsMade_, 2);
  EXPECT_EQ(views_.console,
            "The preferences window could not be opened.\nThe preferences window could not be opened.\n");
  EXPECT_FALSE(prefs().prefsWindowLoaded());
}

TEST_F(PrefsControllerTest, ChoosingAQuarantineFolderStoresItsRecordAndSwitchesQuarantiningOn) {
  prefs().openPrefs();
  EXPECT_EQ(prefs().quarantinePathForGUI(), "");
  prefs().setQuarantineFolder();
  ASSERT_TRUE(window_.chooser);
  // The byte 0xff never occurs in valid UTF-8, so the path survives only if it is handled as
  // bytes. The literal is split because a hex escape takes in every hex digit that follows it, and
  // the "a" of "antine" would otherwise become part of the escape.
  const std::string chosen = paths::homeFolder() +
                             "/Quar\xff"
                             "antine";
  window_.chooser(chosen);
  EXPECT_EQ(prefs().quarantinePathForGUI(), chosen);
  // The session holds the folder with the home part shortened to a tilde, although the field above
  // still shows the full path that was chosen.
  EXPECT_EQ(session().value(keys::kQuarantineFolder), core::quarantineFolderValue("~/Quar\xff"
                                                                                  "antine"));
  EXPECT_EQ(session().value(keys::kQuarantineInfected), plist::Value(true));
  EXPECT_FALSE(readFromDomain(keys::kQuarantineFolder).has_value());

  // Cancelled: neither the store nor the field keeps the choice.
  prefs().revertPrefs();
  EXPECT_FALSE(session().value(keys::kQuarantineFolder).has_value());
  EXPECT_EQ(prefs().quarantinePathForGUI(), "");

  prefs().openPrefs();
  // The callback kept from the first half is used again, so no second setQuarantineFolder() is
  // needed after reopening.
  window_.chooser(chosen);
  saveAndWaitForSchedule();
  EXPECT_EQ(readFromDomain(keys::kQuarantineFolder), core::quarantineFolderValue("~/Quar\xff"
                                                                                 "antine"));
  EXPECT_EQ(readFromDomain(keys::kQuarantineInfected), plist::Value(true));
}

TEST_F(PrefsControllerTest, TheFieldShowsAStoredFolderOfEitherFormAsStored) {
  storeInDomain(keys::kQuarantineFolder, plist::Value("~/Plain"));
  prefs().openPrefs();
  EXPECT_EQ(prefs().quarantinePathForGUI(), "~/Plain");
  // The store is changed from outside the session. Closing and opening again is what makes the
  // controller read the new value.
  storeInDomain(keys::kQuarantineFolder, core::quarantineFolderValue("~/Record"));
  prefs().revertPrefs();
  prefs().openPrefs();
  EXPECT_EQ(prefs().quarantinePathForGUI(), "~/Record");
  // The tilde is kept for display and expanded only when the folder is handed to the desktop.
  prefs().openQuarantineFolder();
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{paths::homeFolder() + "/Record"});
}

TEST_F(PrefsControllerTest, SavingCorrectsTheTwoForbiddenCombinations) {
  // The first four fields are what the user sets, the other three what must be in the store
  // afterwards. The folder itself is not compared, since it only decides the outcome.
  struct Case {
    bool sentryQuarantine, sentryTrash, folder, quarantine;
    bool savedSentryQuarantine, savedSentryTrash, savedQuarantine;
  };
  const Case cases[] = {
      {true, true, true, true, false, false, true},     // both monitor actions: neither
      {true, false, true, true, true, false, true},     // one action with a folder: kept
      {false, true, false, true, false, true, false},   // no folder: no quarantining
      {true, false, false, true, false, false, false},  // no folder: the monitor's quarantine off too
      {true, true, false, false, false, false, false},
  };
  // The rows share one controller and one store, so each row sets all four inputs. A value left
  // out would be carried over from the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sentryQuarantine << c.sentryTrash << c.folder << c.quarantine);
    prefs().openPrefs();
    edit(keys::kSentryQuarantineFiles, plist::Value(c.sentryQuarantine));
    edit(keys::kSentryTrashFiles, plist::Value(c.sentryTrash));
    edit(keys::kQuarantineInfected, plist::Value(c.quarantine));
    // Setting no value removes the key, which is how a row without a folder gets rid of the one an
    // earlier row saved. In the fourth row this turns off both quarantine settings, while in the
    // third the monitor's trash action stays on.
    edit(keys::kQuarantineFolder,
         c.folder ? std::optional<plist::Value>(core::quarantineFolderValue("~/Q")) : std::nullopt);
    saveAndWaitForSchedule();
    EXPECT_EQ(readFromDomain(keys::kSentryQuarantineFiles), plist::Value(c.savedSentryQuarantine));
    EXPECT_EQ(readFromDomain(keys::kSentryTrashFiles), plist::Value(c.savedSentryTrash));
    EXPECT_EQ(readFromDomain(keys::kQuarantineInfected), plist::Value(c.savedQuarantine));
  }
}

TEST_F(PrefsControllerTest, EverySaveHidesTheWindowRestartsTheMonitorAfterASecondAndRewritesTheSchedules) {
  prefs().openPrefs();
  saveAndWaitForSchedule();
  EXPECT_FALSE(window_.shown);
  // A recorded call starts with the number of its arguments, followed by the arguments with bars
  // between them: here two, --user and is-system-running.
  EXPECT_EQ(tools_.systemctlCalls().front(), "2|--user|is-system-running");
  // Nothing at 999 ms and one post at 1000 ms pin the delay to one second. This works only as long
  // as waiting for the schedule does not use up any of that time on the loop's clock.
  loop_.advance(999ms);
  EXPECT_TRUE(restarts().empty());
  loop_.advance(1ms);
  EXPECT_EQ(restarts(), std::vector<std::string>{"KorvaneSentryShouldRestart KorvaneMainApp"});

  // A save without a single change does the same.
  tools_.clearCalls();
  prefs().openPrefs();
  saveAndWaitForSchedule();
  loop_.advance(1000ms);
  // Restarts add up over the test, so two means one for each save. The systemctl calls were
  // cleared before the second save, so those found below belong to it alone.
  EXPECT_EQ(restarts().size(), 2u);
  EXPECT_FALSE(tools_.systemctlCalls().empty());
}

TEST_F(PrefsControllerTest, ASavedScheduleBecomesTimers) {
  prefs().openPrefs();
  // The stored number is not a weekday number: the checks below pair 1 with a Friday timer for the
  // update and 11 with a Sunday timer for the scan.
  edit(keys::kScheduledUpdateDays, plist::Value(1));
  // List 1 edits the scheduled scans through the same session as edit(), so one save commits the
  // paths together with the days. The absolute path added here is stored with a tilde.
  app::PreferenceList scheduled(prefs().sessionHandle(), 1);
  scheduled.addChosenPaths({paths::homeFolder() + "/Documents"});
  edit(keys::kScheduledScanDays, plist::Value(11));
  saveAndWaitForSchedule();
  EXPECT_NE(test::readFile(unitFolder_ + "/org.korvane.Korvane.clamscan.timer").find("OnCalendar=Sun *-*-* "),
            std::string::npos);
  EXPECT_NE(test::readFile(unitFolder_ + "/org.korvane.Korvane.freshclam.timer").find("OnCalendar=Fri *-*-* "),
            std::string::npos);
  EXPECT_EQ(readFromDomain(keys::kScheduledScans), plist::Value(plist::Array{core::scheduledScanItem("~/Documents")}));
}

TEST_F(PrefsControllerTest, TheLoginItemFollowsTheSettingAndOnlyAddingStartsTheMonitor) {
  prefs().openPrefs();
  edit(keys::kLaunchSentryAtLogin, plist::Value(true));
  saveAndWaitForSchedule();
  EXPECT_EQ(loginItem_.calls, std::vector<std::string>{"add"});
  // Adding the login item also launches the monitor at once, so the user need not log in again for
  // it to run.
  EXPECT_EQ(desktop_.launched, std::vector<std::string>{"korvane-sentry"});

  prefs().openPrefs();
  edit(keys::kLaunchSentryAtLogin, plist::Value(false));
  saveAndWaitForSchedule();
  EXPECT_EQ(loginItem_.calls, (std::vector<std::string>{"add", "remove"}));
  // The list of launches is never cleared, so a size of one shows that removing the login item
  // launched nothing. The check below shows that it does not ask a running monitor to quit either.
  EXPECT_EQ(desktop_.launched.size(), 1u);
  EXPECT_TRUE(std::none_of(notifications_.posts.begin(), notifications_.posts.end(),
                           [](const std::string& post) { return post.starts_with("KorvaneSentryShouldQuit"); }));
}

TEST_F(PrefsControllerTest, TheUpdateLogPathIsTakenUpAgain) {
  storeInDomain(keys::kPathToUpdateLog, plist::Value("~/logs/freshclam.log"));
  prefs().openPrefs();
  saveAndWaitForSchedule();
  EXPECT_EQ(controller_->utils().updateLogPath(), paths::homeFolder() + "/logs/freshclam.log");
  // A relative value names no log: the engine's own stays.
  storeInDomain(keys::kPathToUpdateLog, plist::Value("freshclam.log"));
  prefs().openPrefs();
  saveAndWaitForSchedule();
  // This is the path the first save set. The relative value neither replaced it nor reset it to
  // something else.
  EXPECT_EQ(controller_->utils().updateLogPath(), paths::homeFolder() + "/logs/freshclam.log");
}

TEST_F(PrefsControllerTest, ASaveThatCannotBeWrittenKeepsTheWindowAndItsEditsAndChangesNothingElse) {
  // A folder where the domain's file should be: every commit fails, whoever we are.
  test::makeFolder(dir_ / "config/korvane/org.korvane.Korvane.plist");
  prefs().openPrefs();
  edit(keys::kLaunchSentryAtLogin, plist::Value(true));
  edit(keys::kScheduledUpdateDays, plist::Value(3));
  // Saves directly and not through saveAndWaitForSchedule(), because that helper asks for a
  // schedule of its own. Its systemctl calls would defeat the check that a failed save makes none.
  prefs().savePrefs();
  EXPECT_TRUE(window_.shown);
  ASSERT_EQ(window_.saveErrors.size(), 1u);
  EXPECT_NE(window_.saveErrors[0].find("not a regular file"), std::string::npos) << window_.saveErrors[0];
  EXPECT_EQ(session().value(keys::kScheduledUpdateDays), plist::Value(3));
  // Well past the one second after which a successful save restarts the monitor, so a restart that
  // was merely delayed would show up here.
  loop_.advance(5s);
  EXPECT_TRUE(restarts().empty());
  EXPECT_TRUE(tools_.systemctlCalls().empty());
  EXPECT_TRUE(loginItem_.calls.empty());

  // Once the file can be written, the same edits go through.
  test::removeTree(dir_ / "config/korvane/org.korvane.Korvane.plist");
  // Nothing is edited again before this save. The value read back below can only come from the
  // edits the session kept through the failure.
  saveAndWaitForSchedule();
  EXPECT_FALSE(window_.shown);
  EXPECT_EQ(readFromDomain(keys::kScheduledUpdateDays), plist::Value(3));
}

TEST_F(PrefsControllerTest, TheMonitorsRequestOpensTheWindowOnItsPane) {
  controller_->applicationDidFinishLaunching();  // listens from the end of launching
  notifications_.post("KorvaneShouldOpenPrefs", "KorvaneSentry");
  EXPECT_TRUE(window_.shown);
  // An ordinary opening shows the General pane, so the pane here comes from the notification.
  EXPECT_EQ(window_.pane, app::PrefsPane::Sentry);
  EXPECT_EQ(prefs().currentPane(), app::PrefsPane::Sentry);
}

TEST_F(PrefsControllerTest, TheLogsPaneEnablesOnlyTheButtonsOfLogsThatExist) {
  prefs().openPrefs();
  prefs().changeView("Logging Preferences");
  EXPECT_EQ(window_.logButtons, std::make_pair(false, false));
  test::writeFile(controller_->utils().pathToScanLog(), "a log\n");
  // Creating the log does not change the buttons by itself. The pane has to be entered again,
  // because that is when the controller looks for the files.
  prefs().changeView("Logging Preferences");
  EXPECT_EQ(window_.logButtons, std::make_pair(true, false));
  prefs().changeView("no such pane");
  EXPECT_EQ(window_.pane, app::PrefsPane::General);
}

TEST_F(PrefsControllerTest, AnExclusionSavedWithoutTheWindowCommitsAndAppliesTheSideEffects) {
  controller_->utils().setPreference(plist::Value(plist::Array{core::exclusionRecordForPath("~/x")}),
                                     keys::kExcludePatterns);
  // Quarantining is switched on without a folder on purpose. It is read back as false below, which
  // shows that the corrections made for the window's save apply on this path too.
  controller_->utils().setPreference(plist::Value(true), keys::kQuarantineInfected);
  prefs().savePrefsWithoutWindow();
  EXPECT_EQ(readFromDomain(keys::kExcludePatterns), plist::Value(plist::Array{core::exclusionRecordForPath("~/x")}));
  EXPECT_EQ(readFromDomain(keys::kQuarantineInfected), plist::Value(false));
  // This way of saving is given no completion callback, so the first systemctl call serves as the
  // sign that the schedule is being written.
  ASSERT_TRUE(loop_.runUntil([&] { return !tools_.systemctlCalls().empty(); }, 60s));
  loop_.advance(1s);
  EXPECT_EQ(restarts().size(), 1u);
}

TEST_F(PrefsControllerTest, TheSystemProfileGoesWithAnUpdateCheckOnlyWhenAllowed) {
  // Hands in the update address before launching is reported as finished, then runs what is
  // pending. asked grows by one each time, so its size shows that one round leads to exactly one
  // request.
  const auto checkNow = [&] {
    controller_->getUrl("korvane://update");
    controller_->applicationDidFinishLaunching();
    loop_.runPending();
  };
  checkNow();
  ASSERT_EQ(updateCheck_.asked.size(), 1u);
  EXPECT_TRUE(updateCheck_.asked[0].empty());

  prefs().openPrefs();
  // The profile can be looked at while sending it is still switched off. Only the parameters of
  // the request depend on the setting.
  EXPECT_EQ(prefs().systemProfileInformationArray().size(), 1u);  // shown in the window all the same
  edit("SelfUpdateSendSystemProfile", plist::Value(true));
  saveAndWaitForSchedule();
  checkNow();
  ASSERT_EQ(updateCheck_.asked.size(), 2u);
  EXPECT_EQ(updateCheck_.asked[1], (std::vector<app::FeedParameter>{{"ncpu", "8", "Number of CPUs", "8"}}));
}

namespace {

// The row expected for a file excluded from the infected list: an enabled regular expression made
// from the path, with an empty comment. Records are compared whole, so a missing or additional key
// makes the tests fail.
plist::Value excluded(const std::string& path) {
  return plist::Value(plist::Dictionary{{"excludePattern", plist::Value(exclusion::pathPattern(path))},
                                        {"excludeEnabled", plist::Value(true)},
                                        {"excludeRegEx", plist::Value(true)},
                                        {"excludeComments", plist::Value("")}});
}

}  // namespace

TEST_F(PrefsControllerTest, AnExclusionAddedFromTheInfectedListSurvivesTheWindowsSave) {
  struct Case {
    const char* what;
    bool windowEditsTheList;
  };
  // Both rounds use the same controller and store, so the second starts with the row the first one
  // saved. That is why the list is read afresh into before, and why each round has a file name of
  // its own.
  for (const Case& c : {Case{"the window edited another key", false}, Case{"the window edited the list too", true}}) {
    SCOPED_TRACE(c.what);
    prefs().openPrefs();
    app::PreferenceList exclusions(prefs().sessionHandle(), 4);
    const plist::Array before = exclusions.entries();
    edit(keys::kLogScans, plist::Value(false));
    if (c.windowEditsTheList) exclusions.acceptDrop({"/srv/from-the-window"}, std::nullopt);

    const std::string infected = dir_ / (std::string("found-") + (c.windowEditsTheList ? "b" : "a"));
    test::writeFile(infected, "infected contents");
    ASSERT_TRUE(controller_->infected().recordDetection(infected, "Test.Pattern"));
    // rowOfPath() is dereferenced without a check, which relies on the detection recorded and
    // asserted just above.
    controller_->infected().selectionChanged({*controller_->infected().list().rowOfPath(infected)});
    const int reloads = window_.reloads;
    controller_->excludeFilesFromFutureScans();
    // The open window shows the new row at once, its own edits kept.
    EXPECT_GT(window_.reloads, reloads);
    EXPECT_EQ(exclusions.entries().back(), excluded(infected));
    EXPECT_EQ(session().value(keys::kLogScans), plist::Value(false));

    saveAndWaitForSchedule();
    const auto saved = readFromDomain(keys::kExcludePatterns);
    ASSERT_TRUE(saved && saved->array());
    // The order matters: the rows from before, then the window's own addition, if there is one,
    // then the row added from the infected list.
    plist::Array expected = before;
    if (c.windowEditsTheList) expected.push_back(core::exclusionRecordForPath("/srv/from-the-window"));
    expected.push_back(excluded(infected));
    EXPECT_EQ(*saved->array(), expected);
    EXPECT_EQ(readFromDomain(keys::kLogScans), plist::Value(false));
  }
}

TEST_F(PrefsControllerTest, ASaveAddsWhatAnotherProgramAddedToAListTheWindowEdited) {
  prefs().openPrefs();
  app::PreferenceList exclusions(prefs().sessionHandle(), 4);
  const plist::Array samples = exclusions.entries();
  // One row is removed below and at least one has to remain, or the result could not show that
  // untouched rows are kept.
  ASSERT_GE(samples.size(), 2u);
  exclusions.remove({0});
  exclusions.acceptDrop({"/srv/window"}, std::nullopt);

  // Written to the file behind the window's back, with nothing telling it.
  plist::Array outside = samples;
  outside.push_back(excluded("/srv/outside"));
  storeInDomain(keys::kExcludePatterns, plist::Value(outside));

  saveAndWaitForSchedule();
  // With samples s0 and s1 the window holds s1 and its own row, while the file holds s0, s1 and
  // the outside row. The save must give s1, the window's row, then the outside row. s0 is still in
  // the file but was there when the window opened, so it does not count as an addition.
  plist::Array expected(samples.begin() + 1, samples.end());
  expected.push_back(core::exclusionRecordForPath("/srv/window"));
  expected.push_back(excluded("/srv/outside"));
  // The row the window's user removed stays removed; nothing is doubled.
  EXPECT_EQ(readFromDomain(keys::kExcludePatterns), plist::Value(expected));
}

TEST(OutsideListChanges, OnlyTheStoresAdditionsAreAppendedOnce) {
  const plist::Value a("a"), b("b"), c("c"), d("d");
  // window is the list as edited, base the list that editing started from, store what the file
  // holds now, and merged the expected result.
  struct Case {
    const char* what;
    plist::Array window, base, store, merged;
  };
  // An entry of the store is appended only if neither base nor window has it. In the second row d
  // is in neither, so a, c becomes a, c, d. In the last row a is missing from the window but
  // present in base, so it counts as removed by the user, and only c is added. A second copy of a
  // known entry is no addition.
  const std::vector<Case> cases{
      {"nothing changed outside", {a, c}, {a, b}, {a, b}, {a, c}},
      {"an addition", {a, c}, {a, b}, {a, b, d}, {a, c, d}},
      {"removed outside: the window's row stays", {a, b}, {a, b}, {b}, {a, b}},
      {"added on both sides alike", {a, d}, {a}, {a, d}, {a, d}},
      {"a second copy added outside", {a}, {a}, {a, a}, {a}},
      {"added outside, removed in the window meanwhile", {b}, {a, b}, {a, b, c}, {b, c}},
  };
  for (const Case& one : cases)
    EXPECT_EQ(app::OutsideListChanges::withAdditions(one.window, one.base, one.store), one.merged) << one.what;
}
