/*
 * Steps a launch counter held in the preferences: one function works out the next count from plain
 * values, and the others read, store or reset it.
 */
#include "core/donation/DonationReminder.h"

#include "core/prefs/KVPreferenceKeys.h"

namespace korvane::core {

std::optional<DonationReminder::Launch> DonationReminder::next(bool donated, std::optional<std::int64_t> counter) {
  if (donated) return std::nullopt;
  // A damaged count (negative, or past the reminder) starts the cycle again
  // rather than hiding the reminder for a long time or overflowing.
  const std::int64_t stored = counter && *counter >= 0 && *counter < kEveryNthLaunch ? *counter : 0;
  const std::int64_t launch = stored + 1;
  // From an absent count, three launches store 1, 2 and 0, and the third shows the reminder;
  // storing 0 starts the next cycle.
  return Launch{launch >= kEveryNthLaunch ? 0 : launch, launch == kEveryNthLaunch};
}

bool DonationReminder::countLaunch(KVPreferences& prefs) {
  std::optional<std::int64_t> counter;
  if (auto value = prefs.readPreferenceForKey(keys::kDonateRotate); value && value->isNumber())
    counter = value->integerValue();
  // The key's presence alone means donated, whatever value it holds, so a restart must delete it
  // rather than store false.
  const auto launch = next(prefs.readPreferenceForKey(keys::kDonated).has_value(), counter);
  if (!launch) return false;
  prefs.setPreference(plist::Value(launch->counterToStore), keys::kDonateRotate);
  prefs.syncPrefs();
  return launch->showReminder;
}

void DonationReminder::recordDonation(KVPreferences& prefs) {
  prefs.setPreference(plist::Value(true), keys::kDonated);
  prefs.syncPrefs();
}

void DonationReminder::restartForNewBuild(KVPreferences& prefs) {
  prefs.deletePreferenceForKey(keys::kDonated);
  prefs.setPreference(plist::Value(std::int64_t{0}), keys::kDonateRotate);
}

}  // namespace korvane::core
