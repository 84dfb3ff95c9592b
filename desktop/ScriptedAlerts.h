#pragma once
// Alerts for tests: answers from a queue the test fills, and remembers every
// alert it was shown. A sheet is answered at once, inside beginSheet. With the
// queue empty the default button (1) is chosen and counted as unscripted.
#include <deque>
#include <vector>

#include "desktop/Alerts.h"

namespace korvane::desktop {

class ScriptedAlerts final : public Alerts {
 public:
  void answerNext(int result) { answers_.push_back(result); }

  int runModal(const Alert& alert) override;
  void beginSheet(const Alert& alert, Answer answer) override;

  const std::vector<Alert>& shown() const { return shown_; }
  std::size_t unscripted() const { return unscripted_; }
  std::size_t pendingAnswers() const { return answers_.size(); }

 private:
  int next(const Alert& alert);

  std::deque<int> answers_;
  std::vector<Alert> shown_;
  std::size_t unscripted_ = 0;
};

}  // namespace korvane::desktop
