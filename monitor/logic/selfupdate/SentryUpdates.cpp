/*
 * Looks for a new version of the suite on a schedule and offers to open the download address.
 * scheduleChecks starts the schedule if the preference allows it; a check that is due goes through
 * checkForKorvaneUpdate to the injected checker, whose answer may lead to updateFound. The time of
 * the last check is a shared record, which the schedule reads back through lastCheck.
 */
#include "monitor/logic/selfupdate/SentryUpdates.h"

#include "core/selfupdate/FeedAddress.h"
#include "core/selfupdate/UpdateSettings.h"
#include "platform/base/PreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

SentryUpdates::SentryUpdates(RunLoop& loop, SentryCore& core, desktop::Alerts& alerts, desktop::Workspace& workspace,
                             SentryUpdateCheck* check, selfupdate::CheckSchedule::Clock now)
    : core_(core),
      alerts_(alerts),
      workspace_(workspace),
      check_(check),
      now_(now ? std::move(now) : selfupdate::CheckSchedule::Clock(&plist::Date::now)),
      schedule_(loop, [this] { checkForKorvaneUpdate(); }) {
  schedule_.followRecord([this] { return lastCheck(); }, now_);
}

std::optional<plist::Value> SentryUpdates::lastCheck() const {
  return core_.preference(selfupdate::kLastCheckTimeKey);
}

SentryUpdates::~SentryUpdates() = default;

void SentryUpdates::scheduleChecks() {
  // A missing preference counts as no: checks need an explicit yes.
  if (!core_.preference(selfupdate::kAutomaticChecksKey).value_or(false).boolValue()) {
    systemlog::write("Sentry not allowed to check for Korvane updates");
    return;
  }
  // An older version's copy in the monitor's own domain comes first in its
  // search list and would hide the shared record; nothing writes it now.
  core_.removeOwnPreferences({selfupdate::kLastCheckTimeKey});
  schedule_.start(lastCheck(), now_());
}

void SentryUpdates::checkForKorvaneUpdate() {
  // One check at a time: checking_ stays up until the answer arrives. Without a checker nothing is
  // recorded either.
  if (check_ == nullptr || checking_) return;
  checking_ = true;
  const auto setting = core_.preference(selfupdate::kFeedAddressKey);
  // A missing setting, or one that is no string, becomes an empty address, for which the checker
  // finds nothing.
  const std::string feed = setting && setting->string() != nullptr ? *setting->string() : std::string();
  const bool beta = core_.preference(keys::kEnableBetaUpdates).value_or(false).boolValue();
  // Written before the answer is known, so a failed check counts as the latest one too.
  core_.storeSharedRecord(selfupdate::kLastCheckTimeKey, plist::Value(now_()));
  check_->checkSilently(feed, beta,
                        [this, alive = std::weak_ptr<bool>(alive_)](bool found, const std::string& problem) {
                          // The answer may come after this object is gone. alive_ has then
                          // expired, and this must not be touched, so the test comes before any
                          // member is used.
                          if (!alive.lock()) return;
                          checking_ = false;
                          if (!problem.empty())
                            systemlog::write("Checking for a new version of Korvane failed: " + problem);
                          if (found) updateFound();
                        });
}

void SentryUpdates::updateFound() {
  // Holds the daily check while the question is open; it resumes below whatever the answer. A NO
  // is not stored, so a later check may ask again.
  schedule_.pauseDaily();
  desktop::Alert alert;
  alert.title = strings::text("KORVANE_UPDATE_AVAILABLE_TITLE");
  alert.message = strings::text("KORVANE_UPDATE_AVAILABLE_MESSAGE");
  alert.defaultButton = strings::text("YES");
  alert.alternateButton = strings::text("NO");
  if (alerts_.runModal(alert) == desktop::alert_result::kDefault) workspace_.openUrl(kUpdateUrl);
  schedule_.restartDaily();
}

void SentryUpdates::quitting() {
  // Stopped first, so that no scheduled check begins while the program is ending. Only the
  // monitor's own copies are then removed.
  schedule_.stop();
  core_.removeOwnPreferences({selfupdate::kAutomaticChecksKey, selfupdate::kLastCheckTimeKey});
}

}  // namespace korvane::monitor
