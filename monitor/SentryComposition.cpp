#include "monitor/SentryComposition.h"

#include <pwd.h>
#include <unistd.h>

#include "core/controller/KVUtils.h"
#include "desktop/DBusDistributedNotifications.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/FreedesktopNotifications.h"
#include "desktop/LogindSessionEvents.h"
#include "desktop/QtAlerts.h"
#include "desktop/QtRunLoop.h"
#include "desktop/QtSystemFeedback.h"
#include "monitor/logic/KVUtilsSentryCore.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "monitor/qt/QtSentryProgram.h"
#include "desktop/TerminationSignals.h"
#include "monitor/qt/SentryTrayIcon.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"

namespace korvane::monitor {
namespace {

std::string userName() {
  if (const passwd* user = getpwuid(getuid())) return user->pw_name;
  return {};
}

// The tray icon is made before the delegate (it is the delegate's status
// view) but its commands reach the delegate made after it.
struct LateDelegate {
  KorvaneSentry_AppDelegate* sentry = nullptr;
  template <class Call>
  std::function<void()> call(Call c) {
    return [this, c] {
      if (sentry) c(*sentry);
    };
  }
};

}  // namespace

struct SentryComposition::Parts {
  desktop::QtRunLoop loop;
  desktop::QtAlerts alerts;
  desktop::FreedesktopNotifications notifications{{"Korvane Sentry", identifiers::kSentry, "org.korvane.Korvane"}};
  desktop::DBusDistributedNotifications distributed;
  desktop::DesktopWorkspace workspace;
  desktop::QtSystemFeedback feedback;
  QtSentryProgram program;
  LateDelegate late;
  std::unique_ptr<SentryTrayIcon> tray;
  std::unique_ptr<KorvaneSentry_AppDelegate> sentry;
  std::unique_ptr<desktop::LogindSessionEvents> session;
  std::unique_ptr<desktop::TerminationSignals> quitOnSignal;
};

SentryComposition::SentryComposition() : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  LateDelegate& late = p.late;
  SentryTrayIcon::Commands commands{late.call([](auto& s) { s.startWatching(); }),
                                    late.call([](auto& s) { s.stopWatching(); }),
                                    late.call([](auto& s) { s.restartWatching(); }),
                                    late.call([](auto& s) { s.updateDefs(); }),
                                    late.call([](auto& s) { s.abortScans(); }),
                                    late.call([](auto& s) { s.addRemoveFolders(); }),
                                    late.call([](auto& s) { s.launchKorvane(); }),
                                    late.call([](auto& s) { s.quit(QuitSender::Menu); }),
                                    [&p](const std::string& folder) { p.workspace.openFile(folder); },
                                    [&late] { return late.sentry != nullptr && late.sentry->core().scanning(); },
                                    [&late] { return late.sentry != nullptr && late.sentry->core().updating(); }};
  p.tray = std::make_unique<SentryTrayIcon>(std::move(commands));

  FolderWatching::Environment watch{paths::homeFolder(), userName(), paths::privateTempFolder()};
  SentryPorts ports{p.loop, *p.tray, p.alerts, p.distributed, p.workspace, p.feedback, p.program, watch};
  p.sentry = std::make_unique<KorvaneSentry_AppDelegate>(ports, [&p](core::KVUtilsDelegate& delegate) {
    core::KVUtils::Environment environment;
    environment.programIdentifier = identifiers::kSentry;
    environment.application = {"korvane-sentry", KORVANE_VERSION};
    environment.alerts = &p.alerts;
    environment.notifier = &p.notifications;
    return std::make_unique<KVUtilsSentryCore>(std::make_unique<core::KVUtils>(delegate, p.loop, environment));
  });
  late.sentry = p.sentry.get();
  p.tray->follow(p.sentry->state());
}

SentryComposition::~SentryComposition() = default;

void SentryComposition::start() {
  Parts& p = *parts_;
  p.tray->show();
  p.sentry->applicationDidFinishLaunching();
  p.session = std::make_unique<desktop::LogindSessionEvents>(p.sentry->sessionEventHandlers());
  p.session->start();
  p.quitOnSignal = std::make_unique<desktop::TerminationSignals>([&p] { p.sentry->quit(QuitSender::Signal); });
}

}  // namespace korvane::monitor
