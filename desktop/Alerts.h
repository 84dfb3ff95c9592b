#pragma once
// Alerts as the programs ask for them: a message, an informative text, and up
// to three buttons whose results are 1 (default), 0 (alternate) and -1 (other).
// A sheet belongs to one window and answers later; a modal alert blocks the
// whole program until answered.
#include <functional>
#include <optional>
#include <string>

namespace korvane::desktop {

namespace alert_result {
inline constexpr int kDefault = 1;
inline constexpr int kAlternate = 0;
inline constexpr int kOther = -1;
}  // namespace alert_result

struct Alert {
  std::string message;          // the bold first line
  std::string informativeText;  // may be empty
  std::string defaultButton;    // result 1; "OK" when empty
  std::optional<std::string> alternateButton;  // result 0
  std::optional<std::string> otherButton;      // result -1
};

class Alerts {
 public:
  using Answer = std::function<void(int result)>;

  virtual ~Alerts() = default;

  // Shows the alert application-modal (the program comes to the front) and
  // returns the button's result.
  virtual int runModal(const Alert& alert) = 0;

  // Shows the alert as a sheet on the program's main window and returns at
  // once; answer runs with the result when a button is chosen.
  virtual void beginSheet(const Alert& alert, Answer answer) = 0;
};

}  // namespace korvane::desktop
