#pragma once
// What freshclam is doing, as a short phrase for the status line ("checking
// for new definitions", "downloading daily"), from one line it printed. Its
// raw lines ("-> Trying again in 5 secs...") never reach the status line.
#include <optional>
#include <string>
#include <string_view>

namespace korvane::core {

class FreshclamProgress {
 public:
  // The phrase for line; none when the line changes nothing (the last phrase stays).
  static std::optional<std::string> phraseFor(std::string_view line);
  // "Updating the definitions: 42% · downloading daily" for the status line.
  static std::string statusLine(double percent, const std::string& phrase);
};

}  // namespace korvane::core
