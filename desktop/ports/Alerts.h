#pragma once
// Alerts as the programs ask for them, in the core's vocabulary: a KVAlert (a
// bold title, a message, and up to three buttons whose results are 1 default,
// 0 alternate and -1 other). Alerts is the core's KVAlertPresenter with sheets
// added, so a program hands one object to KVUtils and to its own logic.
// A modal alert blocks the whole program until answered; a sheet belongs to
// the program's main window and answers later.
#include <functional>

#include "core/controller/KVAlert.h"
#include "core/controller/KVAlertPresenter.h"

namespace korvane::desktop {

namespace alert_result {
inline constexpr int kDefault = 1;
inline constexpr int kAlternate = 0;
inline constexpr int kOther = -1;
}  // namespace alert_result

using Alert = core::KVAlert;

class Alerts : public core::KVAlertPresenter {
 public:
  using Answer = std::function<void(int result)>;

  // runModal (from KVAlertPresenter): brings the program to the front, shows
  // the alert application-modal and returns the button's result.

  // Shows the alert as a sheet on the program's main window and returns at
  // once; answer runs on the main thread with the result when a button is chosen.
  virtual void beginSheet(const Alert& alert, Answer answer) = 0;
};

}  // namespace korvane::desktop
