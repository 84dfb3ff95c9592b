#pragma once
#include <string>

#include "runner/DesktopActions.h"

namespace korvane::runner {

// xdg-open (found on PATH, run by argument vector) and the freedesktop "bell"
// sound event through libcanberra, which does nothing without a sound server.
class FreedesktopActions : public DesktopActions {
 public:
  bool openWithDefaultApplication(const std::string& path) override;
  void alertSound() override;
};

}  // namespace korvane::runner
