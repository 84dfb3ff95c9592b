/*
 * Exercises how preferences are looked up, changed and committed, using real domain files in a
 * temporary folder. A lookup takes a pending change first, then the program's own domain, then for
 * the monitor the main application's domain, and last the registered defaults. Changes stay in
 * memory until a sync writes them, while an edit session keeps its edits apart until it is saved.
 * Most tests work through one store and prepare or check the files through a second store on the
 * same folder, so a value seen there has really reached the disk.
 */
#include "core/prefs/KVPreferences.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/exclusions/ExclusionRecord.h"
#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/StringTable.h"
#include "platform/plist/PathValue.h"
#include "tests/platform/plist/PlistPrinting.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using core::KVPreferences;
using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

class KVPreferencesTest : public ::testing::Test {
 protected:
  // Declared before the two stores because their initialisers use its path; members are built in
  // this order and destroyed in reverse, so the folder outlives both.
  test::TempDir dir;
  std::shared_ptr<prefs::DomainStore> store = prefs::DomainStore::atFolder(dir.path());
  // What another program (or an earlier run) left on disk.
  std::shared_ptr<prefs::DomainStore> disk = prefs::DomainStore::atFolder(dir.path());

  // Puts a value on disk as another program would. A failed ASSERT leaves just this helper, not
  // the calling test, which then runs on with the failure recorded.
  void stored(const char* domain, const std::string& key, Value value) {
    ASSERT_EQ(disk->commit(domain, {{key, std::move(value)}}), std::nullopt);
  }
};

TEST_F(KVPreferencesTest, FreshAccountReadsTheRegisteredDefaults) {
  KVPreferences app(identifiers::kApp, store);
  const Array sources = app.arrayForKey(core::keys::kSourceContents);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0], Value(Dictionary{{"name", Value("~")}}));
  EXPECT_EQ(sources[1], Value(Dictionary{{"name", Value("~/Documents")}}));
  EXPECT_EQ(sources[2], Value(Dictionary{{"name", Value("~/Desktop")}}));

  const Array exclusions = app.arrayForKey(core::keys::kExcludePatterns);
  ASSERT_EQ(exclusions.size(), 3u);
  struct Sample {
    const char* pattern;
    bool regEx;
    const char* noteKey;
  };
  const Sample samples[] = {
      {"jpg$", true, "EXCLUDE_JPG"}, {"^foo", true, "EXCLUDE_FOO"}, {"bar", false, "EXCLUDE_BAR"}};
  for (std::size_t i = 0; i < 3; ++i) {
    // If the text were missing, the comparison of excludeComments below could match empty against
    // empty and prove nothing.
    ASSERT_FALSE(strings::text(samples[i].noteKey).empty());
    EXPECT_EQ(exclusions[i], Value(Dictionary{{"excludePattern", Value(samples[i].pattern)},
                                              {"excludeRegEx", Value(samples[i].regEx)},
                                              {"excludeEnabled", Value(false)},
                                              {"excludeComments", Value(strings::text(samples[i].noteKey))}}));
  }
  for (const char* on : {"AlertOnDetect", "AlertOnCompletion", "LogScans", "LogUpdates", "ScanEmail"})
    EXPECT_EQ(app.readPreferenceForKey(on), Value(true)) << on;
  for (const char* off : {"QuarantineInfected", "UpdateDefsOnLaunch"})
    EXPECT_EQ(app.readPreferenceForKey(off), Value(false)) << off;
  // 2001-03-24 15:45:00 +0000
  const Value scheduleTime(plist::Date::fromUnixSeconds(985448700));
  EXPECT_EQ(app.readPreferenceForKey("ScheduleScanTime"), scheduleTime);
  EXPECT_EQ(app.readPreferenceForKey("ScheduleUpdateTime"), scheduleTime);
  // This key has no registered default, so it reads as absent and not as some standard folder.
  EXPECT_EQ(app.readPreferenceForKey("QuarantineFolder"), std::nullopt);
  // Nothing was written: registered defaults live in memory only.
  EXPECT_EQ(disk->snapshot(identifiers::kApp), Dictionary{});
}

