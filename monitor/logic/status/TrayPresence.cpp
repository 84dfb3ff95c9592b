#include "monitor/logic/status/TrayPresence.h"

#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

TrayPresence::TrayPresence(RunLoop& loop, Hooks hooks) : loop_(loop), hooks_(std::move(hooks)) {}

TrayPresence::~TrayPresence() {
  if (timer_ != 0) loop_.cancel(timer_);
}

void TrayPresence::start() {
  hooks_.showIcon();
  if (hooks_.trayAvailable()) return;
  if (!told_) {
    told_ = true;
    systemlog::write("No system tray: Korvane Sentry keeps watching without an icon");
    hooks_.notify(strings::text("NO_TRAY_MESSAGE"));
  }
  if (timer_ == 0) timer_ = loop_.startRepeatingTimer(kLookAgainEvery, [this] { lookAgain(); });
}

void TrayPresence::lookAgain() {
  if (!hooks_.trayAvailable()) return;
  loop_.cancel(timer_);
  timer_ = 0;
  systemlog::write("A system tray appeared: showing the icon");
  hooks_.showIcon();
}

}  // namespace korvane::monitor
