/*
 * Both ways of showing an alert go through next, which records the alert before it takes the
 * oldest queued answer.
 */
#include "desktop/ScriptedAlerts.h"

namespace korvane::desktop {

int ScriptedAlerts::next(const Alert& alert) {
  shown_.push_back(alert);
  if (answers_.empty()) {
    ++unscripted_;
    return alert_result::kDefault;
  }
  int result = answers_.front();
  answers_.pop_front();
  return result;
}

int ScriptedAlerts::runModal(const Alert& alert) { return next(alert); }

void ScriptedAlerts::beginSheet(const Alert& alert, Answer answer) {
  int result = next(alert);
  // An empty callback still uses up one answer.
  if (answer) answer(result);
}

}  // namespace korvane::desktop