// The controller's initial values are narrower than the registered defaults: the source list is
// among them, while defaults such as LogScans are not.
TEST_F(KVPreferencesTest, StoreIsAControllerWithImmediateApplicationOffAndOnlySourcesAsInitialValues) {
  KVPreferences app(identifiers::kApp, store);
  EXPECT_FALSE(app.preferences()->appliesImmediately());
  const Dictionary initial = app.preferences()->initialValues();
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(initial.begin()->first, "sourceContents");
  EXPECT_EQ(initial.begin()->second.array()->size(), 3u);
}

// These keys are neither stored nor registered. The typed readers for bool, integer and array
// cannot tell that from false, zero or empty; readPreferenceForKey and stringForKey can, as they
// return no value.
TEST_F(KVPreferencesTest, MissingKeysReadAsFalseZeroAndEmpty) {
  KVPreferences app(identifiers::kApp, store);
  EXPECT_EQ(app.readPreferenceForKey("SentryScanVolumes"), std::nullopt);
  EXPECT_FALSE(app.boolForKey("SentryScanVolumes"));
  EXPECT_EQ(app.integerForKey("ScheduledScanDays"), 0);
  EXPECT_TRUE(app.arrayForKey("SentryFolderArray").empty());
  EXPECT_EQ(app.stringForKey("PathToClamav"), std::nullopt);
}

// Typed reads do not parse text: "YES" is false as a bool and 0 as an integer. Numbers do convert,
// so 2 reads as true and 7.9 as 7, cut off and not rounded. A text is not taken for a list of one,
// nor a list for its text.
TEST_F(KVPreferencesTest, ReadingsOfTheWrongKind) {
  stored(identifiers::kApp, "textBool", Value("YES"));
  stored(identifiers::kApp, "numberBool", Value(std::int64_t{2}));
  stored(identifiers::kApp, "textList", Value("a"));
  stored(identifiers::kApp, "listText", Value(Array{Value("a")}));
  stored(identifiers::kApp, "realInteger", Value(7.9));
  KVPreferences app(identifiers::kApp, store);
  EXPECT_FALSE(app.boolForKey("textBool"));
  EXPECT_TRUE(app.boolForKey("numberBool"));
  EXPECT_TRUE(app.arrayForKey("textList").empty());
  EXPECT_EQ(app.stringForKey("listText"), std::nullopt);
  EXPECT_EQ(app.integerForKey("realInteger"), 7);
  EXPECT_EQ(app.integerForKey("textBool"), 0);
}

TEST_F(KVPreferencesTest, MonitorReadsTheSharedValueUnlessItHasItsOwn) {
  stored(identifiers::kApp, "SentryScanVolumes", Value(true));
  stored(identifiers::kApp, "PathToClamav", Value("/usr"));
  stored(identifiers::kSentry, "PathToClamav", Value("/home/u/.local/share/korvane/engine"));
  // SentryScanVolumes exists in the shared domain alone and is found there; PathToClamav exists in
  // both, and the monitor's own value wins.
  KVPreferences monitor(identifiers::kSentry, store);
  EXPECT_EQ(monitor.readPreferenceForKey("SentryScanVolumes"), Value(true));
  EXPECT_EQ(monitor.readPreferenceForKey("PathToClamav"), Value("/home/u/.local/share/korvane/engine"));
  // The main application does not look into the monitor's domain.
  KVPreferences app(identifiers::kApp, store);
  EXPECT_EQ(app.readPreferenceForKey("PathToClamav"), Value("/usr"));
  // Registered defaults come last for the monitor too.
  EXPECT_EQ(monitor.readPreferenceForKey("LogScans"), Value(true));
}

TEST_F(KVPreferencesTest, SetIsVisibleAtOnceAndGoneAfterRevert) {
  KVPreferences app(identifiers::kApp, store);
  app.setPreference(Value(true), "QuarantineInfected");
  EXPECT_EQ(app.readPreferenceForKey("QuarantineInfected"), Value(true));
  // The new value is readable through app but has not reached the disk, as nothing has been synced
  // yet.
  EXPECT_EQ(disk->read(identifiers::kApp, "QuarantineInfected"), std::nullopt);
  app.revertPrefs();
  // With the pending change dropped and nothing stored, the lookup ends at the registered default
  // again.
  EXPECT_EQ(app.readPreferenceForKey("QuarantineInfected"), Value(false));
}

