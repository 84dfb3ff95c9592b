#pragma once
// A desktop may have no tray (GNOME without a tray extension), or get one
// after the monitor started. The monitor watches and scans either way; when
// no tray is there it says once, in a notification, how to reach it, and
// looks again every few seconds. A tray of the kind the icon can still use
// (XEmbed) gets the icon at once. A StatusNotifierItem host that appears
// later cannot be used by a tray icon made before it (the toolkit chooses its
// kind of tray once per process), so the monitor restarts itself to show its
// icon there, but not while its infected list holds rows, which a restart
// would lose: it looks again until the list is cleared.
#include <chrono>
#include <functional>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

enum class TrayKind {
  None,          // no tray at all
  Usable,        // the icon shows there now
  AfterRestart,  // a tray the icon can show in only from the next start
};

enum class TrayRestart {
  Restarting,
  NotWhileListed,    // the infected list holds rows
  AlreadyRestarted,  // this process was started for a tray it still cannot use
};

class TrayPresence {
 public:
  static constexpr std::chrono::milliseconds kLookAgainEvery{5000};

  struct Hooks {
    std::function<TrayKind()> tray;
    std::function<void()> showIcon;  // (again) shows the icon in the tray there is now
    std::function<void(const std::string& message)> notify;
    // Restarts the monitor when nothing would be lost, and answers how it went.
    std::function<TrayRestart()> restartToUseTray;
  };

  TrayPresence(RunLoop& loop, Hooks hooks);
  ~TrayPresence();
  TrayPresence(const TrayPresence&) = delete;
  TrayPresence& operator=(const TrayPresence&) = delete;

  void start();
  bool waitingForTray() const { return timer_ != 0; }

 private:
  void lookAgain();
  void stopLooking();

  RunLoop& loop_;
  Hooks hooks_;
  RunLoop::TimerId timer_ = 0;
  bool told_ = false;
  bool toldRestartRefused_ = false;
};

}  // namespace korvane::monitor
