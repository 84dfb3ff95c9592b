/*
 * Pins down a reminder that comes up on the third counted launch of each cycle for as long as no
 * donation is recorded. The first test drives the step function alone, which turns the donated
 * flag and the stored count into the next count and a yes or no. The second runs the same cycle
 * through preferences kept in a temporary folder, so the count has to pass from one preferences
 * object to the next.
 */
#include "core/donation/DonationReminder.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvane;
using core::DonationReminder;

TEST(DonationReminder, EveryThirdLaunchWhileNotDonated) {
  struct Case {
    bool donated;
    std::optional<std::int64_t> counter;
    std::optional<std::int64_t> stored;  // none: nothing stored
    bool shown;
  } cases[] = {
      {false, std::nullopt, 1, false},
      {false, 1, 2, false},
      {false, 2, 0, true},
      {false, 0, 1, false},
      {true, 2, std::nullopt, false},
      // Damaged counts start the cycle again.
      {false, -7, 1, false},
      {false, 3, 1, false},
      {false, std::numeric_limits<std::int64_t>::max(), 1, false},
  };
  for (const auto& c : cases) {
    const auto launch = DonationReminder::next(c.donated, c.counter);
    // An absent counter prints as -1 in the failure text, a value that no row uses as a real
    // count.
    ASSERT_EQ(launch.has_value(), c.stored.has_value()) << (c.counter ? *c.counter : -1);
    if (!launch) continue;
    EXPECT_EQ(launch->counterToStore, *c.stored) << (c.counter ? *c.counter : -1);
    EXPECT_EQ(launch->showReminder, c.shown) << (c.counter ? *c.counter : -1);
  }
}

TEST(DonationReminder, LaunchesCountedInTheStoredPreferences) {
  test::TempDir dir;
  std::vector<bool> shown;
  for (int launch = 0; launch < 6; ++launch) {
    // A fresh object for each launch, as a new process would have. The stored count goes 1, 2, 0,
    // 1, 2, 0, and each 0 is a launch that shows the reminder.
    core::KVPreferences prefs(identifiers::kApp, prefs::DomainStore::atFolder(dir.path()));
    shown.push_back(DonationReminder::countLaunch(prefs));
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, false, true, false, false, true}));

  core::KVPreferences prefs(identifiers::kApp, prefs::DomainStore::atFolder(dir.path()));
  prefs.setPreference(plist::Value("two"), core::keys::kDonateRotate);  // not a number: counts as absent
  EXPECT_FALSE(DonationReminder::countLaunch(prefs));
  EXPECT_EQ(prefs.integerForKey(core::keys::kDonateRotate), 1);

  DonationReminder::recordDonation(prefs);
  for (int launch = 0; launch < 3; ++launch) {
    core::KVPreferences later(identifiers::kApp, prefs::DomainStore::atFolder(dir.path()));
    EXPECT_FALSE(DonationReminder::countLaunch(later));
  }

  DonationReminder::restartForNewBuild(prefs);
  // prefs is still alive, so its reset is synced before another object reads the same folder.
  prefs.syncPrefs();
  core::KVPreferences afterNewBuild(identifiers::kApp, prefs::DomainStore::atFolder(dir.path()));
  EXPECT_FALSE(afterNewBuild.readPreferenceForKey(core::keys::kDonated).has_value());
  EXPECT_EQ(afterNewBuild.integerForKey(core::keys::kDonateRotate), 0);
  EXPECT_FALSE(DonationReminder::countLaunch(afterNewBuild));
  EXPECT_FALSE(DonationReminder::countLaunch(afterNewBuild));
  EXPECT_TRUE(DonationReminder::countLaunch(afterNewBuild));
}
