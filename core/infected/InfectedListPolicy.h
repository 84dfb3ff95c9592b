#pragma once
// Where the two programs' infected lists differ. The rules are one piece of
// code; each program hands it its own policy.
namespace korvane::core {

struct InfectedListPolicy {
  bool consoleMessages = true;  // failures are explained in the program's console
  bool tagFiles = true;         // detections are marked with the infection tag
  bool badge = true;            // the program shows the count as an icon badge

  static constexpr InfectedListPolicy mainApplication() { return {}; }
  static constexpr InfectedListPolicy monitor() {
    return {.consoleMessages = false, .tagFiles = false, .badge = false};
  }
};

}  // namespace korvane::core
