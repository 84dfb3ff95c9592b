// Which tray the icon can use, on a private session bus: none there, then a
// StatusNotifierItem host that registers after the icon was made (usable only
// from the next start, as the toolkit picks its kind of tray once).
#include "monitor/qt/SentryTrayIcon.h"

#include "tests/support/QtEventLoop.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;

namespace {

class StandInWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
 public:
  bool hostRegistered() const { return host; }
  std::atomic<bool> host{false};
};

}  // namespace

TEST(TrayKind, AStatusNotifierHostThatComesLaterIsForTheNextStart) {
  test::qtApp();
  SentryTrayIcon tray({}, {});
  tray.show();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray offscreen";
  EXPECT_EQ(SentryTrayIcon::trayKind(), TrayKind::None);

  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"));
  // Served on a thread of its own: our blocking question waits on the main thread.
  QThread serving;
  StandInWatcher watcher;
  watcher.moveToThread(&serving);
  serving.start();
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                 QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
  EXPECT_EQ(SentryTrayIcon::trayKind(), TrayKind::None) << "a watcher without a host shows nothing";
  watcher.host = true;
  EXPECT_EQ(SentryTrayIcon::trayKind(), TrayKind::AfterRestart);
  bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  EXPECT_EQ(SentryTrayIcon::trayKind(), TrayKind::None);
  bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
  serving.quit();
  serving.wait();
}

#include "TrayKindTest.moc"
