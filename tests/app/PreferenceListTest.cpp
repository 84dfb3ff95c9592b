// The preferences window's lists and rules without a window: the list kinds
// by column count, adding and dropping, the day choices, times of day, the
// pane table and the window frame, and what the system profile holds.
#include "app/logic/preferences/PreferenceList.h"

#include <unistd.h>

#include "app/logic/preferences/PrefsControls.h"
#include "app/logic/preferences/PrefsPanes.h"
#include "app/logic/preferences/SystemProfile.h"
#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/prefs/KVPreferences.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/prefs/EditSession.h"
#include "tests/app/schedule/ScheduleTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;
using app::PreferenceList;

namespace {

// Gives each test an empty home and configuration folder, a preferences store over them and one
// open edit session. The lists are built on the session, so their changes stay there and the store
// does not see them. Members are initialised in the order they are declared: the temporary folder
// comes first because the others use its path, and the session comes last because the preferences
// open it.
class PreferenceListTest : public ::testing::Test {
 protected:
  PreferenceListTest()
      : home_("HOME", dir_ / "home"),
        preferences_(identifiers::kApp, prefs::DomainStore::atFolder(dir_ / "config")),
        session_(preferences_.beginEditSession()) {}

  // The rest has to begin with its own slash: home("/Documents") is the Documents folder directly
  // below the test's home.
  std::string home(const std::string& rest) const { return dir_ / ("home" + rest); }

  test::TempDir dir_;
  // Points HOME at the temporary folder while a test runs, so that shortening a path to a tilde
  // works on a known folder.
  test::ScopedEnv home_;
  core::KVPreferences preferences_;
  std::shared_ptr<prefs::EditSession> session_;
};

// Lets an expected array be written in place as a braced list of values.
plist::Array list(std::initializer_list<plist::Value> values) { return plist::Array(values); }

}  // namespace

// Three and four columns both mean the exclusions; one and two have a list each. The keys are C
// strings, so their contents are compared and not their addresses.
TEST_F(PreferenceListTest, TheColumnCountPicksTheList) {
  EXPECT_STREQ(PreferenceList(session_, 1).key(), keys::kScheduledScans);
  EXPECT_STREQ(PreferenceList(session_, 2).key(), keys::kSentryFolderArray);
  EXPECT_STREQ(PreferenceList(session_, 3).key(), keys::kExcludePatterns);
  EXPECT_STREQ(PreferenceList(session_, 4).key(), keys::kExcludePatterns);
}

TEST_F(PreferenceListTest, EachListMakesItsOwnRecordWithTheHomeFolderAsTilde) {
  // Three lists share one session, each writing under its own key.
  PreferenceList scheduled(session_, 1), watched(session_, 2), excluded(session_, 4);
  scheduled.addChosenPaths({home("/Documents"), "/srv/data"});
  watched.addChosenPaths({home("/Downloads")});
  excluded.acceptDrop({home("/big.iso")}, std::nullopt);
  // The path below the home folder is shortened to a tilde, while "/srv/data" lies elsewhere and
  // is stored unchanged.
  EXPECT_EQ(session_->value(keys::kScheduledScans),
            plist::Value(list({core::scheduledScanItem("~/Documents"), core::scheduledScanItem("/srv/data")})));
  EXPECT_EQ(session_->value(keys::kSentryFolderArray), plist::Value(list({core::watchedFolder("~/Downloads", true)})));
  // The samples first, then the dropped file, enabled, as plain text.
  const plist::Array exclusions = excluded.entries();
  ASSERT_EQ(exclusions.size(), 4u);
  EXPECT_EQ(exclusions.back(), core::exclusionRecordForPath("~/big.iso"));
  // The edit is still in the session alone; the store has no value for the key until a commit.
  EXPECT_FALSE(preferences_.readPreferenceForKey(keys::kScheduledScans).has_value());
}

TEST_F(PreferenceListTest, TheAddButtonAppendsAnEmptyExclusionAndAsksForAPanelOtherwise) {
  PreferenceList excluded(session_, 3), scheduled(session_, 1), watched(session_, 2);
  // True means the row was appended at once. False means nothing was added and the caller has to
  // ask for a folder first, which is why the scheduled list is still empty below.
  EXPECT_TRUE(excluded.add());
  EXPECT_EQ(excluded.entries().back(), core::exclusionRecordForPath(""));
  EXPECT_FALSE(scheduled.add());
  EXPECT_FALSE(watched.add());
  EXPECT_EQ(scheduled.count(), 0u);
}