TEST_F(KVPreferencesTest, SyncCommitsSetsAndDeletesIntoTheSharedDomain) {
  stored(identifiers::kApp, "Donated", Value(true));
  KVPreferences app(identifiers::kApp, store);
  app.setPreference(Value(std::int64_t{42}), "build number");
  app.deletePreferenceForKey("Donated");
  // Setting no value for a key that does not exist must leave no trace; the snapshot below would
  // show it.
  app.setPreference(std::nullopt, "NotThere");
  // The delete hides the stored value at once, although it is still on disk until the sync.
  EXPECT_EQ(app.readPreferenceForKey("Donated"), std::nullopt);
  EXPECT_EQ(app.syncPrefs(), std::nullopt);
  // The whole domain is compared, which also proves that registered defaults are not written along
  // with the changes.
  EXPECT_EQ(disk->snapshot(identifiers::kApp), (Dictionary{{"build number", Value(std::int64_t{42})}}));
  // A second program sees it at its next read.
  KVPreferences later(identifiers::kApp, disk);
  EXPECT_EQ(later.integerForKey("build number"), 42);
}

// The monitor has two ways to write: setPreference and deletePreferenceForKey do nothing for it,
// while a value set on its controller is committed by syncPrefs into the monitor's domain. The
// shared domain stays as the main application left it.
TEST_F(KVPreferencesTest, MonitorIgnoresSetAndDeleteButWritesThroughTheControllerIntoItsOwnDomain) {
  stored(identifiers::kApp, "Last Successful Defs Update", Value(plist::Date{1000}));
  stored(identifiers::kApp, "isAppStore", Value(true));
  KVPreferences monitor(identifiers::kSentry, store);
  monitor.setPreference(Value(plist::Date{2000}), "Last Successful Defs Update");
  monitor.deletePreferenceForKey("isAppStore");
  EXPECT_EQ(monitor.readPreferenceForKey("Last Successful Defs Update"), Value(plist::Date{1000}));
  // Not even a pending change may remain, or the next sync would write what was meant to be
  // ignored.
  EXPECT_FALSE(monitor.preferences()->hasUnappliedChanges());

  monitor.preferences()->setValue("PathToClamav", Value("/usr"));
  EXPECT_EQ(monitor.syncPrefs(), std::nullopt);
  EXPECT_EQ(disk->snapshot(identifiers::kSentry), (Dictionary{{"PathToClamav", Value("/usr")}}));
  EXPECT_EQ(disk->read(identifiers::kApp, "PathToClamav"), std::nullopt);
  EXPECT_EQ(disk->read(identifiers::kApp, "isAppStore"), Value(true));
  // From the next start on, the private value shadows the shared one.
  stored(identifiers::kApp, "PathToClamav", Value("/opt/local"));
  EXPECT_EQ(KVPreferences(identifiers::kSentry, disk).stringForKey("PathToClamav"), "/usr");
}

TEST_F(KVPreferencesTest, QuarantineFolderInEitherFormGivesTheSameFolder) {
  const std::string home = paths::homeFolder();
  struct Case {
    Value stored;
    std::optional<std::string> folder;
  };
  // Text and a dictionary with a path entry mean the same: both forms of ~/Quarantine give the
  // folder Quarantine in the home folder, and other entries in the dictionary are ignored. A
  // number, a list or a dictionary without a usable path gives no folder. Data is taken as the
  // path's bytes, but the bytes '/', 0, 'q' give none, because a path cannot hold a zero byte.
  const Case cases[] = {
      {Value("~/Quarantine"), home + "/Quarantine"},
      {Value(Dictionary{{"path", Value("~/Quarantine")}}), home + "/Quarantine"},
      {Value(Dictionary{{"path", Value("/srv/q")}, {"other", Value(1)}}), "/srv/q"},
      {Value("~"), home},
      {Value(Dictionary{{"path", Value(5)}}), std::nullopt},
      {Value(Dictionary{}), std::nullopt},
      {Value(std::int64_t{5}), std::nullopt},
      {Value(Array{Value("~/Quarantine")}), std::nullopt},
      // A path that is not UTF-8 is stored as data holding its bytes.
      {Value(plist::Data{'/', 'q'}), "/q"},
      {Value(Dictionary{{"path", plist::pathValue("~/Qu\xE4rant\xE4ne")}}), home + "/Qu\xE4rant\xE4ne"},
      {Value(Dictionary{{"path", Value(plist::Data{'/', 0, 'q'})}}), std::nullopt},
  };
  // Each case is checked twice, on the value alone and after a trip through the store, so a form
  // that is lost or altered when written to disk is noticed as well.
  for (const Case& c : cases) {
    EXPECT_EQ(KVPreferences::quarantineFolderFrom(&c.stored), c.folder);
    stored(identifiers::kApp, "QuarantineFolder", c.stored);
    EXPECT_EQ(KVPreferences(identifiers::kApp, store).quarantineFolder(), c.folder);
  }
  EXPECT_EQ(KVPreferences::quarantineFolderFrom(nullptr), std::nullopt);
}

