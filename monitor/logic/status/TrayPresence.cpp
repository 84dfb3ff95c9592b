/*
 * start() tries the icon once and, if the tray is not usable, starts a repeating timer whose
 * lookAgain() runs until the icon is shown, a restart is under way or a restart is known not to
 * help. A nonzero timer_ is what marks the waiting.
 */
#include "monitor/logic/status/TrayPresence.h"

#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

TrayPresence::TrayPresence(RunLoop& loop, Hooks hooks) : loop_(loop), hooks_(std::move(hooks)) {}

// The timer's callback holds this, so it must be cancelled before the object goes.
TrayPresence::~TrayPresence() { stopLooking(); }

void TrayPresence::start() {
  hooks_.showIcon();
  if (hooks_.tray() == TrayKind::Usable) return;
  if (!told_) {
    told_ = true;
    systemlog::write("No system tray: Korvane Sentry runs without an icon");
    hooks_.notify(strings::text("NO_TRAY_MESSAGE"));
  }
  // Without the test a second start() would overwrite the first timer's id, and that timer could
  // no longer be cancelled.
  if (timer_ == 0) timer_ = loop_.startRepeatingTimer(kLookAgainEvery, [this] { lookAgain(); });
}

void TrayPresence::stopLooking() {
  if (timer_ != 0) loop_.cancel(timer_);
  timer_ = 0;
}

void TrayPresence::lookAgain() {
  switch (hooks_.tray()) {
    case TrayKind::None: return;
    case TrayKind::Usable:
      stopLooking();
      systemlog::write("A system tray appeared: showing the icon");
      hooks_.showIcon();
      return;
    case TrayKind::AfterRestart: {
      // Without a restart hook the answer counts as final, so the looking ends.
      const TrayRestart answer = hooks_.restartToUseTray ? hooks_.restartToUseTray() : TrayRestart::AlreadyRestarted;
      if (answer == TrayRestart::Restarting) {
        stopLooking();
        systemlog::write("A system tray appeared: restarting to show the icon there");
      } else if (answer == TrayRestart::AlreadyRestarted) {
        stopLooking();
        systemlog::write("A system tray appeared, but the icon cannot show there even after a restart");
      } else if (!toldRestartRefused_) {
        toldRestartRefused_ = true;  // asked again at each look until the list is empty
        systemlog::write("A system tray appeared: the icon shows there once the infected list is cleared");
      }
      return;
    }
  }
}

}  // namespace korvane::monitor
