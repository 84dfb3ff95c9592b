#pragma once
// The contents of a modal question to the user: a title, a message and up to
// three buttons, whose results are 1 (default), 0 (alternate) and -1 (other).
#include <optional>
#include <string>

namespace korvane::core {

struct KVAlert {
  std::string title;
  std::string message;
  std::string defaultButton;
  std::optional<std::string> alternateButton;
  std::optional<std::string> otherButton;
  // The answer that changes nothing, which Escape and closing the alert give.
  // Unset: the alternate button, else the other one, else the default one; a
  // question whose default is the cautious "No" sets it.
  std::optional<int> safeResult = std::nullopt;

  int safeAnswer() const {
    if (safeResult) return *safeResult;
    if (alternateButton) return 0;
    if (otherButton) return -1;
    return 1;
  }
};

}  // namespace korvane::core