TEST_F(KVPreferencesTest, PathRecordsKeepPathsThatAreNotUtf8ThroughTheStore) {
  // The bytes F6 and FF do not occur in UTF-8, so this path has to travel as data through each
  // kind of record below.
  const std::string odd = "~/Fotos/K\xF6ln \xFF";
  const std::string plain = "~/Documents";
  KVPreferences app(identifiers::kApp, store);
  app.setPreference(Value(Array{core::sourceItem(odd), core::sourceItem(plain)}), "sourceContents");
  app.setPreference(Value(Array{core::scheduledScanItem(odd)}), "ScheduledScans");
  app.setPreference(Value(Array{core::watchedFolder(odd, false)}), "SentryFolderArray");
  app.setPreference(Value(Array{core::exclusionRecordForPath(odd)}), "ExcludePatterns");
  app.setPreference(core::quarantineFolderValue(odd), "QuarantineFolder");
  app.setPreference(plist::pathValue("/opt/\xFF/engine"), "PathToClamav");
  ASSERT_EQ(app.syncPrefs(), std::nullopt);  // before, every one of them was refused

  KVPreferences later(identifiers::kApp, disk);  // the next start
  const auto sources = later.arrayForKey("sourceContents");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(core::sourceItemPath(sources[0]), odd);
  EXPECT_EQ(core::sourceItemPath(sources[1]), plain);
  EXPECT_TRUE(sources[1].find("name")->is<std::string>());  // plain paths stay text
  EXPECT_EQ(core::scheduledScanPath(later.arrayForKey("ScheduledScans").at(0)), odd);
  const Value watched = later.arrayForKey("SentryFolderArray").at(0);
  EXPECT_EQ(core::watchedFolderPath(watched), odd);
  EXPECT_FALSE(watched.find("WatchSubdirs")->boolValue());
  const auto patterns = later.readPreferenceForKey("ExcludePatterns");
  // A missing preference is passed on as null, so a lost list fails the size check below instead
  // of dereferencing an empty optional.
  const auto records = core::exclusionRecordsFromPreference(patterns ? &*patterns : nullptr);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (core::ExclusionRecord{odd, true, false}));
  // The value is stored with its tilde and expanded when the folder is read, whereas the record
  // helpers above return the path as it was written.
  EXPECT_EQ(later.quarantineFolder(), paths::expandTilde(odd));
  EXPECT_EQ(later.pathForKey("PathToClamav"), "/opt/\xFF/engine");
}

TEST_F(KVPreferencesTest, RotateScanlogSizeRule) {
  struct Case {
    std::optional<Value> stored;
    std::int64_t size;
  };
  // A size counts if it is a number that is still positive once cut to a whole number; otherwise
  // 5120 applies. So 250.9 gives 250, but 0.5 becomes 0 and falls back, as do NaN and the text
  // "100". An unsigned value too large for the signed result is capped at its maximum, not wrapped
  // to a negative size.
  const Case cases[] = {
      {std::nullopt, 5120},
      {Value(std::int64_t{100}), 100},
      {Value("100"), 5120},
      {Value("abc"), 5120},
      {Value(std::int64_t{0}), 5120},
      {Value(std::int64_t{-3}), 5120},
      {Value(250.9), 250},
      {Value(0.5), 5120},
      {Value(std::numeric_limits<double>::quiet_NaN()), 5120},
      {Value(Array{Value(100)}), 5120},
      {Value(plist::Unsigned{std::numeric_limits<std::uint64_t>::max()}), std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KVPreferences::rotateScanlogSizeFrom(c.stored ? &*c.stored : nullptr), c.size);
  }
  // The same rule through the store: the kind of the value has to survive the file, since the text
  // "100" and the number 100 give different sizes.
  stored(identifiers::kApp, "rotateScanlogWhenSizeReaches", Value("100"));
  EXPECT_EQ(KVPreferences(identifiers::kApp, store).rotateScanlogWhenSizeReaches(), 5120);
  stored(identifiers::kApp, "rotateScanlogWhenSizeReaches", Value(std::int64_t{100}));
  EXPECT_EQ(KVPreferences(identifiers::kApp, store).rotateScanlogWhenSizeReaches(), 100);
}

