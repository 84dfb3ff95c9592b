#pragma once
// The three rows as plain values, for terminals and status bars.
#include <optional>
#include <string>

namespace korvane::widget {

struct StatusRows {
  std::string defs;                     // row 1
  std::optional<std::string> schedule;  // row 2; none when no scan is scheduled
  std::string monitor;                  // row 3
  bool malware = false;                 // row 3 would be red

  // The rows one after another, each ending in a line break, with control
  // characters other than line feed and tab made harmless.
  std::string printed() const;
};

}  // namespace korvane::widget
