/*
 * Plays a queue of scripted answers back to code that shows alerts: modal alerts and sheets not
 * held open both go through next(), which records the alert before it takes an answer, while held
 * sheets bypass the queue.
 */
#include "tests/support/ScriptedAlerts.h"

#include <gtest/gtest.h>

namespace korvane::test {

ScriptedAlerts::~ScriptedAlerts() {
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted alert answer(s) were never asked for";
}

int ScriptedAlerts::next(const desktop::Alert& alert) {
  shown_.push_back(alert);
  if (answers_.empty()) {
    ADD_FAILURE() << "unscripted alert: \"" << alert.title << "\" / \"" << alert.message << "\"";
    return desktop::alert_result::kAlternate;
  }
  const std::optional<int> result = answers_.front();
  answers_.pop_front();
  return result ? *result : alert.safeAnswer();
}

int ScriptedAlerts::runModal(const desktop::Alert& alert) { return next(alert); }

void ScriptedAlerts::beginSheet(const desktop::Alert& alert, Answer answer) {
  if (holdSheets_) {
    shown_.push_back(alert);
    held_.push_back(std::move(answer));
    return;
  }
  int result = next(alert);
  if (answer) answer(result);
}

bool ScriptedAlerts::answerHeldSheet(int result) {
  if (held_.empty()) return false;
  // Taken off the queue before it runs, so a callback that answers another held sheet or opens one
  // finds held_ already up to date.
  Answer answer = std::move(held_.front());
  held_.pop_front();
  if (answer) answer(result);
  return true;
}

}  // namespace korvane::test