TEST_F(KVPreferencesTest, TheCoresOwnSavesWriteOnlyTheCoresKeys) {
  KVPreferences app(identifiers::kApp, store);
  app.setPreference(Value(std::int64_t{12}), "build number");  // left for the main application's syncPrefs
  app.setPreference(Value("/usr"), "PathToClamav");
  app.setPreference(Value(true), "NeedsExit1FreshclamFlag");
  // Commits the two engine keys and leaves "build number" pending: still readable through app,
  // absent from the disk, and written by the later syncPrefs.
  ASSERT_EQ(app.syncCorePrefs(), std::nullopt);
  EXPECT_EQ(disk->snapshot(identifiers::kApp),
            (Dictionary{{"PathToClamav", Value("/usr")}, {"NeedsExit1FreshclamFlag", Value(true)}}));
  EXPECT_EQ(app.integerForKey("build number"), 12);
  ASSERT_EQ(app.syncPrefs(), std::nullopt);
  EXPECT_EQ(disk->read(identifiers::kApp, "build number"), Value(std::int64_t{12}));
}

TEST_F(KVPreferencesTest, TheWindowsEditsOutliveTheCoresSavesAndCancelUndoesThem) {
  KVPreferences app(identifiers::kApp, store);
  // The session holds its edits in a layer of its own. The window sees them at once, app does not,
  // and neither kind of sync may carry them to disk, because the user can still cancel.
  const auto window = app.beginEditSession();
  window->setValue("AlertOnDetect", Value(false));
  window->setValue("QuarantineFolder", Value(Dictionary{{"path", Value("~/Quarantine")}}));
  EXPECT_EQ(window->value("AlertOnDetect"), Value(false));
  EXPECT_TRUE(app.boolForKey("AlertOnDetect"));  // the scan in progress still uses the saved value
  // An engine check ends meanwhile and commits the exit-1 flag; then everything pending.
  app.setPreference(Value(true), "NeedsExit1FreshclamFlag");
  ASSERT_EQ(app.syncCorePrefs(), std::nullopt);
  ASSERT_EQ(app.syncPrefs(), std::nullopt);
  EXPECT_EQ(disk->read(identifiers::kApp, "AlertOnDetect"), std::nullopt);
  EXPECT_EQ(disk->read(identifiers::kApp, "QuarantineFolder"), std::nullopt);
  window->cancel();
  // Nothing was ever stored for this key, so after the cancel the window shows the registered
  // default.
  EXPECT_EQ(window->value("AlertOnDetect"), Value(true));

  // Opened again, changed and saved: written, and seen by the core at once.
  window->setValue("AlertOnDetect", Value(false));
  // Saving commits the session's edits by itself; no syncPrefs is needed before the disk and app
  // show the new value.
  ASSERT_EQ(window->save(), std::nullopt);
  EXPECT_EQ(disk->read(identifiers::kApp, "AlertOnDetect"), Value(false));
  EXPECT_FALSE(app.boolForKey("AlertOnDetect"));
}

TEST_F(KVPreferencesTest, DamagedSharedDomainFallsBackToTheDefaults) {
  // Unreadable content counts as an empty domain, so reads fall through to the defaults and no
  // error stops the start.
  test::writeFile(store->pathOfDomain(identifiers::kApp), "{ not = a plist; }");
  KVPreferences app(identifiers::kApp, store);
  EXPECT_TRUE(app.boolForKey("LogScans"));
  EXPECT_EQ(app.arrayForKey("sourceContents").size(), 3u);
  app.setPreference(Value(true), "SentryScanVolumes");
  EXPECT_EQ(app.syncPrefs(), std::nullopt);
  // The commit replaces the damaged file with a readable one that holds just the new key.
  EXPECT_EQ(disk->snapshot(identifiers::kApp), (Dictionary{{"SentryScanVolumes", Value(true)}}));
}

}  // namespace
