#pragma once
// Alerts for tests: answers from a queue the test fills, and every alert shown
// remembered. A modal alert takes the next answer; a sheet takes it too and is
// answered at once, inside beginSheet, unless the test holds sheets open
// (holdSheets) and answers them itself with answerHeldSheet.
//
// An alert nobody scripted fails the running test (a question the test did
// not expect is a fault of the code under test); it is answered with the
// alternate button (0) so the code goes on down its cautious path.
//
//   test::ScriptedAlerts alerts;
//   alerts.answerNext(desktop::alert_result::kOther);
//   utils.updateDefs();  // or logic.start(alerts, ...)
//   EXPECT_EQ(alerts.shown().at(0).title, "...");
//   alerts.escapeNext();  // the user presses Escape on the next one
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "desktop/ports/Alerts.h"

namespace korvane::test {

class ScriptedAlerts final : public desktop::Alerts {
 public:
  ScriptedAlerts() = default;
  ~ScriptedAlerts() override;  // an answer left in the queue fails the test
  ScriptedAlerts(const ScriptedAlerts&) = delete;
  ScriptedAlerts& operator=(const ScriptedAlerts&) = delete;

  void answerNext(int result) { answers_.push_back(result); }
  // The next alert is answered as Escape answers it on screen: with its safe
  // answer (QtAlerts makes that the escape button).
  void escapeNext() { answers_.push_back(std::nullopt); }
  // Sheets shown from now on wait for answerHeldSheet instead of the queue.
  void holdSheets(bool hold = true) { holdSheets_ = hold; }
  // Answers the oldest sheet still open; false when none is.
  bool answerHeldSheet(int result);

  int runModal(const desktop::Alert& alert) override;
  void beginSheet(const desktop::Alert& alert, Answer answer) override;

  const std::vector<desktop::Alert>& shown() const { return shown_; }
  std::size_t heldSheets() const { return held_.size(); }
  std::size_t pendingAnswers() const { return answers_.size(); }

 private:
  int next(const desktop::Alert& alert);

  std::deque<std::optional<int>> answers_;
  std::deque<Answer> held_;
  std::vector<desktop::Alert> shown_;
  bool holdSheets_ = false;
};

}  // namespace korvane::test
