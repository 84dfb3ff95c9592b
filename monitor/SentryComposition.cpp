/*
 * Builds the monitor's objects inside one Parts structure and joins them by callbacks that hold a
 * reference to it, so a callback sees whatever has been made by the time it runs. The constructor
 * goes from the tray and its presenter to the delegate with its core, then to quarantine, its
 * clean-up, the command router and the window. Commands travel from tray or window through the
 * router to the delegate, and the window shows the delegate's detection list. start() then adds
 * tray presence, session events and signals, and activate() depends on the presence made there.
 */
#include "monitor/SentryComposition.h"

#include <pwd.h>
#include <unistd.h>

#include <QMessageBox>

#include "core/controller/KVUtils.h"
#include "desktop/DBusDistributedNotifications.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/FreedesktopNotifications.h"
#include "desktop/LogindSessionEvents.h"
#include "core/quarantine/StoredQuarantineFolder.h"
#include "desktop/QtAlerts.h"
#include "core/quarantine/QuarantineAging.h"
#include "desktop/QuarantineHost.h"
#include "desktop/QtMountEvents.h"
#include "desktop/QtRunLoop.h"
#include "desktop/QtSystemFeedback.h"
#include "desktop/TerminationSignals.h"
#include "monitor/logic/KVUtilsSentryCore.h"
#include "monitor/logic/KorvaneSentry_AppDelegate.h"
#include "monitor/logic/status/SentryCommandRouter.h"
#include "monitor/logic/status/StatusPresenter.h"
#include "monitor/logic/status/TrayPresence.h"
#include "monitor/qt/CommandMenu.h"
#include "monitor/qt/InfectedItemsWindow.h"
#include "monitor/qt/QtSentryProgram.h"
#include "monitor/qt/SentryTrayIcon.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Paths.h"
#include "platform/base/PreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "monitor/qt/SentryFeedUpdateCheck.h"
#include "platform/base/Resources.h"
#include "platform/fs/BoundedExistence.h"

