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
};

}  // namespace korvane::core
