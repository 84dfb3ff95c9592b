// korvane-sentry: the tray monitor. One instance per session; a second start
// only brings the running one forward.
#include <QApplication>

#include "desktop/SingleInstance.h"
#include "monitor/SentryComposition.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/base/SystemLog.h"

using namespace korvane;

int main(int argc, char** argv) {
  systemlog::setProgramName("korvane-sentry");
  strings::setProgramTable("korvane-sentry");

  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("korvane-sentry"));
  application.setApplicationDisplayName(QStringLiteral("Korvane Sentry"));
  application.setDesktopFileName(QStringLiteral("org.korvane.Korvane.Korvane-Sentry"));
  application.setQuitOnLastWindowClosed(false);  // no main window: alerts come and go

  monitor::SentryComposition* running = nullptr;
  desktop::SingleInstance instance(identifiers::kSentry);
  if (!instance.claim({{}, {}, [&running] {
        if (running) running->activate();
      }}))
    return instance.activateRunning() ? 0 : 1;

  monitor::SentryComposition sentry;
  running = &sentry;
  sentry.start();
  return application.exec();
}
