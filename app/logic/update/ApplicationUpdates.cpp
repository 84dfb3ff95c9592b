/*
 * Runs the program's checks for a new version, one at a time, and reports what they found. The
 * schedule's timer and the user's command both end in check(), which starts a check or joins the
 * running one; finished() then reports and calls everyone waiting. The two share checking_,
 * userAsked_ and waiting_. The schedule is started only after startupPassed(), and each later save
 * of the settings starts or stops it.
 */
#include "app/logic/update/ApplicationUpdates.h"

#include <utility>

#include "core/prefs/KVPreferences.h"
#include "core/selfupdate/UpdateSettings.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"
#include "platform/prefs/DefaultsController.h"

namespace korvane::app {

ApplicationUpdates::ApplicationUpdates(RunLoop& mainThread, core::KVPreferences& preferences, Views views,
                                       Parameters parameters, Notify notify)
    : mainThread_(mainThread),
      preferences_(preferences),
      views_(views),
      parameters_(std::move(parameters)),
      notify_(std::move(notify)),
      schedule_(mainThread, [this] { checkAutomatically(); }) {
  setClock(now_);
}

ApplicationUpdates::~ApplicationUpdates() = default;

// The schedule gets the same clock as recordCheckTime(), so recorded times and the times they are
// compared with come from one source.
void ApplicationUpdates::setClock(selfupdate::CheckSchedule::Clock now) {
  now_ = std::move(now);
  // The monitor records its checks there too: one check a day between us.
  schedule_.followRecord([this] { return preferences_.readPreferenceForKey(selfupdate::kLastCheckTimeKey); }, now_);
}

bool ApplicationUpdates::automaticChecksAllowed() const {
  return preferences_.boolForKey(selfupdate::kAutomaticChecksKey);
}

void ApplicationUpdates::startupPassed() {
  if (startupPassed_) return;
  // Set first, because settingsSaved() does nothing while it is false.
  startupPassed_ = true;
  settingsSaved();
}

void ApplicationUpdates::settingsSaved() {
  if (!startupPassed_) return;
  if (!automaticChecksAllowed()) {
    schedule_.stop();
    return;
  }
  // A schedule already under way is left alone, so saving some other preference does not start its
  // wait over.
  if (schedule_.firstCheckPending() || schedule_.dailyTimerRunning()) return;
  schedule_.start(preferences_.readPreferenceForKey(selfupdate::kLastCheckTimeKey), now_());
}

void ApplicationUpdates::checkAutomatically() {
  // The setting may have been switched off by another program since.
  if (!automaticChecksAllowed()) {
    schedule_.stop();
    return;
  }
  check(false, {});
}

void ApplicationUpdates::checkForUpdates(Ended ended) { check(true, std::move(ended)); }

void ApplicationUpdates::check(bool userAsked, Ended ended) {
  // Queued before the busy test, so a caller who comes during a running check gets that check's
  // answer. In the same way, a user's request turns a silent automatic check into one that
  // reports.
  if (ended) waiting_.push_back(std::move(ended));
  if (userAsked) {
    userAsked_ = true;
    views_.status.setStatus(strings::text("APP_UPDATE_CHECKING"));
  }
  if (checking_) return;
  checking_ = true;
  if (check_ == nullptr) {
    // Posted rather than called directly, so ended does not run before checkForUpdates() has
    // returned. The weak pointer expires with this object, and a late answer is then dropped.
    mainThread_.post([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) finished(false, {});
    });
    return;
  }
  // Recorded before the answer is known, so a check that fails counts as well.
  recordCheckTime();
  check_->checkForUpdates(parameters_ ? parameters_() : std::vector<FeedParameter>{},
                          [this, alive = std::weak_ptr<bool>(alive_)](bool found, const std::string& message) {
                            if (alive.lock()) finished(found, message);
                          });
}

void ApplicationUpdates::finished(bool found, const std::string& message) {
  // The flags are cleared before any callback runs, so a callback may start a new check.
  const bool said = userAsked_;
  checking_ = false;
  userAsked_ = false;
  // Without a message nothing was found; with one and nothing found, the check failed.
  if (found || (said && !message.empty())) {
    say(message);
    // Only a find the user did not ask for is posted. Trailing newlines are cut: "New version\n\n"
    // is posted as "New version".
    if (found && !said && notify_) notify_(message.substr(0, message.find_last_not_of('\n') + 1));
  } else if (said) {
    say(strings::text("APP_UP_TO_DATE"));
  }
  // A check the user made counts as the day's check.
  if (said && schedule_.dailyTimerRunning()) schedule_.restartDaily();
  // The list is moved out first, since a callback that asks for another check adds to waiting_
  // while this loop runs.
  std::vector<Ended> waiting = std::move(waiting_);
  waiting_.clear();
  for (Ended& ended : waiting) ended(found);
}

void ApplicationUpdates::say(const std::string& text) {
  // The console gets the text with a newline at its end, the status line the same text without
  // that newline.
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  views_.console.appendToConsole(line);
  line.pop_back();
  views_.status.setStatus(line);
}

void ApplicationUpdates::recordCheckTime() {
  preferences_.setPreference(plist::Value(now_()), selfupdate::kLastCheckTimeKey);
  // Only this key: edits waiting elsewhere in the store are not ours to write.
  if (auto error = preferences_.preferences()->saveKeys({selfupdate::kLastCheckTimeKey})) {
    systemlog::write("The time of the last check for a new version was not saved: " + *error);
  }
}

}  // namespace korvane::app