namespace korvane::monitor {
namespace {

// An environment variable outlives this process image, so it can tell the relaunched monitor
// something that no member could carry over.
constexpr const char* kRestartedForTray = "KORVANE_SENTRY_RESTARTED_FOR_TRAY";

// getpwuid() returns null when the user id has no account entry, and the name is then empty. The
// name is copied into a string at once because a later call may overwrite the record.
std::string userName() {
  if (const passwd* user = getpwuid(getuid())) return user->pw_name;
  return {};
}

// about() is modal and returns once the dialog is closed. The null parent makes it a window of its
// own, so it works while the list window is hidden.
void showAbout() {
  QMessageBox::about(nullptr, localizedText("ABOUT_MENU_ITEM"),
                     QString::fromStdString(strings::format("ABOUT_TEXT", {std::string(KORVANE_VERSION)})));
}

}  // namespace

// Members are destroyed in reverse order of declaration, so the window, router and quarantine host
// go before the sentry whose parts they use, and the loop and desktop services go last. Place a
// new member after everything it refers to.
struct SentryComposition::Parts {
  desktop::QtRunLoop loop;
  desktop::QtAlerts alerts;
  desktop::FreedesktopNotifications notifications{{"Korvane Sentry", identifiers::kSentry, "org.korvane.Korvane"}};
  desktop::DBusDistributedNotifications distributed;
  desktop::DesktopWorkspace workspace;
  desktop::QtSystemFeedback feedback;
  QtSentryProgram program;
  // The tray and its presenter are made before the delegate (they are its
  // status view); their commands reach the router made after it.
  SentryCommandRouter* router = nullptr;
  KorvaneSentry_AppDelegate* delegate = nullptr;
  desktop::QtMountEvents mounts;
  fs::BoundedExistence folderChecks{std::chrono::milliseconds(500)};
  SentryFeedUpdateCheck updateCheck{KORVANE_VERSION};
  std::unique_ptr<SentryTrayIcon> tray;
  std::unique_ptr<StatusPresenter> status;
  std::unique_ptr<KorvaneSentry_AppDelegate> sentry;
  core::KVUtils* utils = nullptr;  // the sentry's
  std::unique_ptr<desktop::QuarantineHost> quarantine;
  std::unique_ptr<core::FileWorkQueue> agingWork;
  std::unique_ptr<core::QuarantineAging> aging;
  std::unique_ptr<SentryCommandRouter> commands;
  std::unique_ptr<InfectedItemsWindow> window;
  std::unique_ptr<TrayPresence> presence;
  std::unique_ptr<desktop::LogindSessionEvents> session;
  std::unique_ptr<desktop::TerminationSignals> quitOnSignal;
};

SentryComposition::SentryComposition() : parts_(std::make_unique<Parts>()) {
  // Parts stays at one address behind parts_, and the class cannot be copied, so the callbacks
  // below may keep this reference after the constructor returns.
  Parts& p = *parts_;
  // Until p.router is set, a command is dropped and Quit is the single item reported as enabled.
  // The tray and the window receive the same handler, so a command acts alike from both.
  CommandHandler handler{[&p](SentryCommand command) {
                           if (p.router) p.router->perform(command);
                         },
                         [&p](SentryCommand command) {
                           return p.router ? p.router->menuItemEnabled(command) : command == SentryCommand::Quit;
                         }};
  p.tray = std::make_unique<SentryTrayIcon>(handler, [&p](const std::string& folder) { p.workspace.openFile(folder); });
  // The presenter exists before the delegate, so the null test answers "not scanning" until
  // p.delegate is set, which includes the time the delegate's own constructor is running.
  p.status = std::make_unique<StatusPresenter>(p.loop, *p.tray,
                                               [&p] { return p.delegate != nullptr && p.delegate->core().scanning(); });

  FolderWatching::Environment watch{paths::homeFolder(), userName(), paths::privateTempFolder()};
  // Set before ports is built, because SentryPorts holds its own copy of watch and would not see a
  // later change.
  watch.fallbackTool = resources::helperProgram("korvane-treewatch");
  SentryPorts ports{p.loop, *p.status, p.alerts, p.distributed, p.workspace, p.feedback, p.program, watch};
  ports.userNotifications = &p.notifications;
  ports.mounts = &p.mounts;
  ports.updateCheck = &p.updateCheck;
  // The factory runs inside the delegate's constructor, when p.sentry and p.delegate are still
  // null. It has to work with the delegate parameter and not with those two.
  p.sentry = std::make_unique<KorvaneSentry_AppDelegate>(ports, [&p](core::KVUtilsDelegate& delegate) {
    core::KVUtils::Environment environment;
    environment.programIdentifier = identifiers::kSentry;
    environment.application = {"korvane-sentry", KORVANE_VERSION};
    environment.alerts = &p.alerts;
    environment.notifier = &p.notifications;
    // Checked before every batch: a quarantine folder on a share whose server is
    // gone must not hold the monitor's thread (it then counts as absent).
    environment.quarantineFolderExists = [&p](const std::string& folder) {
      return p.folderChecks.exists(folder).value_or(false);
    };
    auto core = std::make_unique<KVUtilsSentryCore>(std::make_unique<core::KVUtils>(delegate, p.loop, environment));
    // Borrowed from the core that the sentry owns, and set before make_unique returns. The
    // quarantine and clean-up callbacks below use it without a null test.
    p.utils = &core->utils();
    return core;
  });
  p.delegate = p.sentry.get();
  // The preference is read again at each call, so a changed folder is picked up without rebuilding
  // anything. The quarantine host and the clean-up share this function and therefore agree on the
  // folder.
  const auto quarantineFolder = [&p] {
    return core::storedQuarantineFolder(p.utils->readPreferenceForKey(keys::kQuarantineFolder));
  };
  core::QuarantineEnvironment quarantine;
  quarantine.folder = quarantineFolder;
  // An engine path of /opt/engine gives /opt/engine/bin/clamscan, and without an engine there is
  // no scanner path. It is worked out at each call, so an engine found later counts.
  quarantine.scanner = [&p]() -> std::optional<std::string> {
    const auto engine = std::as_const(*p.utils).enginePath();
    return engine ? std::optional<std::string>(*engine + "/bin/clamscan") : std::nullopt;
  };
  quarantine.alerts = &p.alerts;
  p.quarantine = std::make_unique<desktop::QuarantineHost>(p.loop, std::move(quarantine), &p.workspace,
                                                           p.sentry->detections().actions());
  p.quarantine->start();
  // The daily clean-up of long-held items is the monitor's, which runs all day.
  p.agingWork = std::make_unique<core::FileWorkQueue>(&p.loop);
  core::QuarantineAging::Environment aging;
  aging.preference = [&p](const std::string& key) { return p.utils->readPreferenceForKey(key); };
  aging.folder = quarantineFolder;
  // The runner belongs to agingWork, which is why that queue is made first and declared ahead of
  // aging in Parts.
  aging.runWork = p.agingWork->runner();
  p.aging = std::make_unique<core::QuarantineAging>(p.loop, std::move(aging));
  p.aging->start();
  p.commands = std::make_unique<SentryCommandRouter>(*p.sentry, p.feedback, showAbout,
                                                     [&p] { p.quarantine->showWindow(); });
  p.router = p.commands.get();

  // The toolbar callback uses p.router without a test, so the window has to be made after the
  // router is set.
  InfectedItemsWindow::Handlers window{handler,
                                       [&p](SentryCommand command) { return p.router->toolbarItemEnabled(command); },
                                       [&p] { p.sentry->quit(QuitSender::Shortcut); }};
  p.window = std::make_unique<InfectedItemsWindow>(p.sentry->detections().list(), window);
  p.sentry->detections().setView(p.window.get());
  p.tray->stateChanged();
}

SentryComposition::~SentryComposition() {
  Parts& p = *parts_;
  // The window is destroyed before the sentry, so the detections must let go of it first or they
  // would keep a pointer to a window that is gone.
  if (p.sentry) p.sentry->detections().setView(nullptr);
}

void SentryComposition::start() {
  Parts& p = *parts_;
  p.presence = std::make_unique<TrayPresence>(
      p.loop, TrayPresence::Hooks{&SentryTrayIcon::trayKind, [&p] { p.tray->show(); },
                                  [&p](const std::string& message) {
                                    desktop::UserNotification notification;
                                    notification.message = message;
                                    notification.onClick = [&p] { p.window->showAndActivate(); };
                                    p.notifications.post(std::move(notification));
                                  },
                                  [&p] {
                                    // A restart would lose the listed detections; and one restart
                                    // for a tray is enough (a toolkit that still cannot use it
                                    // would otherwise restart us every few seconds).
                                    if (qEnvironmentVariableIsSet(kRestartedForTray))
                                      return TrayRestart::AlreadyRestarted;
                                    if (!p.sentry->detections().list().empty()) return TrayRestart::NotWhileListed;
                                    // This has to come before restartSentry(), since the new
                                    // process takes its environment when it is launched. With the
                                    // variable unset and the list empty the answer is Restarting;
                                    // the relaunched monitor finds it set and answers
                                    // AlreadyRestarted.
                                    qputenv(kRestartedForTray, "1");  // the relaunched monitor inherits it
                                    p.sentry->lifecycle().restartSentry();
                                    return TrayRestart::Restarting;
                                  }});
  p.presence->start();
  p.sentry->applicationDidFinishLaunching();
  // Session events and signals are connected after launch, so no sleep, session switch or quit
  // signal reaches the lifecycle through them before applicationDidFinishLaunching() has run.
  p.session = std::make_unique<desktop::LogindSessionEvents>(p.sentry->sessionEventHandlers());
  p.session->start();
  p.quitOnSignal = std::make_unique<desktop::TerminationSignals>([&p] { p.sentry->quit(QuitSender::Signal); });
}

void SentryComposition::activate() {
  // The main application starts the monitor again after each save of its preferences: with
  // the icon in a tray that is only a hand-shake; without one it is the way to our window.
  Parts& p = *parts_;
  // Before start() there is no presence, and the call does nothing.
  if (p.presence && p.presence->waitingForTray()) p.window->showAndActivate();
}

}  // namespace korvane::monitor