TEST_F(PreferenceListTest, ADropWithTheRootFolderIsRefusedWhole) {
  struct Case {
    std::vector<std::string> dropped;
    bool accepted;
  };
  // One "/" refuses the whole drop, so the Documents folder beside it is not added either. An
  // empty drop counts as refused too.
  const Case cases[] = {
      {{home("/Documents"), "/"}, false}, {{"/"}, false}, {{}, false},
      {{home("/Documents")}, true},       {{"//"}, true},  // names the root too, but only exactly "/" is refused
  };
  for (const Case& c : cases) {
    PreferenceList scheduled(session_, 1);
    // The cases share one session, so a row accepted earlier is still there. Rows that do not
    // exist are ignored, which lets the same call clear a list of one or none.
    scheduled.remove({0, 1, 2});
    EXPECT_EQ(scheduled.acceptDrop(c.dropped, std::nullopt), c.accepted);
    EXPECT_EQ(scheduled.count(), c.accepted ? c.dropped.size() : 0u);
  }
  PreferenceList scheduled(session_, 1);
  // Clears the "//" left by the last case, so that the new drop is row 0.
  scheduled.remove({0});
  scheduled.acceptDrop({home("/Documents")}, 0);
  EXPECT_EQ(scheduled.pathOf(0), "~/Documents");
}

TEST_F(PreferenceListTest, DroppedWatchedFoldersGoWhereTheyWereDroppedAndOthersAtTheEnd) {
  PreferenceList watched(session_, 2), scheduled(session_, 1);
  watched.addChosenPaths({"/a", "/b"});
  // The list goes from a, b to a, c, d, b: dropped folders keep their own order and push the later
  // rows down. Row 99 is past the end and means the end.
  watched.acceptDrop({"/c", "/d"}, 1);
  watched.acceptDrop({"/e"}, 99);
  std::vector<std::string> order;
  for (std::size_t row = 0; row < watched.count(); ++row) order.push_back(*watched.pathOf(row));
  EXPECT_EQ(order, (std::vector<std::string>{"/a", "/c", "/d", "/b", "/e"}));
  scheduled.addChosenPaths({"/a"});
  // The scheduled list does not use the row it is given: "/b" dropped at 0 still comes after "/a".
  scheduled.acceptDrop({"/b"}, 0);
  EXPECT_EQ(scheduled.pathOf(1), "/b");
}

TEST_F(PreferenceListTest, NamesThatAreNotUtf8AreKeptExactAndDamagedElementsSurvive) {
  // 42 is no record, yet it has to keep its place, since dropping it would lose stored data and
  // shift the rows.
  session_->setValue(keys::kScheduledScans, plist::Value(list({plist::Value(42), core::scheduledScanItem("/x")})));
  PreferenceList scheduled(session_, 1);
  // The byte e9 followed by a newline is not valid UTF-8, so this name cannot be stored as text
  // without changing it.
  const std::string odd = home("/caf\xe9\nnew");
  scheduled.acceptDrop({odd}, std::nullopt);
  EXPECT_FALSE(scheduled.isRecord(0));
  EXPECT_FALSE(scheduled.pathOf(0).has_value());
  EXPECT_EQ(scheduled.pathOf(2), "~/caf\xe9\nnew");
  // Such a path is stored as data, and pathOf() gives back the exact bytes.
  EXPECT_TRUE(scheduled.entries()[2].dictionary()->at(keys::kSchedulePaths).is<plist::Data>());
  // An element that is not a record has no fields, so the edit is refused and the element stays as
  // it was.
  EXPECT_FALSE(scheduled.setField(0, keys::kSchedulePaths, plist::Value("/y")));
  // The rows are 42, "/x" and the odd name. Row 1 is named twice but removed once, and row 7 does
  // not exist. Removing again at 1 would have taken the odd name as well.
  scheduled.remove({1, 1, 7});
  EXPECT_EQ(scheduled.entries(), list({plist::Value(42), core::scheduledScanItem("~/caf\xe9\nnew")}));
}

TEST_F(PreferenceListTest, EditingAFieldChangesOnlyThatRow) {
  PreferenceList excluded(session_, 4);
  ASSERT_TRUE(excluded.setField(1, keys::kExcludeEnabled, plist::Value(true)));
  EXPECT_EQ(excluded.field(1, keys::kExcludeEnabled), plist::Value(true));
  EXPECT_EQ(excluded.field(0, keys::kExcludeEnabled), plist::Value(false));
  // The list reads through the session and keeps no copy, so cancelling shows the stored value
  // again without rebuilding the list.
  session_->cancel();
  EXPECT_EQ(excluded.field(1, keys::kExcludeEnabled), plist::Value(false));
}

