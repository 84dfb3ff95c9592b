// The tray's scan animation as the monitor runs it: StatusPresenter on Qt's
// event loop stepping SentryTrayIcon through its nine cached frames every
// 0.125 s, for 20 s, with the processor time this process used. Goal: under
// 1 % of one core. Run under a virtual X server for the xcb tray code path
// (xvfb-run -a dbus-run-session -- bench_tray_animation); offscreen otherwise.
#include <QApplication>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "desktop/QtRunLoop.h"
#include "monitor/logic/status/StatusPresenter.h"
#include "monitor/qt/SentryTrayIcon.h"

using namespace korvane;
using namespace korvane::monitor;
using Clock = std::chrono::steady_clock;

namespace {

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kSeconds = 20;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  desktop::QtRunLoop loop;
  SentryTrayIcon tray({}, {});
  tray.show();
  StatusPresenter status(loop, tray, [] { return true; });
  QApplication::processEvents();

  const double processorBefore = processorSeconds();
  const auto start = Clock::now();
  status.setAnimation(Animation::Scanning);
  QTimer::singleShot(kSeconds * 1000, &app, [] { QCoreApplication::quit(); });
  app.exec();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double processor = processorSeconds() - processorBefore;

  const double share = 100.0 * processor / wall;
  std::printf("animation for %.1f s (%s): %.3f s of processor time, %.2f %% of one core; %zu picture set(s) drawn\n",
              wall, qPrintable(QGuiApplication::platformName()), processor, share, tray.art().drawnSets());
  const bool met = share < 1.0 && tray.art().drawnSets() == 1;
  std::printf("goal (under 1 %% of one core, frames drawn once): %s\n", met ? "met" : "NOT met");
  return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
