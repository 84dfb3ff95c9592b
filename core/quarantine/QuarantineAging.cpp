/*
 * Deletes items that have been in quarantine too long, in rounds started by two run loop timers or
 * by a direct call. Each round reads the preferences and the folder again, works out a cutoff time
 * and hands the deletion to the work runner, or does it in place when there is none.
 */
#include "core/quarantine/QuarantineAging.h"

#include <utility>

#include "core/infected/QuarantineVault.h"
#include "platform/base/PreferenceKeys.h"

namespace korvane::core {

// Booleans are refused by name so that a stored true is not taken for one day. 0, -5 and 3651 all
// give 30.
std::int64_t QuarantineAging::daysFrom(const plist::Value* stored) {
  if (!stored || !stored->isNumber() || stored->is<bool>()) return kDefaultDays;
  const std::int64_t days = stored->integerValue();
  return days >= 1 && days <= kMaxDays ? days : kDefaultDays;
}

QuarantineAging::QuarantineAging(RunLoop& loop, Environment environment)
    : loop_(loop), environment_(std::move(environment)) {}

QuarantineAging::~QuarantineAging() {
  if (first_) loop_.cancel(*first_);
  if (daily_) loop_.cancel(*daily_);
}

void QuarantineAging::start() {
  // daily_ stays set once started, so a second call adds no timers.
  if (daily_) return;
  first_ = loop_.startTimer(kFirstRound, [this] {
    // The single timer has fired, so its id is dropped and the destructor will not cancel it.
    first_.reset();
    ageNow();
  });
  daily_ = loop_.startRepeatingTimer(kInterval, [this] { ageNow(); });
}

bool QuarantineAging::ageNow() {
  const auto preference = [&](const char* key) {
    return environment_.preference ? environment_.preference(key) : std::nullopt;
  };
  const auto enabled = preference(keys::kQuarantineCleanup);
  if (!enabled || !enabled->boolValue()) return false;
  const auto folder = environment_.folder ? environment_.folder() : std::nullopt;
  if (!folder || folder->empty()) return false;
  const auto stored = preference(keys::kQuarantineCleanupDays);
  const std::int64_t days = daysFrom(stored ? &*stored : nullptr);
  const std::time_t now = environment_.now ? environment_.now() : std::time(nullptr);
  // With 30 days the cutoff lies 2,592,000 seconds before now.
  const std::time_t cutoff = now - static_cast<std::time_t>(days) * 24 * 60 * 60;
  // The work owns its vault and cutoff and does not hold this object, so it may still run after
  // the object is gone. The empty function it returns means there is nothing to do afterwards.
  FileWork work = [vault = QuarantineVault(*folder), cutoff]() -> std::function<void()> {
    vault.removeHeldBefore(cutoff);
    return {};
  };
  if (environment_.runWork) {
    environment_.runWork(std::move(work));
  } else {
    work();
  }
  // True says the round was handed over, not that anything was deleted.
  return true;
}

}  // namespace korvane::core
