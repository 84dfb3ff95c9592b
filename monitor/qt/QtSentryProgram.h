#pragma once
// SentryProgram for the Qt program: quitting ends Qt's event loop, the relaunch
// helper is libexec/korvane/korvane-relaunch beside our executable's folder,
// and bus names are asked of the session bus.
#include <string>

#include "monitor/logic/lifecycle/SentryProgram.h"

namespace korvane::monitor {

class QtSentryProgram final : public SentryProgram {
 public:
  void terminate() override;
  bool startRelauncher() override;
  bool busNameHasOwner(const std::string& name) override;

  // Where the relaunch helper is: ../libexec/korvane/korvane-relaunch from our executable's folder.
  static std::string relauncherPath();
};

}  // namespace korvane::monitor
