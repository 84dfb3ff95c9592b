#pragma once
// A modal question to the user, which the user interface supplies (the core
// has no windows). Buttons answer 1 (default), 0 (alternate) and -1 (other).
#include <optional>
#include <string>

namespace korvane::core {

struct KVAlert {
  std::string title;
  std::string message;
  std::string defaultButton;
  std::optional<std::string> alternateButton;
  std::optional<std::string> otherButton;
};

class KVAlertPresenter {
 public:
  virtual ~KVAlertPresenter() = default;

  // Brings the program to the front, shows the alert and returns the chosen
  // button's result. Called on the main thread.
  virtual int runModal(const KVAlert& alert) = 0;
};

}  // namespace korvane::core
