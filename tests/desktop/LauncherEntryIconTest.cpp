#include "desktop/LauncherEntryIcon.h"

#include "tests/desktop/QtTestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QIcon>
#include <QImage>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// A dock's side of the protocol: listens for Update from anyone.
class DockListener : public QObject {
  Q_OBJECT
 public:
  DockListener() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "dock")) {
    bus_.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                 SLOT(onUpdate(QString, QVariantMap)));
    // Qt sends the match rule without waiting; a round trip on the same
    // connection answers only once the bus has taken it.
    bus_.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetId"),
              QDBus::Block, 5000);
  }
  ~DockListener() override { QDBusConnection::disconnectFromBus("dock"); }
  QList<std::pair<QString, QVariantMap>> updates;

 public slots:
  void onUpdate(const QString& uri, const QVariantMap& properties) { updates.append({uri, properties}); }

 private:
  QDBusConnection bus_;
};

}  // namespace

TEST(LauncherEntryIcon, CountAndProgressReachTheDock) {
  test::qtApp();
  DockListener dock;
  desktop::LauncherEntryIcon icon;
  icon.setBadgeCount(3);
  icon.setProgress(0.25);
  icon.setProgress(7.0);
  icon.setBadgeCount(std::nullopt);
  icon.setProgress(std::nullopt);
  ASSERT_TRUE(test::spinUntil([&] { return dock.updates.size() == 5; }));
  for (const auto& update : dock.updates) EXPECT_EQ(update.first, "application://org.korvane.Korvane.desktop");
  EXPECT_EQ(dock.updates[0].second.value("count").toLongLong(), 3);
  EXPECT_TRUE(dock.updates[0].second.value("count-visible").toBool());
  EXPECT_FALSE(dock.updates[0].second.value("progress-visible").toBool());
  EXPECT_DOUBLE_EQ(dock.updates[1].second.value("progress").toDouble(), 0.25);
  EXPECT_TRUE(dock.updates[1].second.value("progress-visible").toBool());
  EXPECT_DOUBLE_EQ(dock.updates[2].second.value("progress").toDouble(), 1.0);  // clamped
  EXPECT_FALSE(dock.updates[3].second.value("count-visible").toBool());
  EXPECT_TRUE(dock.updates[3].second.value("progress-visible").toBool());
  EXPECT_FALSE(dock.updates[4].second.value("progress-visible").toBool());
}

TEST(LauncherEntryIcon, DrawnImageBecomesTheWindowIcon) {
  test::qtApp();
  desktop::LauncherEntryIcon icon;
  QImage image(128, 128, QImage::Format_ARGB32);
  image.fill(Qt::red);
  icon.setIconImage(image);
  QImage shown = QApplication::windowIcon().pixmap(128, 128).toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.pixelColor(64, 64), QColor(Qt::red));
}

#include "LauncherEntryIconTest.moc"
