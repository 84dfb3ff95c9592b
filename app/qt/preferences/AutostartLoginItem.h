#pragma once
// The monitor's login item as the XDG autostart entry naming the monitor
// beside our own executable.
#include <string>

#include "app/logic/preferences/LoginItem.h"

namespace korvane::app {

class AutostartLoginItem final : public LoginItem {
 public:
  // sentryExecutable: absolute; empty means korvane-sentry beside this program.
  explicit AutostartLoginItem(std::string sentryExecutable = {});

  std::optional<std::string> add() override;
  std::optional<std::string> remove() override;

 private:
  std::string sentryExecutable_;
};

}  // namespace korvane::app