TEST(PrefsControlsTest, StoredDayCodesShowAsTheChoiceOfTheSameMeaning) {
  namespace controls = app::prefs_controls;
  // Turns the index into the code of that choice, so the cases do not depend on the order in which
  // the choices are listed.
  const auto codeShown = [](std::optional<plist::Value> stored) -> std::optional<std::int64_t> {
    const auto index = controls::dayChoiceIndexFor(stored);
    if (!index) return std::nullopt;
    return controls::dayChoices()[*index].code;
  };
  // A missing or negative code shows as 0. Codes such as 4 and 13, which have no choice of their
  // own, show as 3, while 11 keeps its own. A whole number stored as a real counts as that number;
  // text and infinity select nothing.
  EXPECT_EQ(codeShown(std::nullopt), 0);
  EXPECT_EQ(codeShown(plist::Value(-5)), 0);
  EXPECT_EQ(codeShown(plist::Value(1)), 1);
  EXPECT_EQ(codeShown(plist::Value(2)), 2);
  EXPECT_EQ(codeShown(plist::Value(4)), 3);
  EXPECT_EQ(codeShown(plist::Value(13)), 3);
  // This has to be compared in 64 bits: the low 32 bits of this number are zero, so a narrowed
  // value would show as 0 instead of 3.
  EXPECT_EQ(codeShown(plist::Value(std::int64_t{1} << 60)), 3);
  EXPECT_EQ(codeShown(plist::Value(11)), 11);
  EXPECT_EQ(codeShown(plist::Value(7.0)), 7);
  EXPECT_EQ(codeShown(plist::Value("1")), std::nullopt);
  EXPECT_EQ(codeShown(plist::Value(std::numeric_limits<double>::infinity())), std::nullopt);
}

TEST(PrefsControlsTest, ATimeOfDayIsWrittenOnTheStoredDayInTheLocalZone) {
  namespace controls = app::prefs_controls;
  // In a POSIX zone string the sign counts west of Greenwich, so this zone is two hours ahead of
  // UTC. 08:30 local is 06:30 UTC, and a mix-up of the two would show.
  test::ScopedTimeZone zone("XST-2");
  const plist::Value stored(test::localDate(23, 5));
  const plist::Date written = controls::dateWithTimeOfDay(stored, 8, 30);
  EXPECT_EQ(controls::timeOfDayOf(plist::Value(written)), std::make_pair(8, 30));
  EXPECT_EQ(written, test::localDate(8, 30));
  EXPECT_EQ(controls::timeOfDayOf(plist::Value("08:30")), std::nullopt);
  // With no stored date to take the day from, the result is still a date with the time asked for.
  EXPECT_EQ(controls::timeOfDayOf(plist::Value(controls::dateWithTimeOfDay(plist::Value("junk"), 21, 0))),
            std::make_pair(21, 0));
}

TEST(PrefsPanesTest, TheToolbarOrderTheFallbackPaneAndTheFrameThatKeepsTheTop) {
  namespace panes = app::prefs_panes;
  std::vector<std::string> identifiers;
  for (const auto& row : panes::table()) identifiers.emplace_back(row.identifier);
  EXPECT_EQ(identifiers, (std::vector<std::string>{"General Preferences", "Quarantine Preferences",
                                                   "Exclude Preferences", "Logging Preferences", "Schedule Preferences",
                                                   "Korvane Sentry Preferences", "Advanced Preferences"}));
  EXPECT_EQ(panes::rowForIdentifier("Schedule Preferences").pane, app::PrefsPane::Schedule);
  // An unknown identifier gives the General row, so callers always get a row to use.
  EXPECT_EQ(panes::rowForIdentifier("Nothing").pane, app::PrefsPane::General);
  EXPECT_STREQ(panes::rowOf(app::PrefsPane::Quarantine).paletteLabelKey, "TOOLBAR_PREFS_Q_SETTINGS");
  // 100 of chrome (toolbar, buttons) around 300 of content; the top stays at 50.
  EXPECT_EQ(panes::frameForPane({10, 50, 500, 400}, 300, 620, 480), (panes::Frame{10, 50, 620, 580}));
  EXPECT_EQ(panes::frameForPane({10, 50, 500, 400}, 300, 400, 120), (panes::Frame{10, 50, 400, 220}));
}

TEST(SystemProfileTest, ItNamesTheSystemButNeitherTheUserNorTheMachine) {
  // PRETTY_NAME wins over NAME and loses its quotes. Without it NAME is used, and with neither the
  // answer is plain "Linux".
  EXPECT_EQ(app::system_profile::distributionName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                                  "(bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(app::system_profile::distributionName("NAME=Arch\n"), "Arch");
  EXPECT_EQ(app::system_profile::distributionName(""), "Linux");

  const auto profile = app::system_profile::collect("1.2.3");
  ASSERT_FALSE(profile.empty());
  EXPECT_EQ(profile.front().value, "1.2.3");
  char host[256] = {};
  // One byte less than the buffer is offered, so the last zero survives and a long name is still
  // terminated.
  gethostname(host, sizeof host - 1);
  for (const auto& item : profile) {
    EXPECT_FALSE(item.displayKey.empty());
    // A host name of one or two characters could turn up in a value by chance, so it is not
    // searched for.
    if (std::string(host).size() > 2) {
      EXPECT_EQ(item.value.find(host), std::string::npos) << item.key;
    }
  }
}
