// A small program the desktop tests start as a second (or first) process:
//   desktop_probe instance SERVICE [ARGS...]  single-instance client or owner, with a
//                                             QApplication as the programs have
//   desktop_probe post NAME SENDER            posts one distributed notification
//   desktop_probe observe NAME                prints the first post of NAME, then exits
//   desktop_probe services                    uses every session-bus service once and
//                                             says how each answered (run without a bus)
// Paths are printed percent-encoded so any bytes survive.
#include "desktop/DBusDistributedNotifications.h"
#include "desktop/FreedesktopNotifications.h"
#include "desktop/LauncherEntryIcon.h"
#include "desktop/LogindSessionEvents.h"
#include "desktop/SingleInstance.h"
#include "platform/base/SystemLog.h"
#include "platform/fs/UriEncoding.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace korvane;

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "instance") == 0) {
    auto operands = desktop::LaunchRequest::takeOperands(argc, argv);
    QApplication app(argc, argv);
    auto request = desktop::LaunchRequest::fromArguments(argc - 2, argv + 2, operands);
    desktop::SingleInstance instance(argv[2]);
    desktop::SingleInstance::Handlers handlers;
    handlers.onUrl = [](const std::string& url) { say("url " + url); };
    handlers.onFiles = [](const std::vector<std::string>& files) {
      say("files " + std::to_string(files.size()));
      for (const auto& file : files) say("file " + fs::percentEncodePath(file));
    };
    handlers.onActivate = [] { say("activate"); };
    if (!instance.claim(handlers)) {
      bool ok = instance.handOff(request);
      say(ok ? "handed off" : "hand-off failed");
      return ok ? 0 : 1;
    }
    say("primary");
    return app.exec();
  }
  if (argc == 2 && std::strcmp(argv[1], "services") == 0) {
    QApplication app(argc, argv);
    systemlog::setSink([](std::string_view line) { say("log " + std::string(line)); });
    desktop::FreedesktopNotifications notifications({});
    notifications.post({std::string("Title"), "message", true, [] {}});
    desktop::DBusDistributedNotifications center;
    center.observe(desktop::notification_names::kSentryHasQuit, [](const std::string&, const std::string&) {});
    say(std::string("post ") +
        (center.post(desktop::notification_names::kSentryHasQuit, "probe") ? "sent" : "refused"));
    desktop::SingleInstance instance("org.korvane.Korvane");
    say(std::string("claim ") + (instance.claim({}) ? "ours" : "taken"));
    desktop::LauncherEntryIcon icon;
    icon.setBadgeCount(3);
    icon.setProgress(0.5);
    desktop::LogindSessionEvents session({}, QDBusConnection::sessionBus());
    say(std::string("logind ") + (session.start() ? "asked" : "unreachable"));
    QTimer::singleShot(200, &app, &QCoreApplication::quit);
    app.exec();
    say("done");
    return 0;
  }
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "post") == 0) {
    desktop::DBusDistributedNotifications center;
    return center.post(argv[2], argv[3]) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "observe") == 0) {
    desktop::DBusDistributedNotifications center;
    center.observe(argv[2], [](const std::string& name, const std::string& sender) {
      say("got " + name + " " + sender);
      QCoreApplication::exit(0);
    });
    say("ready");
    return app.exec();
  }
  std::fputs("usage: desktop_probe instance SERVICE [ARGS...] | post NAME SENDER | observe NAME | services\n", stderr);
  return 2;
}
