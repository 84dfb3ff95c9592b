/*
 * Brings up the main application if need be and posts the request to open its preferences once its
 * bus name has an owner. A repeating timer drives poll, and each outcome goes through finish,
 * which stops the timer and reports to the waiting callers. A nonzero timer_ marks a hand-off in
 * progress.
 */
#include "monitor/logic/lifecycle/PrefsHandOff.h"

#include "platform/base/Identifiers.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

PrefsHandOff::PrefsHandOff(RunLoop& loop, desktop::Workspace& workspace,
                           desktop::DistributedNotifications& notifications, desktop::SystemFeedback& feedback,
                           SentryProgram& program)
    : loop_(loop), workspace_(workspace), notifications_(notifications), feedback_(feedback), program_(program) {}

PrefsHandOff::~PrefsHandOff() {
  if (timer_ != 0) loop_.cancel(timer_);
}

void PrefsHandOff::addRemoveFolders(std::function<void(bool posted)> done) {
  if (timer_ != 0) {  // already waiting: this request joins that one
    auto earlier = std::move(done_);
    // The callbacks are chained, so one result answers each request, the earliest first.
    done_ = [earlier, done](bool posted) {
      if (earlier) earlier(posted);
      if (done) done(posted);
    };
    return;
  }
  done_ = std::move(done);
  if (!program_.busNameHasOwner(identifiers::kApp) && !workspace_.launchSuiteProgram("korvane")) {
    feedback_.beep();
    finish(false);
    return;
  }
  // 30 s / 250 ms gives 120 polls. The direct call below is the first of them, so the last comes
  // after 119 intervals, about 29.75 s.
  pollsLeft_ = static_cast<int>(kPatience / kPollInterval);
  timer_ = loop_.startRepeatingTimer(kPollInterval, [this] { poll(); });
  poll();  // finishes at once when it runs already
}

void PrefsHandOff::poll() {
  if (program_.busNameHasOwner(identifiers::kApp)) {
    finish(notifications_.post(desktop::notification_names::kShouldOpenPrefs, kSender));
    return;
  }
  if (--pollsLeft_ > 0) return;
  systemlog::write("Korvane did not come up within 30 seconds; its preferences are not opened");
  feedback_.beep();
  finish(false);
}

void PrefsHandOff::finish(bool posted) {
  if (timer_ != 0) loop_.cancel(timer_);
  timer_ = 0;
  pollsLeft_ = 0;
  // done_ is emptied before the call, so a callback may start a new hand-off without its own
  // callback being wiped afterwards.
  auto done = std::move(done_);
  done_ = {};
  if (done) done(posted);
}

}  // namespace korvane::monitor
