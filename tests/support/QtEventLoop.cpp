/*
 * Every wait here comes down to spinUntil, which alternates short passes of Qt's event loop with a
 * check of the condition. The other waits only supply a condition: a deadline, a queued call or a
 * timer that sets a flag.
 */
#include "tests/support/QtEventLoop.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <memory>

namespace korvane::test {

QApplication& qtApp() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "korvane-desktop-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  qtApp();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

void spinFor(std::chrono::milliseconds time) {
  auto deadline = std::chrono::steady_clock::now() + time;
  // The extra second makes the condition, not the limit, end the wait.
  spinUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, time + std::chrono::seconds(1));
}

bool spinUntilPostedEventsRan(std::chrono::milliseconds limit) {
  // The flag is shared so that a call delivered after a timeout still writes to live memory.
  auto reached = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(&qtApp(), [reached] { *reached = true; }, Qt::QueuedConnection);
  return spinUntil([reached] { return *reached; }, limit);
}

bool spinPastTimersDueWithin(std::chrono::milliseconds delay) {
  auto fired = std::make_shared<bool>(false);
  QTimer::singleShot(delay, &qtApp(), [fired] { *fired = true; });
  return spinUntil([fired] { return *fired; }, delay + std::chrono::seconds(10));
}

}  // namespace korvane::test
