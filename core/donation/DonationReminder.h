#pragma once
// The donation reminder's launch counter: while the user has not donated, every
// third launch shows the reminder. Accepting the disclaimer of a new build
// starts the count again.
//
//   if (core::DonationReminder::countLaunch(prefs)) showReminderSheet();   // first pass of start-up
//   core::DonationReminder::recordDonation(prefs);                         // "donate now"
//   core::DonationReminder::restartForNewBuild(prefs);                     // disclaimer accepted
#include "core/prefs/KVPreferences.h"

#include <cstdint>
#include <optional>

namespace korvane::core {

class DonationReminder {
 public:
  static constexpr std::int64_t kEveryNthLaunch = 3;

  struct Launch {
    std::int64_t counterToStore;
    bool showReminder;
  };
  // Nothing when the user has donated (nothing is stored then either).
  // counter: the stored "Donate Rotate" when it is a number.
  static std::optional<Launch> next(bool donated, std::optional<std::int64_t> counter);

  // Reads "Donated" and "Donate Rotate", stores the new count and commits;
  // true when the reminder is to be shown now.
  static bool countLaunch(KVPreferences& prefs);
  // "Donated" = true, committed.
  static void recordDonation(KVPreferences& prefs);
  // "Donated" removed and the count at 0; the caller commits with the build number.
  static void restartForNewBuild(KVPreferences& prefs);
};

}  // namespace korvane::core
