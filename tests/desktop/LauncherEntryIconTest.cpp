/*
 * Checks what a dock is told and what the window icon looks like as badge counts and progress
 * change. The first test sends updates over the session bus to a listener on a connection of its
 * own, then compares the recorded property maps in arrival order. The second draws progress over a
 * plain red icon and reads single pixels back from the application's window icon. The listener has
 * to exist before the first setter call, since a bus signal is not kept for those who subscribe
 * later.
 */
#include "desktop/LauncherEntryIcon.h"

#include "tests/support/QtEventLoop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// A dock's side of the protocol: listens for Update from anyone.
class DockListener : public QObject {
  Q_OBJECT
 public:
  // The name makes this a connection apart from sessionBus(), so updates really travel through the
  // bus.
  DockListener() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "dock")) {
    bus_.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                 SLOT(onUpdate(QString, QVariantMap)));
    // Qt sends the match rule without waiting; a round trip on the same
    // connection answers only once the bus has taken it.
    bus_.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetId"),
              QDBus::Block, 5000);
  }
  // Qt keeps a named connection open until it is disconnected by that name; destroying bus_ alone
  // would not close it. The name must stay the same as in the constructor.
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
  // Five setter calls give five updates, so updates[n] is the state after call n + 1. Each checked
  // map carries the whole state, not just the change: updates[3] follows the cleared badge and
  // still has progress visible.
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

TEST(LauncherEntryIcon, ScanProgressIsDrawnOverTheStandardIconAndTakenAwayAgain) {
  test::qtApp();
  QImage red(128, 128, QImage::Format_ARGB32);
  red.fill(Qt::red);
  desktop::LauncherEntryIcon icon(QStringLiteral("application://org.korvane.Korvane.desktop"),
                                  QDBusConnection::sessionBus(), QIcon(QPixmap::fromImage(red)));
  const QColor highlight = QPalette().color(QPalette::Highlight);
  struct Case {
    int percent;
    QColor atQuarter;  // the interior a quarter of the way in
    QColor atThreeQuarters;
  };
  // 250 has to look just like 100, and 0 leaves the inside of the bar white.
  for (const Case& c : {Case{50, highlight, Qt::white}, Case{0, Qt::white, Qt::white}, Case{100, highlight, highlight},
                        Case{250, highlight, highlight}}) {
    icon.showScanProgress(c.percent);
    QImage shown = QApplication::windowIcon().pixmap(128, 128).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(64, 40), QColor(Qt::red)) << c.percent;    // above the bar
    EXPECT_EQ(shown.pixelColor(4, 116), QColor(Qt::black)) << c.percent;  // the frame
    // The inside starts at x = 5 and is 118 wide, so the two samples are at x = 5 + 29 = 34 and x
    // = 5 + 88 = 93. Half of 118 is 59, so at 50 percent the fill ends near x = 64, between the
    // samples.
    EXPECT_EQ(shown.pixelColor(5 + 118 / 4, 116), c.atQuarter) << c.percent;
    EXPECT_EQ(shown.pixelColor(5 + 118 * 3 / 4, 116), c.atThreeQuarters) << c.percent;
    EXPECT_EQ(shown.pixelColor(64, 126), QColor(Qt::red)) << c.percent;  // below the bar
  }
  icon.showStandardIcon();
  // This point lies in the middle of the bar, so red here means the whole overlay is gone.
  EXPECT_EQ(QApplication::windowIcon().pixmap(128, 128).toImage().pixelColor(64, 116), QColor(Qt::red));
}

#include "LauncherEntryIconTest.moc"
