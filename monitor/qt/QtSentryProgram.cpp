/*
 * Carries out what the monitor's logic asks of its process: a deferred exit, the start of the
 * relaunch helper, and a bus query that answers false on failure.
 */
#include "monitor/qt/QtSentryProgram.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <unistd.h>

#include "desktop/ProgramRunner.h"
#include "platform/base/Resources.h"
#include "platform/base/SystemLog.h"

namespace korvane::monitor {

void QtSentryProgram::terminate() {
  // Posted to the event loop, so the caller returns first; exit() has no effect before the loop
  // runs.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

std::string QtSentryProgram::relauncherPath() { return resources::helperProgram("korvane-relaunch"); }

bool QtSentryProgram::startRelauncher() {
  desktop::ProgramOptions options;
  options.searchPath = false;
  options.newSession = true;  // it outlives us
  // The process id is ours: the helper waits for it to end before starting the path again.
  const auto failure = desktop::ProgramRunner::start(
      relauncherPath(), {resources::executablePath(), std::to_string(getpid())}, {}, nullptr, options);
  if (failure) systemlog::write("Cannot start the relaunch helper: " + *failure);
  return !failure;
}

bool QtSentryProgram::busNameHasOwner(const std::string& name) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  // An error reply yields a default value, false.
  return bus.interface()->isServiceRegistered(QString::fromStdString(name)).value();
}

}  // namespace korvane::monitor
