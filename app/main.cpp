// korvane: the main application.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "app/AppComposition.h"
#include "app/AppVersion.h"
#include "app/logic/startup/CommandLine.h"
#include "app/logic/startup/UpgradeWatch.h"
#include "desktop/LaunchRequest.h"
#include "desktop/SingleInstance.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Resources.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

using namespace korvane;

namespace {

// Qt would abort with several lines of its own when no display can be reached.
bool displayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A platform named explicitly is left to Qt, as some, such as offscreen, need no display. An
  // empty variable counts as unset.
  if (platform != nullptr && *platform != '\0') return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char** argv) {
  systemlog::setProgramName("korvane");
  strings::setProgramTable("korvane");
  // Read before any window or hand-over: "--help" never becomes a file to scan.
  const app::CommandLine commandLine = app::CommandLine::read(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (commandLine.action) {
    case app::CommandLine::Action::Help: std::fputs(strings::text("USAGE").c_str(), stdout); return 0;
    case app::CommandLine::Action::Version:
      std::printf("korvane %s (build %lld)\n", app::version::kShortVersion, app::version::kBuildNumber);
      return 0;
    case app::CommandLine::Action::Error:
      std::fprintf(stderr, "%s\n", commandLine.error.c_str());
      return app::CommandLine::kUsageErrorStatus;
    case app::CommandLine::Action::Run: break;
  }
  if (!displayAvailable()) {
    std::fputs("korvane: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
    return 1;
  }

  const std::vector<std::string> operands = desktop::LaunchRequest::takeOperands(argc, argv);
  std::vector<std::string> originalArguments(argv, argv + argc);
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("korvane"));
  application.setApplicationDisplayName(QStringLiteral("Korvane"));
  application.setDesktopFileName(QStringLiteral("org.korvane.Korvane"));
  // The standard icon, which a scan draws its progress over: the theme's, else the one shipped.
  application.setWindowIcon(
      QIcon::fromTheme(QStringLiteral("org.korvane.Korvane"),
                       QIcon(QString::fromStdString(resources::folder() + "/icons/app/org.korvane.Korvane.svg"))));
  application.setQuitOnLastWindowClosed(false);  // the controller decides when the program ends
  const desktop::LaunchRequest request = desktop::LaunchRequest::fromArguments(argc, argv, operands);
  const bool altHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);

  int status = 0;
  bool relaunch = false;
  {
    auto instance = std::make_unique<desktop::SingleInstance>(identifiers::kApp);
    std::unique_ptr<app::AppComposition> composition;
    desktop::SingleInstance::Handlers handlers;
    handlers.onUrl = [&](const std::string& url) {
      if (composition) composition->handOver({{url}, {}});
    };
    handlers.onFiles = [&](const std::vector<std::string>& files) {
      if (composition) composition->handOver({{}, files});
    };
    handlers.onActivate = [&] {
      if (composition) composition->bringForward();
    };
    if (!instance->claim(handlers)) return instance->handOff(request) ? 0 : 1;

    app::AppComposition::Options options;
    options.buildNumber = app::version::kBuildNumber;
    options.shortVersion = app::version::kShortVersion;
    composition = std::make_unique<app::AppComposition>(options);
    composition->launch(request, altHeld);
    status = application.exec();
    relaunch = composition->relaunchRequested();
    composition.reset();
  }
  if (relaunch) {
    // Started afresh without the URLs and files of this start, which were handled.
    // The file at our path, which an upgrade may have replaced since we started.
    const std::string program = app::UpgradeWatch::currentExecutable();
    std::vector<char*> arguments{const_cast<char*>(originalArguments.front().c_str()), nullptr};
    ::execv(program.c_str(), arguments.data());
    std::perror("korvane: cannot start again");
    return 1;
  }
  return status;
}
