/*
 * Shows progress in two independent ways: by painting a bar into the application's window icon,
 * and by broadcasting a D-Bus signal to launchers that know the Unity launcher entry interface.
 * showScanProgress and showStandardIcon touch only the icon. setBadgeCount and setProgress store
 * their value and call publish, which sends both values each time, so setting one keeps the other.
 */
#include "desktop/LauncherEntryIcon.h"

#include <QApplication>
#include <QDBusMessage>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QVariantMap>

#include <algorithm>

namespace korvane::desktop {

// Without an icon of its own it takes the window icon of this moment, so it must be built after
// that icon is set and before any progress is painted into it.
LauncherEntryIcon::LauncherEntryIcon(QString appUri, QDBusConnection bus, QIcon standardIcon, QObject* parent)
    : QObject(parent),
      appUri_(std::move(appUri)),
      bus_(std::move(bus)),
      standardIcon_(standardIcon.isNull() ? QApplication::windowIcon() : std::move(standardIcon)) {}

QImage LauncherEntryIcon::drawProgressImage(const QImage& standard, int percent) {
  percent = std::clamp(percent, 0, 100);
  QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (!standard.isNull()) painter.drawImage(QRect(0, 0, kIconSize, kIconSize), standard);
  // The frame is 120 x 16 at 4 pixels from the left and bottom edges; its
  // interior is the frame inset by one pixel.
  const QRect frame(4, kIconSize - 4 - 16, 120, 16);
  painter.fillRect(frame, Qt::white);
  painter.setPen(Qt::black);
  // A one-pixel outline covers one pixel more than the rectangle's size each way; taking one off
  // keeps it within the 120 x 16 frame.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  const QRect interior = frame.adjusted(1, 1, -1, -1);
  // The interior is 118 pixels wide, and the division rounds down: 1 percent fills 1 pixel, 50
  // fill 59, 100 fill all 118.
  const int filled = interior.width() * percent / 100;
  if (filled > 0) {
    painter.fillRect(QRect(interior.left(), interior.top(), filled, interior.height()),
                     QPalette().color(QPalette::Highlight));
  }
  painter.end();
  return image;
}

void LauncherEntryIcon::showScanProgress(int percent) {
  // Each image starts from the standard icon, so bars never pile up. The pixmap may be smaller
  // than asked for; drawProgressImage scales it to the full square.
  const QImage standard = standardIcon_.pixmap(kIconSize, kIconSize).toImage();
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(drawProgressImage(standard, percent))));
}

void LauncherEntryIcon::showStandardIcon() { QApplication::setWindowIcon(standardIcon_); }

void LauncherEntryIcon::setBadgeCount(std::optional<std::int64_t> count) {
  count_ = count;
  publish();
}

void LauncherEntryIcon::setProgress(std::optional<double> fraction) {
  if (fraction) fraction = std::clamp(*fraction, 0.0, 1.0);
  progress_ = fraction;
  publish();
}

void LauncherEntryIcon::publish() {
  // The stored values are kept, so a later call that finds the bus connected sends them.
  if (!bus_.isConnected()) return;
  QVariantMap properties;
  // An absent value is sent as 0 with its visible flag false, which lets a launcher take down what
  // it showed before. The explicit qint64 fixes the D-Bus type of the count.
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count_.value_or(0)));
  properties.insert(QStringLiteral("count-visible"), count_.has_value());
  properties.insert(QStringLiteral("progress"), progress_.value_or(0.0));
  properties.insert(QStringLiteral("progress-visible"), progress_.has_value());
  auto signal = QDBusMessage::createSignal(QStringLiteral("/org/korvane/Korvane/LauncherEntry"),
                                           QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                           QStringLiteral("Update"));
  signal << appUri_ << properties;
  bus_.send(signal);
}

}  // namespace korvane::desktop
