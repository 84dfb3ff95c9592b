#pragma once
// Carries out the menus' and the toolbar's commands on the monitor's delegate
// and answers whether each is enabled (SentryMenus, InfectedToolbar), from
// the monitor's state gathered at that moment. The tray icon and the
// infected-items window both go through it.
#include <functional>

#include "desktop/ports/SystemFeedback.h"
#include "monitor/logic/status/SentryMenus.h"

namespace korvane::monitor {

class KorvaneSentry_AppDelegate;

class SentryCommandRouter {
 public:
  // about: shows the about panel (the program's own window); quarantine the Quarantine window.
  SentryCommandRouter(KorvaneSentry_AppDelegate& sentry, desktop::SystemFeedback& feedback, std::function<void()> about,
                      std::function<void()> quarantine = {});

  void perform(SentryCommand command);
  bool menuItemEnabled(SentryCommand command);
  bool toolbarItemEnabled(SentryCommand command);

  MenuState menuState();

 private:
  // A rule that fails is logged and answered by three beeps; the item is then enabled.
  bool guarded(const char* operation, const std::function<bool()>& rule);

  KorvaneSentry_AppDelegate& sentry_;
  desktop::SystemFeedback& feedback_;
  std::function<void()> about_;
  std::function<void()> quarantine_;
};

}  // namespace korvane::monitor
