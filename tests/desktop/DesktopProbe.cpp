// A small program the desktop tests start as a second (or first) process:
//   desktop_probe instance SERVICE [ARGS...]  single-instance client or owner, with a
//                                             QApplication as the programs have
//   desktop_probe post NAME SENDER            posts one distributed notification
//   desktop_probe observe NAME                prints the first post of NAME, then exits
// Paths are printed percent-encoded so any bytes survive.
#include "desktop/DBusDistributedNotifications.h"
#include "desktop/SingleInstance.h"
#include "platform/fs/UriEncoding.h"

#include <QApplication>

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
  std::fputs("usage: desktop_probe instance SERVICE [ARGS...] | post NAME SENDER | observe NAME\n", stderr);
  return 2;
}
