#pragma once
// A desktop may have no tray (GNOME without a tray extension), or get one
// after the monitor started. The monitor watches and scans either way; when
// no tray is there it says once, in a notification, how to reach it, and
// looks again every few seconds so the icon is shown the moment a tray comes.
#include <chrono>
#include <functional>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class TrayPresence {
 public:
  static constexpr std::chrono::milliseconds kLookAgainEvery{5000};

  struct Hooks {
    std::function<bool()> trayAvailable;
    std::function<void()> showIcon;  // (again) shows the icon in the tray there is now
    std::function<void(const std::string& message)> notify;
  };

  TrayPresence(RunLoop& loop, Hooks hooks);
  ~TrayPresence();
  TrayPresence(const TrayPresence&) = delete;
  TrayPresence& operator=(const TrayPresence&) = delete;

  void start();
  bool waitingForTray() const { return timer_ != 0; }

 private:
  void lookAgain();

  RunLoop& loop_;
  Hooks hooks_;
  RunLoop::TimerId timer_ = 0;
  bool told_ = false;
};

}  // namespace korvane::monitor
