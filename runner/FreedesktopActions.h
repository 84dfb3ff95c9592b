#pragma once
#include <string>

#include "runner/DesktopActions.h"
#include "runner/ProgramLauncher.h"

namespace korvane::runner {

// xdg-open (found on PATH, run by argument vector) and the freedesktop "bell"
// sound event through libcanberra, which does nothing without a sound server.
class FreedesktopActions : public DesktopActions {
 public:
  explicit FreedesktopActions(ProgramLauncher& launcher) : launcher_(launcher) {}
  bool openWithDefaultApplication(const std::string& path) override;
  void alertSound() override;

 private:
  ProgramLauncher& launcher_;
};

}  // namespace korvane::runner
